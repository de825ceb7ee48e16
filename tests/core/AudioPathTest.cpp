#include "analysis/IntegratedLoudness.h"
#include "core/Processor.h"
#include "support/AllocationCounter.h"
#include "support/Buffers.h"
#include "support/KWeighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{

using vt::Processor;
using vt::test::bitIdentical;
using vt::test::noise;

void setMono (Processor& p)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p.setBusesLayout (layout));
}

void process (Processor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

int drain (Processor& p, std::vector<float>& left, std::vector<float>& right)
{
    left.assign (vt::StereoFifo::capacity, 0.0f);
    right.assign (vt::StereoFifo::capacity, 0.0f);
    const auto n = p.fifo.read (left.data(), right.data(), (int) left.size());
    left.resize ((size_t) n);
    right.resize ((size_t) n);
    return n;
}

TEST (AudioPath, PassesAudioUntouchedForEveryParameterValue)
{
    Processor p;
    p.prepareToPlay (44100.0, 512);

    auto input = noise (2, 512, 7);
    input.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
    input.setSample (1, 4, std::numeric_limits<float>::infinity());
    input.setSample (1, 5, 1.0e-40f);   // a denormal must pass, even with denormals switched off inside

    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const auto& range = ranged->getNormalisableRange();

        for (auto value = range.start; value <= range.end; value += 1.0f)
        {
            ranged->setValueNotifyingHost (range.convertTo0to1 (value));
            auto buffer = input;
            process (p, buffer);
            EXPECT_TRUE (bitIdentical (buffer, input)) << ranged->paramID << " = " << value;
            p.fifo.clear();
        }
    }
}

TEST (AudioPath, FeedsFifoAndLoudnessIncludingMono)
{
    struct Case { bool mono; };

    for (const auto c : { Case { false }, Case { true } })
    {
        SCOPED_TRACE (c.mono ? "mono" : "stereo");
        Processor p;
        if (c.mono)
            setMono (p);

        p.prepareToPlay (48000.0, 512);
        auto input = noise (c.mono ? 1 : 2, 300, 3);
        auto buffer = input;
        process (p, buffer);
        EXPECT_TRUE (bitIdentical (buffer, input));

        std::vector<float> left, right;
        ASSERT_EQ (drain (p, left, right), 300);
        const auto* expectedRight = input.getReadPointer (c.mono ? 0 : 1);

        for (int i = 0; i < 300; ++i)
        {
            ASSERT_EQ (left[(size_t) i], input.getSample (0, i));
            ASSERT_EQ (right[(size_t) i], expectedRight[i]);
        }

        EXPECT_EQ (p.loudness.hopCount, 300);
    }
}

/** A processor made as the given wrapper makes it (the wrapper type is fixed at construction). */
std::unique_ptr<Processor> makeFor (juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto p = std::make_unique<Processor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return p;
}

TEST (AudioPath, StandaloneAppSilencesItsOutputUntilPassThroughIsChosenButAlwaysAnalyses)
{
    using W = juce::AudioProcessor;
    struct Case { const char* name; W::WrapperType type; int choice; bool passes; };   // choice: -1 none, 0 off, 1 on
    const Case cases[] = {
        { "VST3",                    W::wrapperType_VST3,       -1, true },
        { "LV2",                     W::wrapperType_LV2,        -1, true },
        { "standalone, default",     W::wrapperType_Standalone, -1, false },
        { "standalone, chosen",      W::wrapperType_Standalone,  1, true },
        { "standalone, chosen off",  W::wrapperType_Standalone,  0, false },
    };

    for (const auto& c : cases)
        for (const bool mono : { false, true })
        {
            SCOPED_TRACE (juce::String (c.name) + (mono ? ", mono" : ", stereo"));
            auto p = makeFor (c.type);

            if (mono)
                setMono (*p);

            if (c.choice >= 0)
            {
                p->setPassThrough (c.choice == 0);   // a change of mind must count, not the first choice
                p->setPassThrough (c.choice == 1);
            }

            EXPECT_EQ (p->passesThrough(), c.passes);

            p->prepareToPlay (48000.0, 256);
            const auto input = noise (mono ? 1 : 2, 256, 5);
            auto buffer = input;
            process (*p, buffer);

            if (c.passes)
            {
                EXPECT_TRUE (bitIdentical (buffer, input));
            }
            else
            {
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    EXPECT_EQ (buffer.findMinMax (ch, 0, 256), juce::Range<float>()) << ch;
            }

            std::vector<float> left, right;
            ASSERT_EQ (drain (*p, left, right), 256);

            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (left[(size_t) i], input.getSample (0, i));

            EXPECT_EQ (p->loudness.hopCount, 256);
        }
}

