#include "core/Processor.h"
#include "editor/Editor.h"

#include "support/AllocationCounter.h"
#include "support/Repaints.h"
#include "support/Signals.h"
#include "support/SyntheticReports.h"
#include "support/WavWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

// What the editor costs the host's GUI thread, under names kept from run to run:
//   Tick/WxH            one refresh of 1600 new pairs plus a paint of the whole window
//   Tick/WxH/192k       the same with 6400 pairs a tick, as at 192 kHz
//   Tick/Stereo/WxH/R   the same with the Stereo view shown, at 48 and 192 kHz
//   Tick/Stereo/file/WxH, Tick/Spectrogram/file/WxH
//                       Tick with a 5-minute file shown in the Stereo or Spectrogram view (the
//                       live input measured underneath), whole window painted; and
//                       TickRepaint/Spectrogram/file/WxH, the paint of only what the tick invalidated
//   TickRepaint/WxH     the same refresh plus the paint of only what it invalidated, as in a
//                       window (the graph's changed strips, the meter panel, the footer)
//   HoverMove/2000x1200 the paint one mouse move over the graph causes, footer included
//   EditorOpen          construction to the first complete paint at the default size
//   Tick/Spectrum/reference/WxH, TickRepaint/Spectrum/reference/WxH
//                       Tick and TickRepaint with a 10 s pink-noise reference measured and
//                       drawn over our long-term spectrum, with the difference strip; and
//                       Tick/Spectrum/file+reference/WxH with a file shown against it
//   Tick/Spectrum/WxH/N, Tick/Spectrogram/WxH/N
//                       Tick with a tone sweeping 20 Hz - 20 kHz every 8 s at Resolution N, in
//                       the Spectrum view and in the Spectrogram view, side by side
// The counter allocs/paint is the heap allocations one paint makes, JUCE's renderer included;
// allocs/tick those of one refresh (0 once warm).

namespace
{
    /** A processor at the rate (48 kHz unless given) and an open editor of the given size whose
        timer is stopped, so that only the benchmark drives its refresh cycle; a second of noise
        already shown, in the view given. */
    struct Window
    {
        /** With a resolution index, a tone sweep instead of noise at that Resolution. */
        Window (int width, int height, double rate = 48000.0, int view = vt::views::spectrum, int resolutionIndex = -1)
            : pairsPerTick ((int) (rate / 30.0)), sampleRate (rate), sweeping (resolutionIndex >= 0)
        {
            processor.prepareToPlay (rate, 512);
            processor.loudnessSettings.view = view;

            if (sweeping)
            {
                auto* resolution = processor.apvts.getParameter (vt::ids::resolution);
                resolution->setValueNotifyingHost (resolution->convertTo0to1 ((float) resolutionIndex));
            }

            editor = std::make_unique<vt::Editor> (processor);
            editor->stopTimer();
            editor->setSize (width, height);
            editor->peakHoldButton.setToggleState (true, juce::dontSendNotification);

            juce::Random random (7);

            for (auto& channel : noise)
            {
                channel.resize ((size_t) (8 * pairsPerTick));

                for (auto& x : channel)
                    x = random.nextFloat() * 0.5f - 0.25f;
            }

            for (int i = 0; i < 30; ++i)
                tick();
        }

        /** One tick's worth of new pairs into the FIFO, as processBlock would leave them. */
        void feed()
        {
            if (sweeping)
            {
                // Exponential sweep, 20 Hz to 20 kHz in 8 s, then again; the phase runs on.
                for (auto& x : sweep)
                {
                    const auto period = (std::int64_t) (8.0 * sampleRate);
                    const auto t = (double) (sweptSamples++ % period) / sampleRate;
                    const auto hz = 20.0 * std::pow (1000.0, t / 8.0);
                    sweepPhase = std::fmod (sweepPhase + hz / sampleRate, 1.0);
                    x = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * sweepPhase);
                }

                processor.fifo.write (sweep.data(), sweep.data(), pairsPerTick);
                return;
            }

