// The app's file analyser, made through the registry as the app's window makes it, over WAV
// files the tests write: the figures of the file analyser's engine for the same file (and the
// closed form of a sine's loudness), the history and long-term spectrum the views need, an
// unreadable file's message, a cancelled analysis that leaves nothing running, and the app's
// window showing a file it analysed.

#include "core/FileAnalyser.h"
#include "core/Processor.h"
#include "editor/Editor.h"
#include "files/Decoder.h"
#include "files/FileAnalysis.h"
#include "standalone/AppFileAnalyser.h"
#include "support/AnalyseCommand.h"
#include "support/KWeighting.h"
#include "support/StalledFifo.h"
#include "support/Threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace
{

using namespace vt;
using namespace vt::test;
using namespace std::chrono_literals;

/** The app's analyser, as its window gets it; the registry is left empty again after. */
class AppFileAnalyser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setFileAnalyserFactory (makeAppFileAnalyser);
        analyser = makeFileAnalyser();
        ASSERT_NE (analyser, nullptr);
    }

    void TearDown() override
    {
        analyser.reset();
        setFileAnalyserFactory (nullptr);
    }

    /** Polls as the window's timer does until the analysis ends (or a minute passes), checking
        that every progress read lies in 0 ... 1 or is -1; then takes the report. */
    std::shared_ptr<const files::FileReport> finish()
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;

        while (analyser->running() && std::chrono::steady_clock::now() < deadline)
        {
            const auto p = analyser->progress();
            EXPECT_TRUE (p == -1.0 || (p >= 0.0 && p <= 1.0)) << p;
            std::this_thread::sleep_for (5ms);
        }

        EXPECT_FALSE (analyser->running());
        return analyser->takeReport();
    }

    std::unique_ptr<FileAnalyser> analyser;
};

// 20 s of a 997 Hz sine at -20 dBFS on both channels of a 48 kHz file: its loudness is the
// K-weighting's closed form, its true peak -20 dBTP, and every figure is the engine's own.
TEST_F (AppFileAnalyser, GivesTheEnginesFiguresWithTheHistoryAndSpectrumTheViewsNeed)
{
    const auto path = scratchFile ("app-997.wav");
    const auto amplitude = dbfsToAmplitude (-20.0);
    writeWav (path, steppedSine ({ { -20.0, 20.0 } }, 48000, 2, 997.0), 48000, WavSamples::int24);

    analyser->start (juce::File (path));
    EXPECT_EQ (analyser->file(), juce::File (path));
    const auto report = finish();
    ASSERT_NE (report, nullptr);
    ASSERT_TRUE (report->error.empty()) << report->error;

    ASSERT_TRUE (report->integrated.value);
    EXPECT_NEAR (*report->integrated.value, kWeighting48k::sineLufs (997.0, amplitude, 2), 0.05);
    ASSERT_TRUE (report->truePeak.value);
    EXPECT_NEAR (*report->truePeak.value, -20.0, 0.1);
    EXPECT_NEAR (report->seconds, 20.0, 1e-9);

    const auto reference = files::analyseFile (path, {});
    const auto same = [] (const files::Reading& a, const files::Reading& b) { return a.value == b.value; };
    EXPECT_TRUE (same (report->integrated, reference.integrated));
    EXPECT_TRUE (same (report->loudnessRange, reference.loudnessRange));
    EXPECT_TRUE (same (report->maxMomentary, reference.maxMomentary));
    EXPECT_TRUE (same (report->maxShortTerm, reference.maxShortTerm));
    EXPECT_TRUE (same (report->truePeak, reference.truePeak));
    EXPECT_TRUE (same (report->peakToLoudness, reference.peakToLoudness));
    ASSERT_EQ (report->truePeakPerChannel.size(), 2u);

    // What the Loudness and Spectrum views draw: a history entry per 100 ms, and the long-term
    // spectrum at every FFT size the Spectrum view offers.
    EXPECT_EQ (report->history.momentary.size(), 200u);
    EXPECT_EQ (report->history.shortTerm.size(), 200u);
    for (int order = files::LongTermSpectrum::minOrder; order <= files::LongTermSpectrum::maxOrder; ++order)
        EXPECT_NE (report->spectrum.forOrder (order), nullptr) << order;

    // Taken once; the analyser holds nothing more.
    EXPECT_EQ (analyser->takeReport(), nullptr);
    EXPECT_FALSE (analyser->running());
}

TEST_F (AppFileAnalyser, AFileThatCannotBeReadComesBackWithTheEnginesMessage)
{
    const auto path = scratchFile ("app-not-audio.wav");
    std::ofstream (path) << "these are not the samples you are looking for";

    analyser->start (juce::File (path));
    const auto report = finish();
    ASSERT_NE (report, nullptr);
    EXPECT_FALSE (report->error.empty());
    EXPECT_EQ (report->error, files::analyseFile (path, {}).error);
}