// Loudness sums the power of the channels there are: a tone on a mono bus reads 3.01 dB
// below the same tone on both channels of a stereo bus (0 dBFS at 997 Hz: -3.01 against 0
// LUFS), not the same, as it would if the one channel were measured twice.
TEST (AudioPath, MonoLoudnessCountsItsOneChannelOnce)
{
    struct Tone { double hz, amplitude; };

    for (const auto channels : { 1, 2 })
    {
        for (const auto tone : { Tone { 997.0, 1.0 }, Tone { 5000.0, 0.25 } })
        {
            SCOPED_TRACE (juce::String (channels) + " channel(s), " + juce::String (tone.hz) + " Hz");
            Processor p;
            if (channels == 1)
                setMono (p);
            p.prepareToPlay (48000.0, 480);

            juce::AudioBuffer<float> block (channels, 480);
            for (int start = 0; start < 48000; start += 480)
            {
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < 480; ++i)
                        block.setSample (c, i, (float) (tone.amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * tone.hz * (start + i) / 48000.0)));
                process (p, block);
            }

            const auto expected = vt::test::kWeighting48k::sineLufs (tone.hz, tone.amplitude, channels);
            EXPECT_NEAR (p.loudness.momentary.load(), expected, 0.01);
        }
    }
}

// Zero-length blocks are no audio: the readings stay, and a Reset pressed meanwhile waits
// for the next real block, which then starts the measurement from scratch.
TEST (AudioPath, ZeroLengthBlocksKeepAPendingResetForTheNextRealBlock)
{
    for (const bool mono : { false, true })
    {
        SCOPED_TRACE (mono ? "mono" : "stereo");
        const auto channels = mono ? 1 : 2;
        Processor p, fresh;
        if (mono)
        {
            setMono (p);
            setMono (fresh);
        }
        p.prepareToPlay (48000.0, 512);
        fresh.prepareToPlay (48000.0, 512);

        auto loud = noise (channels, 48000, 11);
        process (p, loud);
        const auto before = p.loudness.momentary.load();
        ASSERT_TRUE (std::isfinite (before));

        p.loudness.requestReset();
        juce::AudioBuffer<float> empty (channels, 0);
        for (int i = 0; i < 3; ++i)
            process (p, empty);

        EXPECT_TRUE (p.loudness.resetPending());
        EXPECT_EQ (p.loudness.momentary.load(), before);

        auto quiet = noise (channels, 24000, 12);
        quiet.applyGain (0.01f);
        auto copy = quiet;
        process (p, quiet);
        process (fresh, copy);
        EXPECT_FALSE (p.loudness.resetPending());
        EXPECT_EQ (p.loudness.momentary.load(), fresh.loudness.momentary.load());
        EXPECT_EQ (vt::integratedLoudness (p.loudness), vt::integratedLoudness (fresh.loudness));
    }
}

TEST (AudioPath, ZeroLengthBlocksAndZeroChannelsAreNoOps)
{
    Processor p;
    p.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> empty (2, 0);
    process (p, empty);
    juce::AudioBuffer<float> noChannels (0, 64);
    process (p, noChannels);

    EXPECT_EQ (p.fifo.numReady(), 0);
    EXPECT_EQ (p.loudness.hopCount, 0);
}

TEST (AudioPath, FullFifoKeepsOldestPairsAndDropsTheRestWhileLoudnessSeesAll)
{
    Processor p;
    p.prepareToPlay (48000.0, 512);

    // Fill to 100 free places with a known ramp.
    const int waiting = vt::StereoFifo::capacity - 1 - 100;
    juce::AudioBuffer<float> fill (2, waiting);
    for (int i = 0; i < waiting; ++i)
        fill.setSample (0, i, (float) i), fill.setSample (1, i, (float) -i);
    process (p, fill);
    ASSERT_EQ (p.fifo.numReady(), waiting);

    const auto hopsBefore = p.loudness.hopCount;
    auto block = noise (2, 512, 9);
    process (p, block);

    EXPECT_EQ (p.fifo.numReady(), vt::StereoFifo::capacity - 1);
    EXPECT_EQ (p.loudness.hopCount, (hopsBefore + 512) % p.loudness.hopSize);

    std::vector<float> left, right;
    ASSERT_EQ (drain (p, left, right), vt::StereoFifo::capacity - 1);
    EXPECT_EQ (left[(size_t) waiting - 1], (float) (waiting - 1));

    for (int i = 0; i < 100; ++i)
    {
        ASSERT_EQ (left[(size_t) (waiting + i)], block.getSample (0, i));
        ASSERT_EQ (right[(size_t) (waiting + i)], block.getSample (1, i));
    }

    // Once drained, new blocks flow again.
    process (p, block);
    EXPECT_EQ (p.fifo.numReady(), 512);
}

