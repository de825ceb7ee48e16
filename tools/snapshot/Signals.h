#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace vt::snapshot
{

/** An endless stereo test signal, produced block by block. */
class Signal
{
public:
    virtual ~Signal() = default;

    /** Fills both channels of the first numSamples of the buffer with the next samples. */
    virtual void render (juce::AudioBuffer<float>& buffer, int numSamples) = 0;
};

/** The names that makeSignal accepts, for the help text. */
juce::StringArray signalNames();

/** A built-in signal by name ("pink", "sweep", "sine", "mix") at the given rate; null for an
    unknown name. Every signal is deterministic. */
std::unique_ptr<Signal> makeSignal (const juce::String& name, double sampleRate);

/** Plays a loaded file in a loop; a mono file feeds both channels. */
std::unique_ptr<Signal> makeLoopingSignal (juce::AudioBuffer<float> audio);

} // namespace vt::snapshot
