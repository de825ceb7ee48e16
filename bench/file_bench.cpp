#include "files/Decoder.h"
#include "files/FileAnalysis.h"
#include "files/ViewsMeter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>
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
        options.keepViews = true;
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

    /** What the Stereo and Spectrogram views keep of a file of state.range (0) hours at 48 kHz:
        the samples through the views meter, and a spectrogram frame every half frame as the
        spectrum meter hands them over (one transform, made once, stands for every frame). The
        counters give the size of what is kept, which must not grow with the length. */
    void fileViewsLength (benchmark::State& state)
    {
        constexpr double rate = 48000.0;
        constexpr int block = 4096, frame = 1 << vt::files::FileViews::spectrogramOrder;
        const auto samples = (std::int64_t) (state.range (0) * 3600 * (std::int64_t) rate);
        std::vector<float> left (block), right (block), transform (2 * (size_t) frame);

        for (int i = 0; i < block; ++i)
        {
            left[(size_t) i] = 0.5f * (float) std::sin (0.05 * i);
            right[(size_t) i] = 0.4f * (float) std::sin (0.05 * i + 0.3);
        }

        for (size_t i = 0; i < transform.size(); ++i)
            transform[i] = 1e-3f * (float) (i % 7);

        vt::files::FileViews views;

        for (auto _ : state)
        {
            vt::files::ViewsMeter meter (rate);

            for (std::int64_t done = 0; done < samples; done += block)
            {
                meter.process (left.data(), right.data(), block);

                // Frames end every half frame; each starts a frame before its end.
                if ((done + block) % (frame / 2) == 0 && done + block >= frame)
                    meter.addFrame (done + block - frame, transform.data());
            }

            views = meter.result();
        }

        const auto kept = views.correlation.size() * sizeof (float) + views.monoLoss.size() * sizeof (float)
                        + views.spectrogram.size() * sizeof (float) + views.scope.size() * sizeof (std::uint64_t);
        state.counters["columns"] = views.columns;
        state.counters["column_s"] = (double) views.columnSamples / rate;
        state.counters["report_bytes"] = (double) kept;
    }
}

BENCHMARK (fileViewsLength)->ArgName ("hours")->Arg (1)->Arg (24)->Unit (benchmark::kSecond)->Iterations (1);
BENCHMARK (appFileAnalysis)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (1);