TEST (AudioPath, PrepareToPlayEmptiesTheFifoAndStoresTheRate)
{
    Processor p;
    auto block = noise (2, 1000, 1);
    process (p, block);
    ASSERT_EQ (p.fifo.numReady(), 1000);

    p.prepareToPlay (96000.0, 256);
    EXPECT_EQ (p.sampleRate.load(), 96000.0);
    EXPECT_EQ (p.loudness.hopSize, 9600);

    std::vector<float> left, right;
    EXPECT_EQ (drain (p, left, right), 0);

    auto next = noise (2, 10, 2);
    process (p, next);
    ASSERT_EQ (drain (p, left, right), 10);
    EXPECT_EQ (left[0], next.getSample (0, 0));
}

/** A stereo sine of the given level in dBFS per channel, as one block. */
juce::AudioBuffer<float> stereoSine (double hz, double dbfs, double rate, int samples)
{
    juce::AudioBuffer<float> buffer (2, samples);
    const auto amplitude = std::pow (10.0, dbfs / 20.0);
    for (int i = 0; i < samples; ++i)
    {
        const auto x = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, x);
    }
    return buffer;
}

// JUCE passes getSampleRate(), 0 before set-up, and a broken host may pass anything. Such a
// rate leaves the processor at the last usable one (48 kHz before any), and the loudness
// of a -23 LUFS stereo tone still reads -23 LUFS. The block-size hint may be nonsense too.
TEST (AudioPath, UnusableSampleRatesKeepTheLastUsableOne)
{
    const double unusable[] { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::denorm_min(), 1.0, 3999.0, 1.0e12 };

    for (const auto first : { false, true })
    {
        for (auto rate : unusable)
        {
            SCOPED_TRACE ((first ? "before any prepare, rate " : "after 44.1 kHz, rate ") + juce::String (rate));
            Processor p;
            const auto expected = first ? 48000.0 : 44100.0;
            if (! first)
                p.prepareToPlay (44100.0, 512);

            p.prepareToPlay (rate, 512);

            EXPECT_EQ (p.sampleRate.load(), expected);
            EXPECT_EQ (p.view().sampleRate, expected);
            EXPECT_EQ (p.view().maxHz, 20000.0f);
            EXPECT_EQ (p.loudness.hopSize, (int) expected / 10);

            auto tone = stereoSine (1000.0, -23.0, expected, (int) expected * 4);
            process (p, tone);
            EXPECT_NEAR (p.loudness.momentary.load(), -23.0, 0.1);
        }
    }

    for (const auto hint : { 0, -1, 1, std::numeric_limits<int>::max() })
    {
        SCOPED_TRACE ("block size hint " + juce::String (hint));
        Processor p;
        p.prepareToPlay (96000.0, hint);
        EXPECT_EQ (p.view().sampleRate, 96000.0);

        auto tone = stereoSine (1000.0, -23.0, 96000.0, 96000 * 4);
        juce::AudioBuffer<float> one (2, 1);
        process (p, one);
        process (p, tone);   // one block larger than the FIFO
        EXPECT_NEAR (p.loudness.momentary.load(), -23.0, 0.1);
    }
}