            const auto offset = (size_t) ((fed++ % 8) * pairsPerTick);
            processor.fifo.write (noise[0].data() + offset, noise[1].data() + offset, pairsPerTick);
        }

        void tick()
        {
            feed();
            editor->refresh (1.0f / 30.0f);
        }

        const int pairsPerTick;   // 1/30 s at the rate
        const double sampleRate;
        vt::Processor processor;
        std::unique_ptr<vt::Editor> editor;
        std::vector<float> noise[2];
        int fed = 0;
        bool sweeping = false;
        std::vector<float> sweep = std::vector<float> (pairsPerTick);
        std::int64_t sweptSamples = 0;
        double sweepPhase = 0.0;
    };

    /** The benchmark's ticks: one tick's pairs fed untimed, then the refresh and a paint into
        an image of the window's size, of the whole editor or, with a recorder, of only what the
        refresh invalidated. Reports the allocations per paint and the share of a 30 Hz frame. */
    void runTicks (benchmark::State& state, Window& window, vt::test::RepaintRecorder* recorder)
    {
        auto& editor = *window.editor;
        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
        std::size_t allocations = 0, tickAllocations = 0;

        for (auto _ : state)
        {
            state.PauseTiming();
            window.feed();

            if (recorder != nullptr)
                recorder->clear();

            state.ResumeTiming();

            {
                const vt::test::ScopedAllocationCount refreshAllocations;
                editor.refresh (1.0f / 30.0f);
                tickAllocations += refreshAllocations.count();
            }

            const vt::test::ScopedAllocationCount paintAllocations;
            juce::Graphics g (image);

            if (recorder != nullptr)
                g.reduceClipRegion (recorder->areas());

            editor.paintEntireComponent (g, true);
            benchmark::ClobberMemory();
            allocations += paintAllocations.count();
        }

        state.counters["allocs/paint"] = (double) allocations / (double) state.iterations();
        state.counters["allocs/tick"] = (double) tickAllocations / (double) state.iterations();
        state.counters["budget%"] = benchmark::Counter (0.033 / 100.0 * (double) state.iterations(),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void Tick (benchmark::State& state, int width, int height)
    {
        Window window (width, height);
        runTicks (state, window, nullptr);
    }

    void TickAt (benchmark::State& state, int width, int height, double rate, int view)
    {
        Window window (width, height, rate, view);
        runTicks (state, window, nullptr);
    }

    /** Tick with the sweep at a Resolution index, in the given view. */
    void TickSweep (benchmark::State& state, int width, int height, int resolutionIndex, int view)
    {
        Window window (width, height, 48000.0, view, resolutionIndex);
        runTicks (state, window, nullptr);
    }

    /** Tick with a file shown in the view, the whole window painted or (repaint) only what
        the tick invalidated. */
    void TickFile (benchmark::State& state, int width, int height, int view, bool repaint)
    {
        Window window (width, height, 48000.0, view);
        const auto report = std::make_shared<const vt::files::FileReport> (vt::test::withViews (vt::test::fileReport()));
        window.editor->stereoView.showFile (report);
        window.editor->spectrogramView.showFile (report);
        runTicks (state, window, repaint ? &vt::test::RepaintRecorder::installOn (*window.editor) : nullptr);
    }

    /** A 10 s stereo pink-noise WAV in the temporary folder, made once, as a reference. */
    const juce::File& referenceFile()
    {
        static const juce::File file = []
        {
            auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vantrel-bench-reference.wav");
            const auto n = 10 * 48000;
            vt::test::writeWav (f.getFullPathName().toStdString(),
                                { vt::test::pinkNoise (0.05, n, 3), vt::test::pinkNoise (0.05, n, 5) }, 48000);
            return f;
        }();
        return file;
    }

    /** Tick in the Spectrum view with a reference measured and shown, the whole window painted
        or (repaint) only what the tick invalidated; with a file shown too when withFile. */
    void TickReference (benchmark::State& state, int width, int height, bool repaint, bool withFile)
    {
        Window window (width, height);
        auto& editor = *window.editor;

        editor.loadReference (referenceFile());

        while (window.processor.reference.loading())
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        // The file shown: the reference's own measurement, a real long-term spectrum.
        if (const auto measured = window.processor.reference.measurement(); withFile && measured != nullptr)
            editor.showFileSpectrum (std::make_shared<const vt::files::FileReport> (measured->report));

        for (int i = 0; i < 30; ++i)
            window.tick();

        if (! editor.shown.comparing())
        {
            state.SkipWithError ("the reference was not measured");
            return;
        }

        runTicks (state, window, repaint ? &vt::test::RepaintRecorder::installOn (editor) : nullptr);
    }

    void TickRepaint (benchmark::State& state, int width, int height)
    {
        Window window (width, height);
        runTicks (state, window, &vt::test::RepaintRecorder::installOn (*window.editor));
    }

    /** The mouse moves between two places over the graph that snap to different display points;
        each move is followed by the paint of exactly what it invalidated. */
    void HoverMove (benchmark::State& state, int width, int height)
    {
        Window window (width, height);
        auto& editor = *window.editor;
        auto& recorder = vt::test::RepaintRecorder::installOn (editor);
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());

        const auto graphWidth = (float) editor.graph.getWidth();
        const juce::Point<float> places[] { { graphWidth * 0.40f, 200.0f }, { graphWidth * 0.40f + 9.0f, 210.0f } };
        int move = 0;

        for (auto _ : state)
        {
            recorder.clear();
            editor.graph.mouseMove (vt::test::mouseEventAt (editor.graph, places[move++ & 1]));

            juce::Graphics g (image);
            g.reduceClipRegion (recorder.areas());
            editor.paintEntireComponent (g, true);
            benchmark::ClobberMemory();
        }
    }

    /** The Loudness view with an hour of history: one update (read of the history, columns and
        read-outs, as its timer does) and one paint of the view, at the editor size given. */
    void LoudnessView (benchmark::State& state, int width, int height)
    {
        Window window (width, height);
        auto& editor = *window.editor;
        auto& history = window.processor.loudness.history;

        for (int i = 0; i < vt::LoudnessHistory::capacity; ++i)
            history.push (-23.0f + 6.0f * std::sin ((float) i * 0.01f), -23.0f + 3.0f * std::sin ((float) i * 0.001f));

        window.processor.loudnessSettings.historyLength = (int) vt::historyMinutes.size() - 1;  // 60 minutes
        editor.viewBox.setSelectedId (2, juce::sendNotificationSync);
        auto& view = editor.loudnessView;
        juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true, juce::SoftwareImageType());

        for (auto _ : state)
        {
            view.update();
            juce::Graphics g (image);
            view.paintEntireComponent (g, true);
            benchmark::ClobberMemory();
        }
    }

    void EditorOpen (benchmark::State& state)
    {
        vt::Processor processor;
        processor.prepareToPlay (48000.0, 512);
        juce::Image image (juce::Image::ARGB, 1000, 580, true, juce::SoftwareImageType());

        for (auto _ : state)
        {
            vt::Editor editor (processor);
            editor.stopTimer();
            juce::Graphics g (image);
            editor.paintEntireComponent (g, true);
            benchmark::ClobberMemory();
        }
    }
}

