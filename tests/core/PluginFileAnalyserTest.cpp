// The plug-ins' file analyser: registered by a plug-in's processor (the app registers its own),
// it measures a dropped file with JUCE's readers through the same engine as the app.

#include "core/FileAnalyser.h"
#include "core/Processor.h"
#include "files/FileAnalysis.h"
#include "support/Command.h"
#include "support/Signals.h"
#include "support/WavWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{

TEST (PluginFileAnalyser, APlugInsProcessorRegistersItAndItMeasuresAFile)
{
    ASSERT_EQ (vt::fileAnalyserFactory(), nullptr) << "the tests' processors run in no wrapper";

    for (const auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_LV2 })
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        const auto p = std::make_unique<vt::Processor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        EXPECT_EQ (vt::fileAnalyserFactory(), &vt::makePluginFileAnalyser);
        vt::setFileAnalyserFactory (nullptr);   // the other tests' editors run without one
    }

    // The app's own stays: a standalone processor registers nothing.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    const auto standalone = std::make_unique<vt::Processor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    EXPECT_EQ (vt::fileAnalyserFactory(), nullptr);

    const auto path = (vt::test::scratchFolder() / "plugin-analyser.wav").string();
    const auto n = 5 * 44100;
    vt::test::writeWav (path, { vt::test::sine (997.0, 0.1, 44100, n), vt::test::sine (997.0, 0.1, 44100, n) }, 44100,
                        vt::test::WavSamples::int24);

    const auto analyser = vt::makePluginFileAnalyser();
    analyser->start (juce::File (path));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (analyser->running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    const auto report = analyser->takeReport();
    ASSERT_NE (report, nullptr);
    EXPECT_EQ (report->error, "");
    ASSERT_TRUE (report->integrated.value);
    EXPECT_NEAR (*report->integrated.value, -20.0, 0.1);   // a -20 dBFS stereo sine
    EXPECT_FALSE (report->history.shortTerm.empty());       // what the Loudness view draws
    EXPECT_NE (report->spectrum.forOrder (15), nullptr);    // what the Spectrum view draws
    EXPECT_EQ (report->stream.codec, "WAV file");
}

} // namespace
