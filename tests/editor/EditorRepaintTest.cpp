#include "EditorTestFixture.h"

#include "editor/spectrum/GraphMaths.h"
#include "editor/spectrum/Refresh.h"

#include "support/Repaints.h"

#include <functional>

// What a mouse move over the graph repaints, and whether the cached layers follow every change
// that should redraw them. Pictures are compared pixel for pixel against what changed.

namespace
{

using vt::test::RepaintRecorder;
using vt::test::mouseEventAt;

juce::Image render (juce::Component& component, float scale = 1.0f)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, scale);
}

/** The pixels (editor coordinates) that differ between two renders of the same size. */
juce::RectangleList<int> changedPixels (const juce::Image& a, const juce::Image& b)
{
    juce::RectangleList<int> changed;

    // Row by row, as runs of differing pixels.
    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth();)
        {
            if (a.getPixelAt (x, y) == b.getPixelAt (x, y))
            {
                ++x;
                continue;
            }

            const auto start = x;

            while (x < a.getWidth() && a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++x;

            changed.addWithoutMerging ({ start, y, x - start, 1 });
        }
    }

    return changed;
}

int area (const juce::RectangleList<int>& list)
{
    int total = 0;

    for (const auto& r : list)
        total += r.getWidth() * r.getHeight();

    return total;
}

struct HoverCase
{
    int width, height;
    float fromX, toX;     // fractions of the graph's width
};

class HoverRepaint : public vt::testing::EditorFixture,
                     public ::testing::WithParamInterface<HoverCase>
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        editor->setSize (GetParam().width, GetParam().height);

        for (int i = 0; i < 3; ++i)
            tickWithSine();

        recorder = &RepaintRecorder::installOn (*editor);
    }

    void moveTo (float x, float y = 150.0f)
    {
        recorder->clear();
        editor->graph.mouseMove (mouseEventAt (editor->graph, { x, y }));
    }

    /** Graph x of display point i. */
    float pointX (int i) const
    {
        const auto last = (float) editor->spectrum.curves[0].levels.size() - 1.0f;
        return (float) editor->graph.getWidth() * (float) i / last;
    }

    RepaintRecorder* recorder = nullptr;
};

TEST_P (HoverRepaint, RepaintsExactlyWhatTheMoveChangesAndNothingWithinOnePoint)
{
    const auto width = (float) editor->graph.getWidth();
    moveTo (GetParam().fromX * width);
    const auto before = render (*editor);

    // Anywhere within the same display point: nothing at all.
    const auto point = vt::graph::hoverPointIndex (GetParam().fromX * width, width,
                                                   (int) editor->spectrum.curves[0].levels.size() - 1);
    moveTo (pointX (point) + 0.2f, 300.0f);
    EXPECT_TRUE (recorder->areas().isEmpty());

    moveTo (GetParam().toX * width);
    const auto after = render (*editor);
    const auto& repainted = recorder->areas();

    // Every changed pixel lies in the repainted region...
    auto missed = changedPixels (before, after);
    ASSERT_FALSE (missed.isEmpty());
    const auto changedBounds = missed.getBounds();
    missed.subtract (repainted);
    EXPECT_TRUE (missed.isEmpty()) << "not repainted: " << missed.getBounds().toString()
                                   << " of " << changedBounds.toString() << " in " << repainted.getBounds().toString();

    // ... which is two cursor columns, two read-out boxes and the footer's read-out: a small
    // part of the graph, and never the status at the footer's right end.
    const auto graphArea = editor->graph.getBounds();
    auto inGraph = repainted;
    inGraph.clipTo (graphArea);
    EXPECT_LT (area (inGraph), graphArea.getWidth() * graphArea.getHeight() / 5);
    EXPECT_TRUE (repainted.containsRectangle (editor->footerReadoutArea()));
    EXPECT_FALSE (repainted.intersectsRectangle (editor->footerArea.withTrimmedLeft (editor->footerArea.getWidth() - 24)));
}

TEST_P (HoverRepaint, LeavingRepaintsTheOldReadoutAndTheWholeFooter)
{
    moveTo (GetParam().toX * (float) editor->graph.getWidth());
    const auto before = render (*editor);

    recorder->clear();
    editor->graph.mouseExit (mouseEventAt (editor->graph, { -5.0f, -5.0f }));
    const auto after = render (*editor);

    auto missed = changedPixels (before, after);
    ASSERT_FALSE (missed.isEmpty());
    missed.subtract (recorder->areas());
    EXPECT_TRUE (missed.isEmpty()) << "not repainted: " << missed.getBounds().toString();
    EXPECT_TRUE (recorder->areas().containsRectangle (editor->footerArea));
}

