#include "EditorTestFixture.h"

#include "support/AllocationCounter.h"
#include "support/Repaints.h"

// The refresh cycle runs on the host's GUI thread thirty times a second for hours: once warm,
// a tick must not touch the heap. Rates and sizes change the point count and the FIFO's
// chunking, so each is tried.

namespace
{

struct TickCase
{
    double sampleRate;
    int width, height;
};

class EditorAllocation : public vt::testing::EditorFixture,
                         public ::testing::WithParamInterface<TickCase>
{
protected:
    /** One tick's worth of a two-tone signal at the case's rate into the FIFO. */
    void feed (int tick)
    {
        const auto n = (int) (GetParam().sampleRate / 30.0);
        std::vector<float> left ((size_t) n), right ((size_t) n);

        for (int i = 0; i < n; ++i)
        {
            const auto t = (double) (tick * n + i) / GetParam().sampleRate;
            left[(size_t) i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t);
            right[(size_t) i] = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 3000.0 * t);
        }

        processor.fifo.write (left.data(), right.data(), n);
    }

    void paintWhole()
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
    }

    juce::Image image;
};

TEST_P (EditorAllocation, AWarmRefreshTickAllocatesNothing)
{
    processor.prepareToPlay (GetParam().sampleRate, 512);
    editor->setSize (GetParam().width, GetParam().height);
    image = juce::Image (juce::Image::ARGB, GetParam().width, GetParam().height, true, juce::SoftwareImageType());

    // Warm-up: the first ticks size the spectrum's arrays, the first paint fills the caches.
    for (int tick = 0; tick < 3; ++tick)
    {
        feed (tick);
        editor->refresh (1.0f / 30.0f);
        paintWhole();
    }

    for (int tick = 3; tick < 6; ++tick)
    {
        feed (tick);
        const vt::test::ScopedAllocationCount allocations;
        editor->refresh (1.0f / 30.0f);
        EXPECT_EQ (allocations.count(), 0u) << "tick " << tick;
    }

    // With the mouse over the graph, the read-outs follow the level under it at every tick;
    // their texts are built by the paints.
    auto& graph = editor->graph;
    graph.mouseMove (vt::test::mouseEventAt (graph, { (float) graph.getWidth() * 0.3f, 100.0f }));
    paintWhole();

    for (int tick = 6; tick < 9; ++tick)
    {
        feed (tick);
        const vt::test::ScopedAllocationCount allocations;
        editor->refresh (1.0f / 30.0f);
        EXPECT_EQ (allocations.count(), 0u) << "tick " << tick << ", hovering";
        paintWhole();
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndSizes, EditorAllocation,
                          ::testing::Values (TickCase { 48000.0, 1000, 580 }, TickCase { 44100.0, 760, 440 },
                                             TickCase { 96000.0, 2000, 1200 }),
                          [] (const auto& testCase)
                          {
                              return std::to_string ((int) testCase.param.sampleRate) + "Hz_" + std::to_string (testCase.param.width);
                          });


} // namespace
