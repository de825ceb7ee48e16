#include "Signals.h"

#include <cmath>

namespace vt::snapshot
{

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    /** Pink noise from white noise through Paul Kellett's economy filter (about -3 dB/octave). */
    class PinkNoise
    {
    public:
        explicit PinkNoise (juce::int64 seed) : random (seed) {}

        float next() noexcept
        {
            const float white = random.nextFloat() * 2.0f - 1.0f;
            b0 = 0.99765f * b0 + white * 0.0990460f;
            b1 = 0.96300f * b1 + white * 0.2965164f;
            b2 = 0.57000f * b2 + white * 1.0526913f;
            return (b0 + b1 + b2 + white * 0.1848f) * 0.11f;
        }

    private:
        juce::Random random;
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    };

    /** Independent pink noise on each channel, around -14 dBFS RMS with peaks near full scale. */
    class PinkSignal : public Signal
    {
    public:
        void render (juce::AudioBuffer<float>& buffer, int numSamples) override
        {
            for (int i = 0; i < numSamples; ++i)
            {
                buffer.setSample (0, i, left.next());
                buffer.setSample (1, i, right.next());
            }
        }

    private:
        PinkNoise left { 1 }, right { 2 };
    };

    /** A sine on both channels at -6 dBFS peak. */
    class SineSignal : public Signal
    {
    public:
        SineSignal (double hz, double sampleRate) : step (twoPi * hz / sampleRate) {}

        void render (juce::AudioBuffer<float>& buffer, int numSamples) override
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const auto value = (float) (0.5 * std::sin (phase));
                buffer.setSample (0, i, value);
                buffer.setSample (1, i, value);
                phase = std::fmod (phase + step, twoPi);
            }
        }

    private:
        double step, phase = 0.0;
    };

    /** A logarithmic sweep from 20 Hz to 20 kHz (or just below Nyquist) every 8 s, both channels. */
    class SweepSignal : public Signal
    {
    public:
        explicit SweepSignal (double rate) : sampleRate (rate), topHz (std::min (20000.0, rate * 0.45)) {}

        void render (juce::AudioBuffer<float>& buffer, int numSamples) override
        {
            const auto length = (juce::int64) (sweepSeconds * sampleRate);

            for (int i = 0; i < numSamples; ++i)
            {
                const auto fraction = (double) (position % length) / (double) length;
                const auto hz = 20.0 * std::pow (topHz / 20.0, fraction);
                phase = std::fmod (phase + twoPi * hz / sampleRate, twoPi);
                const auto value = (float) (0.5 * std::sin (phase));
                buffer.setSample (0, i, value);
                buffer.setSample (1, i, value);
                ++position;
            }
        }

    private:
        static constexpr double sweepSeconds = 8.0;
        double sampleRate, topHz, phase = 0.0;
        juce::int64 position = 0;
    };

    /** Something like a mix: a shared (mid) part of pink noise, a bass tone and a few partials
        of a chord, with quieter uncorrelated noise on the sides, so the channels correlate
        clearly but not fully. */
    class MixSignal : public Signal
    {
    public:
        explicit MixSignal (double rate) : sampleRate (rate) {}

        void render (juce::AudioBuffer<float>& buffer, int numSamples) override
        {
            static constexpr double partialsHz[] { 55.0, 110.0, 220.0, 277.2, 329.6, 440.0, 880.0, 1760.0, 3520.0 };
            static constexpr double gains[]      { 0.18, 0.16, 0.07, 0.05, 0.05, 0.04, 0.02, 0.01, 0.005 };

            for (int i = 0; i < numSamples; ++i)
            {
                double tones = 0.0;

                for (size_t k = 0; k < std::size (partialsHz); ++k)
                    tones += gains[k] * std::sin (twoPi * partialsHz[k] * (double) position / sampleRate);

                const auto mid = (float) tones + 0.6f * shared.next();
                buffer.setSample (0, i, mid + 0.25f * sideLeft.next());
                buffer.setSample (1, i, mid + 0.25f * sideRight.next());
                ++position;
            }
        }

    private:
        double sampleRate;
        juce::int64 position = 0;
        PinkNoise shared { 3 }, sideLeft { 4 }, sideRight { 5 };
    };

    class LoopingSignal : public Signal
    {
    public:
        explicit LoopingSignal (juce::AudioBuffer<float> source) : audio (std::move (source)) {}

        void render (juce::AudioBuffer<float>& buffer, int numSamples) override
        {
            const int lastChannel = audio.getNumChannels() - 1;

            for (int i = 0; i < numSamples; ++i)
            {
                buffer.setSample (0, i, audio.getSample (0, position));
                buffer.setSample (1, i, audio.getSample (std::min (1, lastChannel), position));
                position = (position + 1) % audio.getNumSamples();
            }
        }

    private:
        juce::AudioBuffer<float> audio;
        int position = 0;
    };
}

juce::StringArray signalNames()
{
    return { "pink", "sweep", "sine", "mix" };
}

std::unique_ptr<Signal> makeSignal (const juce::String& name, double sampleRate)
{
    if (name.equalsIgnoreCase ("pink"))  return std::make_unique<PinkSignal>();
    if (name.equalsIgnoreCase ("sweep")) return std::make_unique<SweepSignal> (sampleRate);
    if (name.equalsIgnoreCase ("sine"))  return std::make_unique<SineSignal> (1000.0, sampleRate);
    if (name.equalsIgnoreCase ("mix"))   return std::make_unique<MixSignal> (sampleRate);
    return nullptr;
}

std::unique_ptr<Signal> makeLoopingSignal (juce::AudioBuffer<float> audio)
{
    return std::make_unique<LoopingSignal> (std::move (audio));
}

} // namespace vt::snapshot
