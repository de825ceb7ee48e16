#include "EditorTestFixture.h"
#include "support/DesktopWindows.h"
#include "support/ImageProbes.h"

namespace
{

/** The editor shown in a top-level window of its own, as a host shows it; removed from the
    desktop again at the end. */
class ShownEditor
{
public:
    explicit ShownEditor (vt::Processor& p) : editor (std::make_unique<vt::Editor> (p))
    {
        vt::test::tolerateXErrorsAsAHostDoes();
        editor->stopTimer();
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible (true);
        editor->toFront (true);
    }

    ~ShownEditor()
    {
        editor->removeFromDesktop();
        vt::test::deleteEditor (editor);
    }

    std::unique_ptr<vt::Editor> editor;
};

// A plug-in has no application-wide tooltip window: unless the editor brings its own, resting
// the pointer on a control shows nothing. The pointer is moved by the window system, the
// message loop runs, and the tip must appear over the control with the control's text.
TEST (EditorTooltip, RestingThePointerOnAControlShowsItsTip)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display: run under xvfb-run";

    vt::Processor processor;
    ShownEditor shown (processor);
    auto& editor = *shown.editor;

    ASSERT_TRUE (vt::test::runMessageLoopUntil ([&] { return editor.isShowing() && editor.getPeer() != nullptr; }, 2000));

    struct Case { juce::Component& control; juce::String tip; };
    const Case cases[] {
        { editor.peakHoldButton, "Show the highest level reached at each frequency. Double-click the display to clear it." },
        { editor.rangeBox, "Range" },
    };

    for (const auto& c : cases)
    {
        const auto target = c.control.getScreenBounds().getCentre();
        ASSERT_TRUE (vt::test::movePointerTo (target)) << c.tip;

        // The pointer has arrived (over a box, its text label, a child of the box); it has not
        // rested for the tip's delay yet, so nothing is shown.
        ASSERT_TRUE (vt::test::runMessageLoopUntil ([&]
        {
            auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
            return under == &c.control || c.control.isParentOf (under);
        }, 2000)) << c.tip;
        EXPECT_FALSE (editor.tooltipWindow.isVisible()) << c.tip;

        ASSERT_TRUE (vt::test::runMessageLoopUntil ([&] { return editor.tooltipWindow.isShowing(); }, 4000)) << c.tip;

        // Shown inside the editor, next to the pointer, drawn with the control's text in the
        // editor's look. The look puts the tip's corner 24 px beside and 6 px below (or 12 px
        // and 6 px before and above) the pointer. How wide the tip is depends on how JUCE breaks
        // its text into lines, which JUCE 8 does differently (the long tip takes three lines of
        // at most 272 px in JUCE 7, two of at most 372 px in JUCE 8): the distance is measured
        // to the tip's nearest point, not its centre.
        const auto& tip = editor.tooltipWindow;
        EXPECT_EQ (tip.getParentComponent(), &editor);
        EXPECT_TRUE (editor.getLocalBounds().contains (tip.getBounds())) << c.tip;
        EXPECT_LE (tip.getScreenBounds().getConstrainedPoint (target).getDistanceFrom (target), 25) << c.tip;

        const auto local = editor.getLocalPoint (nullptr, target);
        EXPECT_EQ (tip.getBounds(), editor.look.getTooltipBounds (c.tip, local, editor.getLocalBounds())) << c.tip;

        // The window is opaque, and the look leaves its rounded corners unpainted: both pictures
        // start from black. The tip paints itself into a cleared image, as JUCE 7's component
        // snapshot does; JUCE 8's leaves an opaque component's image uncleared, so the corners
        // of a snapshot would hold whatever the memory held.
        juce::Image expected (juce::Image::RGB, tip.getWidth(), tip.getHeight(), true);
        {
            juce::Graphics g (expected);
            editor.look.drawTooltip (g, c.tip, tip.getWidth(), tip.getHeight());
        }
        juce::Image shownImage (juce::Image::RGB, tip.getWidth(), tip.getHeight(), true);
        {
            juce::Graphics g (shownImage);
            editor.tooltipWindow.paintEntireComponent (g, true);
        }
        EXPECT_TRUE (vt::test::samePixels (shownImage, expected)) << c.tip;

        // Moving off the controls onto the graph, which has no tip, hides it again.
        ASSERT_TRUE (vt::test::movePointerTo (editor.graph.getScreenBounds().getCentre()));
        EXPECT_TRUE (vt::test::runMessageLoopUntil ([&] { return ! editor.tooltipWindow.isVisible(); }, 2000)) << c.tip;

        // Let the "just hidden" grace time pass, so that the next tip waits for its delay again.
        vt::test::runMessageLoopUntil ([] { return false; }, 600);
    }
}

} // namespace
