#include "analysis/IntegratedLoudness.h"
#include "core/Parameters.h"
#include "core/Processor.h"
#include "editor/Editor.h"
#include "editor/meters/MeterMaths.h"
#include "support/AllocationCounter.h"
#include "support/Buffers.h"
#include "support/EditorDeletion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

// One processor and one open editor taken through what odd hosts do, rate after rate: a
// nonsense rate before the real one, prepareToPlay while the editor ticks, mono <-> stereo
// layout changes, block sizes from 0 to 8192 and random ones, NaN / inf / denormal bursts and
// samples of +-1e30. Afterwards every displayed value must be a number or its "no value" form,
// the loudness must come back to the tone's own reading, the meters' ballistics must hold in
// seconds at the rate, and the audio thread must have allocated nothing.

namespace
{

constexpr double pi = 3.14159265358979323846;
constexpr double toneHz = 1000.0;
constexpr double toneDbfs = -23.0;   // per channel: -23 LUFS in stereo, -26.01 LUFS in mono

struct Row
{
    double rate;
    bool mono;
    int blockSizeHint;
    vt::Mode mode;
};

const Row rows[] {
    { 8000.0,   false, 512,     vt::Mode::stereo },
    { 11025.0,  true,  0,       vt::Mode::midSide },
    { 22050.0,  false, 7,       vt::Mode::leftRight },
    { 44100.0,  false, 4096,    vt::Mode::stereo },
    { 48000.0,  true,  -1,      vt::Mode::leftRight },
    { 88200.0,  false, 1 << 20, vt::Mode::midSide },
    { 96000.0,  true,  511,     vt::Mode::stereo },
    { 176400.0, false, 64,      vt::Mode::midSide },
    { 192000.0, false, 8192,    vt::Mode::leftRight },
    { 352800.0, true,  1,       vt::Mode::midSide },
    { 384000.0, false, 2048,    vt::Mode::stereo },
};

enum class Burst { none, nan, inf, denormal, huge };

class Host
{
public:
    Host()
    {
        processor.prepareToPlay (0.0, 0);   // as JUCE passes getSampleRate() before set-up
        editor = std::make_unique<vt::Editor> (processor);
        editor->stopTimer();                 // ticks are driven here, as the timer would
    }

    ~Host() { vt::test::deleteEditor (editor); }

    /** What a host does to change rate and layout: release, re-layout, prepare, with the
        editor open and ticking throughout. */
    void reconfigure (const Row& row)
    {
        processor.releaseResources();

        juce::AudioProcessor::BusesLayout layout;
        const auto set = row.mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (processor.setBusesLayout (layout));

        auto* mode = processor.apvts.getParameter (vt::ids::mode);
        mode->setValueNotifyingHost (mode->convertTo0to1 ((float) static_cast<int> (row.mode)));

        tick();
        processor.prepareToPlay (std::numeric_limits<double>::quiet_NaN(), row.blockSizeHint);
        tick();
        processor.prepareToPlay (row.rate, row.blockSizeHint);
        tick();

        rate = row.rate;
        channels = row.mono ? 1 : 2;
        phase = 0;
        sinceTick = 0;
    }

    /** Sends `seconds` of the tone (or silence) in blocks of the sizes hosts use, with the
        given burst written into every other block, ticking the editor at 30 Hz. */
    void play (double seconds, Burst burst, double amplitude)
    {
        static const int fixedSizes[] { 0, 1, 7, 64, 511, 4096, 8192 };
        const auto total = (std::int64_t) std::llround (seconds * rate);
        std::int64_t sent = 0;

        for (int block = 0; sent < total; ++block)
        {
            const auto wanted = block % 8 < 7 ? fixedSizes[block % 8] : sizes (random);
            const auto n = (int) std::min<std::int64_t> (wanted, total - sent);

            juce::AudioBuffer<float> buffer (channels, n);
            for (int i = 0; i < n; ++i)
            {
                const auto x = (float) (amplitude * std::sin (2.0 * pi * toneHz * (double) (phase + i) / rate));
                for (int c = 0; c < channels; ++c)
                    buffer.setSample (c, i, x);
            }

            if (burst != Burst::none && block % 2 == 1)
                writeBurst (buffer, burst);

            const auto input = buffer;
            {
                const vt::test::ScopedAllocationCount count;
                juce::MidiBuffer midi;
                processor.processBlock (buffer, midi);
                audioThreadAllocations += count.count();
            }
            EXPECT_TRUE (vt::test::bitIdentical (buffer, input)) << "the audio must pass untouched";

            phase += n;
            sent += n;
            sinceTick += n;

            if (sinceTick >= (std::int64_t) (rate / 30.0))
                tick();
        }

        tick();
    }

