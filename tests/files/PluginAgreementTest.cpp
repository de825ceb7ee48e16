// The file analyser and the plug-in read the same figures from the same signal.

#include "core/Processor.h"
#include "analysis/IntegratedLoudness.h"
#include "analysis/LoudnessRange.h"
#include "files/Decoder.h"
#include "files/FileAnalysis.h"
#include "support/AnalyseCommand.h"

#include <gtest/gtest.h>

namespace
{

using namespace vt::test;

TEST (AnalysePluginAgreement, ProcessBlockAndTheFileReadAlike)
{
    // Level steps for the range, a left/right difference for the per-channel peaks, and an
    // odd block size so that the plug-in's blocks and the decoder's never line up.
    auto signal = steppedSine ({ { -30, 8 }, { -18, 6 }, { -24, 8 } }, 44100);
    for (auto& x : signal[1])
        x *= 0.5f;

    vt::Processor processor;
    processor.prepareToPlay (44100.0, 333);
    juce::MidiBuffer midi;
    const auto total = (int) signal[0].size();

    for (int start = 0; start < total; start += 333)
    {
        const auto n = std::min (333, total - start);
        juce::AudioBuffer<float> block (2, n);
        block.copyFrom (0, 0, signal[0].data() + start, n);
        block.copyFrom (1, 0, signal[1].data() + start, n);
        processor.processBlock (block, midi);
    }

    const auto path = scratchFile ("agreement.wav");
    writeWav (path, signal, 44100, WavSamples::float32);
    const auto report = vt::files::analyseFile (path, {});
    ASSERT_TRUE (report.error.empty()) << report.error;

    EXPECT_NEAR (*report.integrated.value, vt::integratedLoudness (processor.loudness), 1e-4);
    EXPECT_NEAR (*report.loudnessRange.value, vt::loudnessRange (processor.loudness), 1e-4);
    EXPECT_NEAR (*report.maxMomentary.value, processor.loudness.maxMomentary.load(), 1e-4);
    EXPECT_NEAR (*report.maxShortTerm.value, processor.loudness.maxShortTerm.load(), 1e-4);
    EXPECT_NEAR (*report.truePeakPerChannel[0].value, processor.truePeak.maxDb[0].load(), 1e-4);
    EXPECT_NEAR (*report.truePeakPerChannel[1].value, processor.truePeak.maxDb[1].load(), 1e-4);

    // And both read the programme's closed-form figures (an independent check that they are
    // not merely alike): the -18 dBFS stretch is 12 dB above the rest.
    EXPECT_NEAR (*report.truePeakPerChannel[0].value, -18.0, 0.2);
    EXPECT_NEAR (*report.truePeakPerChannel[1].value, -18.0 - 6.02, 0.2);
}

} // namespace
