#include "core/Processor.h"
#include "editor/Editor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

// Paint costs of the two displays, drawn into software images as the refresh cycle would
// repaint them about thirty times a second (a budget of 33 ms per tick for everything).

namespace
{
    struct Bench
    {
        explicit Bench (juce::Rectangle<int> editorSize)
        {
            editor->setSize (editorSize.getWidth(), editorSize.getHeight());
        }

        /** Curves shaped like music: falling with frequency, with some ripple; peaks above them. */
        void showCurves (int count, bool peakHold)
        {
            auto& spectrum = editor->spectrum;
            const auto points = (size_t) editor->graph.getWidth() / 2;
            spectrum.filled = vt::Spectrum::ringSize;
            spectrum.curveCount = count;

            for (int c = 0; c < count; ++c)
            {
                auto& curve = spectrum.curves[(size_t) c];
                curve.levels.resize (points);
                curve.peaks.resize (points);

                for (size_t i = 0; i < points; ++i)
                {
                    const auto t = (float) i / (float) points;
                    curve.levels[i] = -20.0f - 40.0f * t - 6.0f * std::sin (60.0f * t) - 12.0f * (float) c;
                    curve.peaks[i] = curve.levels[i] + 6.0f;
                }
            }

            editor->view.mode = count == 2 ? vt::Mode::midSide : vt::Mode::stereo;
            editor->peakHoldButton.setToggleState (peakHold, juce::dontSendNotification);
        }

        vt::Processor processor;
        std::unique_ptr<vt::Editor> editor = std::make_unique<vt::Editor> (processor);
    };

    const juce::Rectangle<int> defaultSize { 1000, 580 }, largestSize { 2000, 1200 };

    void paintInto (juce::Component& component, benchmark::State& state)
    {
        juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);

        for (auto _ : state)
        {
            juce::Graphics g (image);
            component.paint (g);
            benchmark::ClobberMemory();
        }
    }
}

// Arguments: number of curves (1 or 2), largest editor size (0 or 1), hover read-out (0 or 1).
static void graphPaint (benchmark::State& state)
{
    Bench bench (state.range (1) != 0 ? largestSize : defaultSize);
    bench.showCurves ((int) state.range (0), true);

    auto& graph = bench.editor->graph;
    graph.hover = state.range (2) != 0 ? juce::Point<float> ((float) graph.getWidth() * 0.4f, 100.0f)
                                       : juce::Point<float> (-1.0f, -1.0f);

    paintInto (graph, state);
    state.SetLabel ((juce::String (graph.getWidth()) + "x" + juce::String (graph.getHeight()) + " px").toStdString());
}
BENCHMARK (graphPaint)->ArgNames ({ "curves", "largest", "hover" })
    ->Args ({ 1, 0, 0 })->Args ({ 2, 0, 0 })->Args ({ 2, 0, 1 })
    ->Args ({ 1, 1, 0 })->Args ({ 2, 1, 0 })->Args ({ 2, 1, 1 })
    ->Unit (benchmark::kMicrosecond);

static void graphPaintWaitingForAudio (benchmark::State& state)
{
    Bench bench (defaultSize);
    paintInto (bench.editor->graph, state);
}
BENCHMARK (graphPaintWaitingForAudio)->Unit (benchmark::kMicrosecond);

// Argument: largest editor size (0 or 1). Includes the integrated loudness over a full histogram.
static void meterPanelPaint (benchmark::State& state)
{
    Bench bench (state.range (0) != 0 ? largestSize : defaultSize);
    auto& editor = *bench.editor;
    editor.meters.peak[0] = -6.0f;
    editor.meters.peak[1] = -8.0f;
    editor.meters.rms[0] = -14.0f;
    editor.meters.rms[1] = -16.0f;
    editor.heldPeak[0] = -3.0f;
    editor.heldPeak[1] = -4.0f;
    editor.meters.correlation = 0.6f;
    editor.meters.correlationValid = true;
    bench.processor.loudness.momentary.store (-12.0f);
    bench.processor.loudness.shortTerm.store (-13.0f);

    for (int k = 0; k < vt::Loudness::binCount; ++k)
    {
        bench.processor.loudness.histCount[k].store (3);
        bench.processor.loudness.histEnergy[k].store (3.0 * std::pow (10.0, (-70.0 + k / 10.0 + 0.691) / 10.0));
    }

    paintInto (editor.meterPanel, state);
    state.SetLabel ((juce::String (editor.meterPanel.getWidth()) + "x" + juce::String (editor.meterPanel.getHeight()) + " px").toStdString());
}
BENCHMARK (meterPanelPaint)->ArgName ("largest")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

// One refresh tick as the editor runs it: 1/30 s of stereo noise through the processor, the
// refresh (FIFO, meters, spectrum) and a paint of the whole window with both displays.
static void wholeTick (benchmark::State& state)
{
    Bench bench (state.range (0) != 0 ? largestSize : defaultSize);
    auto& processor = bench.processor;
    auto& editor = *bench.editor;
    processor.prepareToPlay (48000.0, 1600);
    editor.peakHoldButton.setToggleState (true, juce::dontSendNotification);

    juce::AudioBuffer<float> block (2, 1600);
    juce::MidiBuffer midi;
    juce::Random random (1);
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);

        processor.processBlock (block, midi);
        editor.refresh (1.0f / 30.0f);

        juce::Graphics g (image);
        editor.paintEntireComponent (g, false);
        benchmark::ClobberMemory();
    }

    state.SetLabel ((juce::String (editor.getWidth()) + "x" + juce::String (editor.getHeight()) + " px").toStdString());
}
BENCHMARK (wholeTick)->ArgName ("largest")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
