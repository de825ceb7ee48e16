#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>
#include <vector>

// Audio buffers for tests that push blocks through the processor, in-process or hosted.

namespace vt::test
{

/** Uniform noise in [-1, 1), reproducible from the seed. */
inline juce::AudioBuffer<float> noise (int channels, int samples, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    return buffer;
}

/** True when both buffers hold the same bits: a NaN, a denormal or -0 must survive a copy. */
inline bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

/** Plays one signal on both channels of a stereo processor in blocks of blockSize samples; the
    signal's length is a multiple of blockSize. */
template <typename Processor>
void playOnBothChannels (Processor& processor, const std::vector<float>& signal, int blockSize)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int done = 0; done + blockSize <= (int) signal.size(); done += blockSize)
    {
        buffer.copyFrom (0, 0, signal.data() + done, blockSize);
        buffer.copyFrom (1, 0, signal.data() + done, blockSize);
        processor.processBlock (buffer, midi);
    }
}

} // namespace vt::test
