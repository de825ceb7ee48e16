#include "core/Processor.h"
#include "editor/Editor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

// Costs of the editor itself on the message thread: opening the window, one refresh tick and
// one full repaint. A tick plus the repaints it causes must fit well inside 33 ms.

namespace
{
    /** A processor at 48 kHz with an open editor whose timer is stopped, so only the benchmark
        drives its refresh cycle. */
    struct OpenEditor
    {
        OpenEditor()
        {
            processor.prepareToPlay (48000.0, 512);
            editor = std::make_unique<vt::Editor> (processor);
            editor->stopTimer();

            for (size_t i = 0; i < left.size(); ++i)
            {
                left[i] = 0.5f * (float) std::sin (0.0731 * (double) i);
                right[i] = 0.3f * (float) std::sin (0.0419 * (double) i);
            }
        }

        /** One tick's worth of audio at 48 kHz (1600 pairs) into the FIFO, as processBlock would. */
        void feedOneTick()
        {
            processor.fifo.write (left.data(), right.data(), (int) left.size());
        }

        vt::Processor processor;
        std::unique_ptr<vt::Editor> editor;
        std::vector<float> left = std::vector<float> (1600), right = std::vector<float> (1600);
    };

    void editorConstruction (benchmark::State& state)
    {
        vt::Processor processor;

        for (auto _ : state)
        {
            vt::Editor editor (processor);
            benchmark::DoNotOptimize (&editor);
        }
    }

    void refreshTick (benchmark::State& state)
    {
        OpenEditor open;

        // Warm up: the first compute builds the FFT and the per-point arrays.
        for (int i = 0; i < 30; ++i)
        {
            open.feedOneTick();
            open.editor->refresh (1.0f / 30.0f);
        }

        for (auto _ : state)
        {
            state.PauseTiming();
            open.feedOneTick();
            state.ResumeTiming();

            open.editor->refresh (1.0f / 30.0f);
        }

        state.SetItemsProcessed (state.iterations() * 1600);
    }

    /** The whole window with its children, after a second of audio, in the software renderer. */
    void fullPaint (benchmark::State& state)
    {
        OpenEditor open;
        const auto width = (int) state.range (0), height = (int) state.range (1);
        open.editor->setSize (width, height);

        for (int i = 0; i < 30; ++i)
        {
            open.feedOneTick();
            open.editor->refresh (1.0f / 30.0f);
        }

        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());

        for (auto _ : state)
        {
            juce::Graphics g (image);
            open.editor->paintEntireComponent (g, true);
        }
    }

    /** Only the editor's own chrome (background, header, captions, footer), which also runs
        behind every repaint of a display. */
    void chromePaint (benchmark::State& state)
    {
        OpenEditor open;
        juce::Image image (juce::Image::ARGB, 1000, 580, true, juce::SoftwareImageType());

        for (auto _ : state)
        {
            juce::Graphics g (image);
            open.editor->paint (g);
        }
    }
}

BENCHMARK (editorConstruction)->Unit (benchmark::kMicrosecond);
BENCHMARK (refreshTick)->Unit (benchmark::kMicrosecond);
BENCHMARK (fullPaint)->Args ({ 1000, 580 })->Args ({ 2000, 1200 })->Unit (benchmark::kMillisecond);
BENCHMARK (chromePaint)->Unit (benchmark::kMicrosecond);