INSTANTIATE_TEST_SUITE_P (Sizes, HoverRepaint,
                          ::testing::Values (HoverCase { 1000, 580, 0.40f, 0.43f },
                                             HoverCase { 760, 440, 0.05f, 0.97f },    // box held at the right edge
                                             HoverCase { 2000, 1200, 0.70f, 0.20f }),
                          [] (const auto& testCase)
                          {
                              return "W" + std::to_string (testCase.param.width) + "x" + std::to_string (testCase.param.height);
                          });

// A refresh tick repaints only the strips its curves touch (or the whole graph under the
// read-out): every pixel
// that differs between the pictures before and after the tick must lie in what it repainted,
// while the signal grows, changes pitch, falls silent, with the mouse over the graph, and when
// the Range changes under it.
TEST_P (HoverRepaint, ATickRepaintsEveryPixelItChanges)
{
    const struct { float amplitude; double hz; } ticks[] {
        { 0.5f, 1000.0 }, { 0.05f, 1000.0 }, { 0.5f, 3000.0 }, { 0.0f, 3000.0 }, { 0.9f, 200.0 }, { 0.9f, 200.0 },
    };

    moveTo (pointX (20));
    int step = 0;

    for (const auto& tick : ticks)
    {
        if (++step == 5)
            setParameter (vt::ids::range, 2.0f);

        const auto before = render (*editor);
        recorder->clear();

        const auto x = sine (1600, tick.amplitude, tick.hz);
        process (x, x);
        editor->refresh (1.0f / 30.0f);

        const auto after = render (*editor);
        auto missed = changedPixels (before, after);
        missed.subtract (recorder->areas());
        EXPECT_TRUE (missed.isEmpty()) << "tick " << step << ": not repainted " << missed.getBounds().toString();
    }

    // Repainting the whole graph at every tick would pass the loop above too: without the
    // read-out, a tick whose curves move a little repaints less than the graph.
    editor->graph.mouseExit (mouseEventAt (editor->graph, { -1.0f, -1.0f }));
    const auto before = render (*editor);
    recorder->clear();
    const auto x = sine (1600, 0.9f, 200.0);
    process (x, x);
    editor->refresh (1.0f / 30.0f);
    (void) before;

    auto inGraph = recorder->areas();
    inGraph.clipTo (editor->graph.getBounds());
    EXPECT_LT (area (inGraph), editor->graph.getWidth() * editor->graph.getHeight());
}

/** One change to the editor's state that must reach the picture. */
struct LayerChange
{
    const char* name;
    std::function<void (vt::Editor&, vt::testing::EditorFixture&)> apply;
    float scale = 1.0f;   // display scale of the picture after the change
};

class CachedLayers : public vt::testing::EditorFixture,
                     public ::testing::WithParamInterface<LayerChange>
{
public:
    void set (const char* id, float value) { setParameter (id, value); }
    void prepareAt (double rate) { processor.prepareToPlay (rate, 512); }
};

// A cached layer that misses a change shows the old grid, labels or captions: after each
// change the picture must equal that of a newly opened editor in the same state, which has
// never cached anything.
TEST_P (CachedLayers, FollowEveryChangeThatRedrawsThem)
{
    const auto warm = render (*editor);   // fills the caches
    (void) warm;

    GetParam().apply (*editor, *this);
    const auto changed = render (*editor, GetParam().scale);

    const auto size = editor->getBounds();
    const auto view = editor->view;
    openEditor();
    editor->setSize (size.getWidth(), size.getHeight());
    editor->view = view;
    const auto fresh = render (*editor, GetParam().scale);

    ASSERT_EQ (changed.getBounds(), fresh.getBounds());
    EXPECT_TRUE (changedPixels (changed, fresh).isEmpty()) << changedPixels (changed, fresh).getBounds().toString();
}

INSTANTIATE_TEST_SUITE_P (Changes, CachedLayers,
    ::testing::Values (
        LayerChange { "Range", [] (vt::Editor&, vt::testing::EditorFixture& f)
                      { static_cast<CachedLayers&> (f).set (vt::ids::range, 2.0f); } },
        LayerChange { "Resize", [] (vt::Editor& e, vt::testing::EditorFixture&) { e.setSize (1300, 700); } },
        LayerChange { "ResizeHeightOnly", [] (vt::Editor& e, vt::testing::EditorFixture&) { e.setSize (1000, 800); } },
        LayerChange { "SampleRate", [] (vt::Editor& e, vt::testing::EditorFixture& f)
                      { static_cast<CachedLayers&> (f).prepareAt (44100.0); e.refresh (1.0f / 30.0f); } },
        LayerChange { "Scale2", [] (vt::Editor&, vt::testing::EditorFixture&) {}, 2.0f },
        LayerChange { "Scale1p25", [] (vt::Editor&, vt::testing::EditorFixture&) {}, 1.25f }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

} // namespace
