#include "files/FileAnalysis.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace
{
    /** The app's analysis of a dropped file, as the window asks for it, of the file named by
        VANTREL_BENCH_FILE (a long WAV made with ffmpeg or sox); skipped without one. Wall time:
        the decoder, the meters and the loudness thread run side by side. */
    void appFileAnalysis (benchmark::State& state)
    {
        const auto* path = std::getenv ("VANTREL_BENCH_FILE");

        if (path == nullptr || *path == '\0')
        {
            state.SkipWithError ("VANTREL_BENCH_FILE names no file");
            return;
        }

        vt::files::AnalysisOptions options;
        options.keepHistory = true;
        options.keepSpectrum = true;
        options.loudnessThread = std::thread::hardware_concurrency() >= 3;

        double seconds = 0.0;

        for (auto _ : state)
        {
            const auto report = vt::files::analyseFile (path, options);

            if (! report.error.empty())
            {
                state.SkipWithError (report.error.c_str());
                return;
            }

            seconds = report.seconds;
            benchmark::DoNotOptimize (report.integrated.value);
        }

        state.counters["audio_s"] = seconds;
    }
}

BENCHMARK (appFileAnalysis)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (1);