// Cancelling a long file's analysis leaves nothing running and no report, and frees its work:
// the process runs as many threads as before it started. The analyser then takes a new file.
TEST_F (AppFileAnalyser, CancelStopsTheAnalysisAndFreesIt)
{
    const auto path = scratchFile ("app-long.wav");
    writeWav (path, steppedSine ({ { -20.0, 120.0 } }, 48000), 48000, WavSamples::int16);
    const auto threadsBefore = threadCount();

    analyser->start (juce::File (path));
    ASSERT_TRUE (analyser->running());
    analyser->cancel();

    EXPECT_FALSE (analyser->running());
    EXPECT_EQ (analyser->takeReport(), nullptr);
    // The job's thread stops on its own, at its next packet.
    EXPECT_TRUE (waitFor ([&] { return threadCount() == threadsBefore; }, 10s));

    const auto shortPath = scratchFile ("app-short.wav");
    writeWav (shortPath, steppedSine ({ { -20.0, 5.0 } }, 48000), 48000);
    analyser->start (juce::File (shortPath));
    const auto report = finish();
    ASSERT_NE (report, nullptr);
    EXPECT_TRUE (report->error.empty()) << report->error;
    EXPECT_EQ (report->history.momentary.size(), 50u);
    EXPECT_EQ (threadCount(), threadsBefore);
}

// Cancel from the window while the decoder waits for its input (a pipe that has gone quiet):
// the window's thread gets control back at once, and so does a new file's start.
TEST_F (AppFileAnalyser, CancelAndRestartReturnAtOnceWhileTheDecoderWaitsForInput)
{
    const auto source = scratchFile ("app-stalled-source.wav");
    writeWav (source, steppedSine ({ { -20.0, 10.0 } }, 48000), 48000, WavSamples::int16);
    const auto threadsBefore = threadCount();

    for (const auto restart : { false, true })
    {
        SCOPED_TRACE (restart);
        StalledFifo fifo (scratchFile ("app-stalled.fifo"), source, 48044, 20s);
        ASSERT_TRUE (fifo.ok());
        analyser->start (juce::File (fifo.path));
        ASSERT_TRUE (waitFor ([&] { return fifo.fed(); }, 20s));
        std::this_thread::sleep_for (200ms);
        ASSERT_TRUE (analyser->running());

        const auto start = std::chrono::steady_clock::now();
        if (restart)
            analyser->start (juce::File (source));
        else
            analyser->cancel();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        EXPECT_LT (took.count(), 500.0) << "ms";

        fifo.release();
        if (restart)
            EXPECT_TRUE (finish() != nullptr);
    }

    EXPECT_TRUE (waitFor ([&] { return threadCount() == threadsBefore; }, 20s));
}

// The window the app opens takes the registered analyser and, polled as its timer polls,
// shows the file in the Loudness and Spectrum views with the file's own figures, the header
// naming it, while the processor's live measurement stays its own.
TEST_F (AppFileAnalyser, TheAppsWindowShowsTheFileItAnalysed)
{
    const auto path = scratchFile ("app-window.wav");
    const auto amplitude = dbfsToAmplitude (-23.0);
    writeWav (path, steppedSine ({ { -23.0, 12.0 } }, 48000, 2, 997.0), 48000);

    Processor processor;
    processor.prepareToPlay (48000.0, 512);
    Editor editor (processor);
    editor.stopTimer();
    ASSERT_TRUE (editor.isInterestedInFileDrag ({ juce::String (path) }));

    editor.filesDropped ({ juce::String (path) }, 10, 10);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (editor.loudnessView.shownFile() == nullptr && std::chrono::steady_clock::now() < deadline)
    {
        editor.pollFileAnalysis();
        std::this_thread::sleep_for (5ms);
    }

    const auto* shown = editor.loudnessView.shownFile();
    ASSERT_NE (shown, nullptr) << editor.fileBanner().text;
    ASSERT_TRUE (shown->integrated.value);
    EXPECT_NEAR (*shown->integrated.value, kWeighting48k::sineLufs (997.0, amplitude, 2), 0.05);
    EXPECT_DOUBLE_EQ (editor.loudnessView.spanSeconds(), 12.0);
    EXPECT_TRUE (editor.viewShowsFile (views::loudness));
    EXPECT_TRUE (editor.viewShowsFile (views::spectrum));
    EXPECT_TRUE (editor.showingFile());
    EXPECT_EQ (editor.fileBanner().kind, readouts::FileBanner::Kind::file);
    EXPECT_TRUE (editor.fileBanner().text.contains ("app-window.wav")) << editor.fileBanner().text;
    EXPECT_FALSE (std::isfinite (processor.loudness.maxMomentary.load()));   // nothing played live
}

} // namespace