BENCHMARK_CAPTURE (Tick, 1000x580, 1000, 580)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (Tick, 2000x1200, 2000, 1200)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (TickAt, 1000x580/192k, 1000, 580, 192000.0, vt::views::spectrum)->Name ("Tick/1000x580/192k")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (TickAt, 2000x1200/192k, 2000, 1200, 192000.0, vt::views::spectrum)->Name ("Tick/2000x1200/192k")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (TickFile, Stereo/file/1000x580, 1000, 580, vt::views::stereo, false)->Name ("Tick/Stereo/file/1000x580")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (TickFile, Spectrogram/file/1000x580, 1000, 580, vt::views::spectrogram, false)->Name ("Tick/Spectrogram/file/1000x580")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (TickFile, Spectrogram/file/repaint/1000x580, 1000, 580, vt::views::spectrogram, true)->Name ("TickRepaint/Spectrogram/file/1000x580")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (TickAt, Stereo/1000x580/48k, 1000, 580, 48000.0, vt::views::stereo)->Name ("Tick/Stereo/1000x580/48k")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (TickAt, Stereo/1000x580/192k, 1000, 580, 192000.0, vt::views::stereo)->Name ("Tick/Stereo/1000x580/192k")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (TickAt, Stereo/2000x1200/48k, 2000, 1200, 48000.0, vt::views::stereo)->Name ("Tick/Stereo/2000x1200/48k")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (TickAt, Stereo/2000x1200/192k, 2000, 1200, 192000.0, vt::views::stereo)->Name ("Tick/Stereo/2000x1200/192k")->Unit (benchmark::kMillisecond);
// Resolution choice 2 is 8192 points, 4 is 32768.
BENCHMARK_CAPTURE (TickSweep, Spectrum/1000x580/8192, 1000, 580, 2, vt::views::spectrum)->Name ("Tick/Spectrum/1000x580/8192")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (TickSweep, Spectrogram/1000x580/8192, 1000, 580, 2, vt::views::spectrogram)->Name ("Tick/Spectrogram/1000x580/8192")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (TickSweep, Spectrum/1000x580/32768, 1000, 580, 4, vt::views::spectrum)->Name ("Tick/Spectrum/1000x580/32768")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (TickSweep, Spectrogram/1000x580/32768, 1000, 580, 4, vt::views::spectrogram)->Name ("Tick/Spectrogram/1000x580/32768")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (TickSweep, Spectrum/2000x1200/8192, 2000, 1200, 2, vt::views::spectrum)->Name ("Tick/Spectrum/2000x1200/8192")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (TickSweep, Spectrogram/2000x1200/8192, 2000, 1200, 2, vt::views::spectrogram)->Name ("Tick/Spectrogram/2000x1200/8192")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (TickSweep, Spectrum/2000x1200/32768, 2000, 1200, 4, vt::views::spectrum)->Name ("Tick/Spectrum/2000x1200/32768")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (TickSweep, Spectrogram/2000x1200/32768, 2000, 1200, 4, vt::views::spectrogram)->Name ("Tick/Spectrogram/2000x1200/32768")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (TickReference, Spectrum/reference/1000x580, 1000, 580, false, false)->Name ("Tick/Spectrum/reference/1000x580")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (TickReference, Spectrum/reference/2000x1200, 2000, 1200, false, false)->Name ("Tick/Spectrum/reference/2000x1200")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (TickReference, Spectrum/reference/repaint/1000x580, 1000, 580, true, false)->Name ("TickRepaint/Spectrum/reference/1000x580")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (TickReference, Spectrum/reference/repaint/2000x1200, 2000, 1200, true, false)->Name ("TickRepaint/Spectrum/reference/2000x1200")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (TickReference, Spectrum/file+reference/2000x1200, 2000, 1200, false, true)->Name ("Tick/Spectrum/file+reference/2000x1200")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (TickRepaint, 1000x580, 1000, 580)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (TickRepaint, 2000x1200, 2000, 1200)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (HoverMove, 2000x1200, 2000, 1200)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (LoudnessView, 1000x580, 1000, 580)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (LoudnessView, 2000x1200, 2000, 1200)->Unit (benchmark::kMillisecond);
BENCHMARK (EditorOpen)->Unit (benchmark::kMillisecond);
