// A file analysed on a thread of its own: cancelled it stops at once and leaves no thread,
// destroyed while running it returns at once even while the decoder waits for its input, and
// its threads stop on their own; finished it gives analyseFile's figures, and its
// progress stays within [0, 1] without ever falling.

#include "files/Decoder.h"
#include "files/FileJob.h"
#include "support/AnalyseCommand.h"
#include "support/StalledFifo.h"
#include "support/Threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace
{

using namespace vt;
using namespace vt::test;

constexpr double longSeconds = 60.0 * 60.0;

// An hour of stereo silence: the analysis takes a while, the file costs no disk space.
const std::string& longFile()
{
    static const auto path = [] { const auto p = scratchFile ("job-hour-of-silence.wav"); writeSilentWav (p, 2, 48000, longSeconds); return p; }();
    return path;
}

files::AnalysisOptions everything (bool loudnessThread)
{
    files::AnalysisOptions options;
    options.keepHistory = true;
    options.keepSpectrum = true;
    options.loudnessThread = loudnessThread;
    return options;
}

// With and without the loudness meter's own thread, which has to stop too.
TEST (FileJob, CancelledSoonAfterStartStopsWithCancelledErrorAndLeavesNoThread)
{
    for (const auto loudnessThread : { false, true })
    {
        const auto threadsBefore = threadCount();
        files::FileJob job (longFile(), everything (loudnessThread), files::openWithFfmpeg);
        ASSERT_TRUE (waitFor ([&] { return job.decodedSeconds() > 0.0 || job.finished(); }));
        const auto atCancel = job.decodedSeconds();
        job.cancel();
        ASSERT_TRUE (waitFor ([&] { return job.finished(); })) << "the cancelled job did not finish";

        const auto report = job.takeReport();
        ASSERT_NE (report, nullptr);
        EXPECT_EQ (report->error, files::cancelledError);
        // A packet or two more at most; ten minutes of audio would be a job that ran on.
        EXPECT_LT (job.decodedSeconds() - atCancel, 600.0) << "the job ran on after it was cancelled";
        EXPECT_EQ (job.takeReport(), nullptr) << "the job keeps no copy";
        EXPECT_EQ (threadCount(), threadsBefore) << "loudness thread " << loudnessThread;
    }
}

TEST (FileJob, DestroyingARunningJobStopsItsThreads)
{
    for (const auto loudnessThread : { false, true })
    {
        const auto threadsBefore = threadCount();
        {
            files::FileJob job (longFile(), everything (loudnessThread), files::openWithFfmpeg);
            ASSERT_TRUE (waitFor ([&] { return job.decodedSeconds() > 0.0; }));
            EXPECT_FALSE (job.finished());
        }
        // The destructor does not wait; the threads stop on their own at the next packet.
        EXPECT_TRUE (waitFor ([&] { return threadCount() == threadsBefore; }, std::chrono::seconds (10)))
            << "loudness thread " << loudnessThread;
        files::FileJob::joinFinishedThreads();
    }
}

// The job on its own threads against analyseFile on the caller's: every figure the same.
TEST (FileJob, FinishedJobGivesAnalyseFilesFigures)
{
    constexpr int rate = 44100;
    const auto path = scratchFile ("job-figures.wav");
    auto left = steppedSine ({ { -20, 8 }, { -30, 7 } }, rate, 1)[0];
    const auto noise = uniformNoise (0.05, (int) left.size(), 9);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] += noise[i];
    writeWav (path, { left, sine (440.0, 0.3, rate, (int) left.size()) }, rate);

    files::FileJob job (path, everything (true), files::openWithFfmpeg);
    ASSERT_TRUE (waitFor ([&] { return job.finished(); }));
    const auto fromJob = job.takeReport();
    const auto direct = files::analyseFile (path, everything (false));

    ASSERT_NE (fromJob, nullptr);
    ASSERT_TRUE (direct.error.empty()) << direct.error;
    EXPECT_EQ (fromJob->error, "");
    EXPECT_EQ (fromJob->file, path);
    EXPECT_EQ (fromJob->samples, direct.samples);

    const std::pair<const files::Reading*, const files::Reading*> readings[] {
        { &fromJob->integrated, &direct.integrated },         { &fromJob->loudnessRange, &direct.loudnessRange },
        { &fromJob->maxMomentary, &direct.maxMomentary },     { &fromJob->maxShortTerm, &direct.maxShortTerm },
        { &fromJob->truePeak, &direct.truePeak },             { &fromJob->samplePeak, &direct.samplePeak },
        { &fromJob->peakToLoudness, &direct.peakToLoudness },
    };

    for (const auto& [a, b] : readings)
    {
        ASSERT_TRUE (a->value.has_value() && b->value.has_value());
        EXPECT_EQ (*a->value, *b->value);
    }

    EXPECT_TRUE (fromJob->history.momentary == direct.history.momentary);
    EXPECT_TRUE (fromJob->history.shortTerm == direct.history.shortTerm);
    EXPECT_EQ (direct.history.momentary.size(), left.size() / (rate / 10));

    for (int order = files::LongTermSpectrum::minOrder; order <= files::LongTermSpectrum::maxOrder; ++order)
    {
        const auto* a = fromJob->spectrum.forOrder (order);
        const auto* b = direct.spectrum.forOrder (order);
        ASSERT_TRUE (a != nullptr && b != nullptr) << order;
        EXPECT_TRUE (a->frames == b->frames && a->mean == b->mean && a->highest == b->highest) << order;
    }
}