    void tick()
    {
        editor->refresh (1.0f / 30.0f);
        sinceTick = 0;
    }

    /** Every value the window shows is a number or its "no value" form. */
    void expectEverythingDisplayable() const
    {
        const auto numberOrMinusInf = [] (float v) { return std::isfinite (v) || v == -std::numeric_limits<float>::infinity(); };

        for (int c = 0; c < 2; ++c)
        {
            EXPECT_TRUE (numberOrMinusInf (editor->meters.peak[c])) << editor->meters.peak[c];
            EXPECT_TRUE (numberOrMinusInf (editor->meters.rms[c])) << editor->meters.rms[c];
            EXPECT_TRUE (numberOrMinusInf (editor->heldPeak[c])) << editor->heldPeak[c];
        }

        EXPECT_TRUE (editor->meters.correlation >= -1.0f && editor->meters.correlation <= 1.0f) << editor->meters.correlation;

        const float loudness[] { processor.loudness.momentary.load(), processor.loudness.shortTerm.load(),
                                 vt::integratedLoudness (processor.loudness) };
        for (auto lufs : loudness)
        {
            EXPECT_TRUE (numberOrMinusInf (lufs)) << lufs;
            const auto text = vt::meter::loudnessText (lufs);
            EXPECT_FALSE (text.containsIgnoreCase ("nan") || text.containsIgnoreCase ("inf")) << text;
        }

        for (int k = 0; k < editor->spectrum.curveCount; ++k)
        {
            const auto& curve = editor->spectrum.curves[(size_t) k];
            for (size_t i = 0; i < curve.levels.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (curve.levels[i])) << "curve " << k << " point " << i;
                ASSERT_TRUE (std::isfinite (curve.peaks[i])) << "curve " << k << " point " << i;
            }
        }

        EXPECT_EQ (editor->view.sampleRate, rate);
        EXPECT_TRUE (editor->view.maxHz > editor->view.minHz && editor->view.maxHz <= rate / 2.0);
    }

    vt::Processor processor;
    std::unique_ptr<vt::Editor> editor;
    std::size_t audioThreadAllocations = 0;
    double rate = 48000.0;
    int channels = 2;

private:
    void writeBurst (juce::AudioBuffer<float>& buffer, Burst burst)
    {
        constexpr auto inf = std::numeric_limits<float>::infinity();

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            for (int i = 0; i < buffer.getNumSamples(); i += 3)
            {
                const auto sign = (i / 3) % 2 == 0 ? 1.0f : -1.0f;
                const auto value = burst == Burst::nan ? std::numeric_limits<float>::quiet_NaN()
                                 : burst == Burst::inf ? sign * inf
                                 : burst == Burst::denormal ? sign * 1.0e-40f
                                                           : sign * 1.0e30f;
                buffer.setSample (c, i, value);
            }
        }
    }

    std::mt19937 random { 20261216 };
    std::uniform_int_distribution<int> sizes { 1, 9000 };
    std::int64_t phase = 0;
    std::int64_t sinceTick = 0;
};

TEST (OddHostSweep, EveryRateLayoutBlockSizeAndBurstEndsInTrueReadings)
{
    Host host;
    const auto amplitude = std::pow (10.0, toneDbfs / 20.0);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.rate) + " Hz, " + (row.mono ? "mono" : "stereo"));

        host.reconfigure (row);
        host.expectEverythingDisplayable();

        for (auto burst : { Burst::nan, Burst::inf, Burst::denormal, Burst::huge })
        {
            host.play (0.1, burst, amplitude);
            host.expectEverythingDisplayable();
        }

        // Reset, as the button does, then the clean tone: 3.5 s fill the short-term window
        // and leave the 150 ms averages settled.
        host.editor->resetButton.onClick();
        host.play (3.5, Burst::none, amplitude);
        host.expectEverythingDisplayable();

        const auto expectedLufs = toneDbfs - (row.mono ? 10.0 * std::log10 (2.0) : 0.0);
        EXPECT_NEAR (host.processor.loudness.momentary.load(), expectedLufs, 0.1);
        EXPECT_NEAR (host.processor.loudness.shortTerm.load(), expectedLufs, 0.1);
        EXPECT_NEAR (vt::integratedLoudness (host.processor.loudness), expectedLufs, 0.1);

        // Half a second of silence: the peak falls 20 dB per second of audio at this rate
        // (from wherever the +-1e30 burst left it: the fall is the same).
        const auto peakBefore = host.editor->meters.peak[0];
        host.play (0.5, Burst::none, 0.0);
        EXPECT_NEAR (host.editor->meters.peak[0], peakBefore - 10.0f, 0.05);
        host.expectEverythingDisplayable();
    }

    EXPECT_EQ (host.audioThreadAllocations, 0u);
}

} // namespace