TEST (AudioPath, ViewFollowsParametersAndRate)
{
    Processor p;
    auto v = p.view();
    EXPECT_EQ (v.mode, vt::Mode::stereo);
    EXPECT_EQ (v.order, 13);
    EXPECT_FLOAT_EQ (v.smoothing, 1.0f / 6.0f);
    EXPECT_FLOAT_EQ (v.slope, 4.5f);
    EXPECT_FLOAT_EQ (v.speedMs, 300.0f);
    EXPECT_EQ (v.sampleRate, 48000.0);
    EXPECT_EQ (v.minHz, 20.0f);
    EXPECT_EQ (v.maxHz, 20000.0f);

    struct RateCase { double rate; float maxHz; };
    for (const auto c : { RateCase { 44100.0, 20000.0f }, RateCase { 32000.0, 16000.0f },
                          RateCase { 22050.0, 11025.0f }, RateCase { 8000.0, 4000.0f },
                          RateCase { 384000.0, 20000.0f } })
    {
        p.prepareToPlay (c.rate, 512);
        EXPECT_EQ (p.view().maxHz, c.maxHz) << c.rate;
        EXPECT_EQ (p.view().sampleRate, c.rate);
    }

    // Raw values straight into the framework's atomics, as the lookups must survive them.
    p.apvts.getRawParameterValue (vt::ids::resolution)->store (4.0f);
    p.apvts.getRawParameterValue (vt::ids::smoothing)->store (7.0f);
    p.apvts.getRawParameterValue (vt::ids::slope)->store (-3.0f);
    p.apvts.getRawParameterValue (vt::ids::speed)->store (3.9f);
    p.apvts.getRawParameterValue (vt::ids::mode)->store (2.0f);
    v = p.view();
    EXPECT_EQ (v.order, 15);
    EXPECT_FLOAT_EQ (v.smoothing, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ (v.slope, 0.0f);
    EXPECT_FLOAT_EQ (v.speedMs, 3000.0f);
    EXPECT_EQ (v.mode, vt::Mode::leftRight);
}

TEST (AudioPath, ProcessBlockNeverAllocates)
{
    for (const bool mono : { false, true })
    {
        SCOPED_TRACE (mono ? "mono" : "stereo");
        Processor p;
        if (mono)
            setMono (p);
        p.prepareToPlay (48000.0, 4096);

        auto block = noise (mono ? 1 : 2, 4096, 5);
        juce::AudioBuffer<float> odd (mono ? 1 : 2, 37);
        juce::AudioBuffer<float> empty (mono ? 1 : 2, 0);
        juce::MidiBuffer midi;
        std::vector<float> left (1024), right (1024);

        const vt::test::ScopedAllocationCount allocations;

        // FIFO empty, partly full, full (about 64 blocks fill it) and drained a little.
        for (int i = 0; i < 100; ++i)
        {
            p.processBlock (block, midi);
            p.processBlock (odd, midi);
            p.processBlock (empty, midi);

            if (i % 10 == 9)
                p.fifo.read (left.data(), right.data(), (int) left.size());

            if (i == 50)
                p.loudness.requestReset();

            // Whatever the meter panel shows: the audio thread's work is the same.
            p.meterSettings.meter = i % vt::meterChoiceCount;
        }

        EXPECT_EQ (allocations.count(), 0u);
        EXPECT_EQ (p.fifo.numReady(), vt::StereoFifo::capacity - 1 - (int) left.size()) << "full, then read once";
    }
}

} // namespace

namespace
{

/** A host transport that the test starts and stops. */
struct TestPlayHead : juce::AudioPlayHead
{
    bool playing = false;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        return info;
    }
};

bool hasMeasurement (const Processor& p)
{
    return p.loudness.measuredSeconds.load() > 0.5 && p.loudness.history.total() > 0
        && p.loudness.maxMomentary.load() > -100.0f && p.truePeak.maxDb[0].load() > -100.0f;
}

} // namespace

// Re-preparing at the same rate (a new block size) keeps the measurement; a new rate, a
// Reset, or the host's transport starting with the option on start it afresh.
TEST (AudioPath, MeasurementSurvivesSameRatePrepareAndResetsOnNewRateResetAndTransportStart)
{
    for (const auto rate : { 44100.0, 48000.0 })
    {
        Processor p;
        TestPlayHead head;
        p.setPlayHead (&head);
        p.prepareToPlay (rate, 512);

        auto block = noise (2, 512, 3);
        const auto feedOneSecond = [&]
        {
            for (int i = 0; i < (int) rate / 512 + 1; ++i)
                process (p, block);
        };

        feedOneSecond();
        ASSERT_TRUE (hasMeasurement (p));

        p.prepareToPlay (rate, 1024);
        EXPECT_TRUE (hasMeasurement (p)) << "same rate " << rate;

        p.prepareToPlay (rate * 2.0, 512);
        EXPECT_FALSE (hasMeasurement (p)) << "new rate";
        p.prepareToPlay (rate, 512);
        feedOneSecond();

        p.requestReset();
        process (p, block);
        EXPECT_FALSE (hasMeasurement (p)) << "reset";
        feedOneSecond();

        // Transport starts without the option: nothing happens; with it: reset once per start.
        head.playing = true;
        process (p, block);
        EXPECT_TRUE (hasMeasurement (p)) << "option off";

        head.playing = false;
        process (p, block);
        p.loudnessSettings.resetOnTransportStart = true;
        head.playing = true;
        process (p, block);
        EXPECT_FALSE (hasMeasurement (p)) << "transport start";

        feedOneSecond();
        EXPECT_TRUE (hasMeasurement (p)) << "keeps playing";
        p.setPlayHead (nullptr);
    }
}