// Sampled as a window's timer would, the share done is -1 only before the length is known,
// then within [0, 1] and never lower than before; a whole file ends at 1.
TEST (FileJob, ProgressStaysWithinRangeAndNeverFalls)
{
    const auto path = scratchFile ("job-progress.wav");
    writeSilentWav (path, 2, 96000, 4.0 * 60.0);

    files::FileJob job (path, everything (false), files::openWithFfmpeg);
    std::vector<double> seen;

    while (! job.finished())
    {
        seen.push_back (job.progress());
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    seen.push_back (job.progress());
    ASSERT_NE (job.takeReport(), nullptr);

    for (size_t i = 0; i < seen.size(); ++i)
    {
        const auto p = seen[i];
        ASSERT_TRUE (p == -1.0 || (p >= 0.0 && p <= 1.0)) << p;
        if (i > 0)
            ASSERT_GE (p, seen[i - 1]) << "at sample " << i;
    }

    EXPECT_EQ (seen.back(), 1.0);
    EXPECT_DOUBLE_EQ (job.decodedSeconds(), 4.0 * 60.0);
}

// A file that cannot be read finishes as a report with the analyser's message.
TEST (FileJob, UnreadableFileFinishesWithItsError)
{
    files::FileJob job (scratchFile ("job-no-such-file.wav"), files::AnalysisOptions {}, files::openWithFfmpeg);
    ASSERT_TRUE (waitFor ([&] { return job.finished(); }));
    const auto report = job.takeReport();
    ASSERT_NE (report, nullptr);
    EXPECT_EQ (report->error, "no such file");
    EXPECT_EQ (job.progress(), -1.0);
}

} // namespace

namespace
{
    // Ten seconds of a stereo tone, of which a FIFO passes on the first half second and then
    // nothing, holding its write end open for up to 20 s: the decoder waits in a read.
    std::unique_ptr<StalledFifo> stalledInput (const std::string& name)
    {
        static const auto source = [] { const auto p = scratchFile ("job-stalled-source.wav"); writeWav (p, steppedSine ({ { -20, 10 } }, 48000), 48000, WavSamples::int16); return p; }();
        auto fifo = std::make_unique<StalledFifo> (scratchFile (name), source, 44 + 48000 * 2 * 2 / 2, std::chrono::seconds (20));
        return fifo;
    }
}

// A window dropping a job whose decoder waits for input must not wait with it: the destructor
// returns at once, the threads stop once the input ends, and the process goes on.
TEST (FileJob, DestroyingAJobWaitingForItsInputReturnsAtOnce)
{
    for (const auto loudnessThread : { false, true })
    {
        SCOPED_TRACE (loudnessThread);
        const auto threadsBefore = threadCount();
        auto fifo = stalledInput ("job-stalled.fifo");
        ASSERT_TRUE (fifo->ok());

        auto job = std::make_unique<files::FileJob> (fifo->path, everything (loudnessThread), files::openWithFfmpeg);
        ASSERT_TRUE (waitFor ([&] { return fifo->fed(); }, std::chrono::seconds (20)));
        std::this_thread::sleep_for (std::chrono::milliseconds (200));   // into the read that waits
        EXPECT_FALSE (job->finished());

        const auto start = std::chrono::steady_clock::now();
        job.reset();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        // Generous for a loaded machine; the decoder goes on waiting for 20 s.
        EXPECT_LT (took.count(), 500.0) << "ms";

        fifo.reset();   // the end of the input; its writer's thread joined
        EXPECT_TRUE (waitFor ([&] { return threadCount() == threadsBefore; }, std::chrono::seconds (20)));
    }

    files::FileJob::joinFinishedThreads();
}

// A job dropped while its thread runs, and the process ending straight after: the thread is
// joined on the way out, before the static objects it may use are destroyed, and the process
// exits with the status it was given.
TEST (FileJobDeathTest, TheProcessExitsCleanlyWithAJobsThreadStillStopping)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            {
                files::FileJob job (longFile(), everything (true), files::openWithFfmpeg);
                waitFor ([&] { return job.decodedSeconds() > 0.0; });
            }
            std::exit (7);
        },
        ::testing::ExitedWithCode (7), "");
}
