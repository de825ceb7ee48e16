/*
 * Checks the editor's geometry against rectangles worked out by hand. One table of sizes serves
 * two tests: the first asks vt::EditorLayout::forBounds for the rectangles directly, the second
 * resizes a real vt::Editor and reads where its children ended up. Both compare with the table and
 * not with each other, so a slip in the arithmetic cannot hide by being shared. Separate tests
 * cover the view switch, the pixels left over by the box division, a strip too narrow for its
 * boxes, the size limits and the file controls in the footer.
 */
#include "core/Processor.h"
#include "editor/Editor.h"
#include "editor/Layout.h"

#include <gtest/gtest.h>

namespace
{

using Rect = juce::Rectangle<int>;

// One row of the table: an editor size and the rectangles expected for it. The six boxes share
// their width, y and height, so just their x positions differ and are listed.
struct LayoutCase
{
    int width, height;
    Rect graph, meterPanel, peakHold, freeze, reset;
    int boxWidth;
    std::array<int, 6> boxX;
};

// Worked by hand from the strip sizes: header 56, controls 46 (inset 16, 6), footer 26,
// content inset 16, 6, meter panel 196 and a gap of 12; buttons 96/78/78 with gaps of 8.
const LayoutCase layoutCases[] {
    { 1000, 580, { 16, 108, 760, 440 }, { 788, 108, 196, 440 },
      { 716, 12, 96, 32 }, { 820, 12, 78, 32 }, { 906, 12, 78, 32 },
      153, { 16, 179, 342, 505, 668, 831 } },
    { 760, 440, { 16, 108, 520, 300 }, { 548, 108, 196, 300 },
      { 476, 12, 96, 32 }, { 580, 12, 78, 32 }, { 666, 12, 78, 32 },
      113, { 16, 139, 262, 385, 508, 631 } },
    { 2000, 1200, { 16, 108, 1760, 1060 }, { 1788, 108, 196, 1060 },
      { 1716, 12, 96, 32 }, { 1820, 12, 78, 32 }, { 1906, 12, 78, 32 },
      ( 1968 - 50) / 6, { 16, 345, 674, 1003, 1332, 1661 } },
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LayoutCase; without it a failure would print the row as raw bytes.
void PrintTo (const LayoutCase& c, std::ostream* os) { *os << c.width << 'x' << c.height; }

class LayoutTable : public ::testing::TestWithParam<LayoutCase> {};

// The view switch sits 6 left of Peak hold (at width - 284), up to 100 wide, starting no
// further left than 394, clear of the subtitle that ends at 391: 76 wide at the smallest width.
TEST (Layout, ViewSwitchWidensWhereTheHeaderHasRoom)
{
    // At 780 the right edge is 780 - 284 - 6 = 490; a full 100 would start at 390, so the limit of
    // 394 leaves 96. At 790 the start is 400 and the full width fits.
    const std::pair<int, Rect> cases[] { { 760, { 394, 12, 76, 32 } }, { 780, { 394, 12, 96, 32 } },
                                         { 790, { 400, 12, 100, 32 } }, { 1000, { 610, 12, 100, 32 } } };

    for (const auto& [width, expected] : cases)
        EXPECT_EQ (vt::EditorLayout::forBounds ({ 0, 0, width, 440 }).viewSwitch, expected) << width;
}

TEST_P (LayoutTable, PureLayoutMatchesTheWorkedGeometry)
{
    const auto& c = GetParam();
    const auto layout = vt::EditorLayout::forBounds ({ 0, 0, c.width, c.height });

    EXPECT_EQ (layout.header, Rect (0, 0, c.width, 56));
    // The 46 px band under the header less its inset: y is 56 + 6 = 62 and the height 46 - 12 =
    // 34.
    EXPECT_EQ (layout.controls, Rect (16, 62, c.width - 32, 34));
    EXPECT_EQ (layout.footer, Rect (0, c.height - 26, c.width, 26));
    EXPECT_EQ (layout.graph, c.graph);
    EXPECT_EQ (layout.meterPanel, c.meterPanel);
    EXPECT_EQ (layout.peakHold, c.peakHold);
    EXPECT_EQ (layout.freeze, c.freeze);
    EXPECT_EQ (layout.reset, c.reset);

    // The boxes take the lowest 20 px of the strip (62 + 34 - 20 = 76) with 10 px between them. At
    // width 1000 that is (968 - 50) / 6 = 153 wide, the second box starting at 16 + 153 + 10 =
    // 179.
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ (layout.boxes[i], Rect (c.boxX[i], 76, c.boxWidth, 20)) << "box " << i;
}

TEST_P (LayoutTable, EditorPlacesItsChildrenByTheLayout)
{
    const auto& c = GetParam();
    // Declared before the editor, so that it is destroyed after it: the editor refers to its
    // processor.
    vt::Processor processor;
    vt::Editor editor (processor);
    // A new editor is already 1000 x 580, so for that row this call changes nothing and the checks
    // see the placement made during construction.
    editor.setSize (c.width, c.height);

    EXPECT_EQ (editor.graph.getBounds(), c.graph);
    EXPECT_EQ (editor.meterPanel.getBounds(), c.meterPanel);
    EXPECT_EQ (editor.peakHoldButton.getBounds(), c.peakHold);
    EXPECT_EQ (editor.freezeButton.getBounds(), c.freeze);
    EXPECT_EQ (editor.resetButton.getBounds(), c.reset);
    EXPECT_EQ (editor.headerArea, Rect (0, 0, c.width, 56));
    EXPECT_EQ (editor.controlsArea, Rect (16, 62, c.width - 32, 34));
    EXPECT_EQ (editor.footerArea, Rect (0, c.height - 26, c.width, 26));

    // Left to right as on screen; the order must match boxX.
    const juce::ComboBox* boxes[] { &editor.modeBox, &editor.resolutionBox, &editor.smoothingBox,
                                    &editor.slopeBox, &editor.speedBox, &editor.rangeBox };

    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ (boxes[i]->getBounds(), Rect (c.boxX[i], 76, c.boxWidth, 20)) << "box " << i;
}

// Names the runs by size, such as 1000x580. GoogleTest needs unique names without spaces or
// punctuation, so a new row must differ from the others in width or height.
INSTANTIATE_TEST_SUITE_P (Sizes, LayoutTable, ::testing::ValuesIn (layoutCases),
                          [] (const auto& testCase) { return std::to_string (testCase.param.width) + "x"
                                                           + std::to_string (testCase.param.height); });

TEST (Layout, BoxStripLeavesTheRemainderOfTheDivisionFreeOnTheRight)
{
    // Strip widths 729 .. 734 give (width - 50) % 6 = 1 .. 0: that many pixels stay free.
    for (int width = 761; width <= 766; ++width)
    {
        const auto layout = vt::EditorLayout::forBounds ({ 0, 0, width, 440 });
        const int strip = width - 32;
        // Integer division drops the remainder: width 765 gives 683 / 6 = 113 with 5 px over, and
        // 766 gives 684 / 6 = 114 with none.
        const int w = (strip - 50) / 6;

        EXPECT_EQ (layout.boxes[0].getWidth(), w);
        EXPECT_EQ (layout.controls.getRight() - layout.boxes[5].getRight(), (strip - 50) % 6) << width;
    }

    // The loop uses a formula for its expectations; this case pins one width to plain numbers.
    const auto at761 = vt::EditorLayout::forBounds ({ 0, 0, 761, 440 });
    EXPECT_EQ (at761.boxes[0].getWidth(), 113);
    EXPECT_EQ (at761.controls.getRight() - at761.boxes[5].getRight(), 1);
}

TEST (Layout, BoxesStayLegalInAStripTooNarrowForThem)
{
    // The strip is 60 - 32 = 28 px wide, less than the 50 px of gaps alone. The plain formula
    // would give (28 - 50) / 6 = -3, so the width has to be held at 0 or above.
    const auto layout = vt::EditorLayout::forBounds ({ 0, 0, 60, 60 });

    for (const auto& box : layout.boxes)
    {
        EXPECT_GE (box.getWidth(), 0);
        EXPECT_GE (box.getHeight(), 0);
    }
}

TEST (Layout, ResizeRequestsAreHeldWithinTheLimits)
{
    vt::Processor processor;
    vt::Editor editor (processor);

    EXPECT_EQ (editor.getBounds(), Rect (0, 0, 1000, 580));
    EXPECT_TRUE (editor.isResizable());
    EXPECT_NE (editor.resizableCorner, nullptr);

    // Width and height are limited independently: 759 x 1201 is one too narrow and one too tall,
    // and becomes 760 x 1200. The last request lies inside the limits and must come back
    // unchanged.
    struct { Rect requested, granted; } requests[] {
        { { 0, 0, 500, 300 },   { 0, 0, 760, 440 } },
        { { 0, 0, 3000, 2000 }, { 0, 0, 2000, 1200 } },
        { { 0, 0, 759, 1201 },  { 0, 0, 760, 1200 } },
        { { 0, 0, 1234, 777 },  { 0, 0, 1234, 777 } },
    };

    for (const auto& r : requests)
    {
        // This call passes the request through the editor's constrainer; setSize would apply it as
        // given and bypass the limits.
        editor.setBoundsConstrained (r.requested);
        EXPECT_EQ (editor.getBounds(), r.granted) << r.requested.toString();
    }

    // Both limits are inclusive: the smallest and largest sizes are allowed, one pixel beyond is
    // not.
    EXPECT_TRUE (vt::EditorLayout::isAllowedSize (760, 440));
    EXPECT_TRUE (vt::EditorLayout::isAllowedSize (2000, 1200));
    EXPECT_FALSE (vt::EditorLayout::isAllowedSize (759, 440));
    EXPECT_FALSE (vt::EditorLayout::isAllowedSize (760, 1201));
}

} // namespace

// The app's file controls, right to left from 14 px before the status text (which ends 16 px
// from the footer's right edge): Live 52, Dismiss 74, Cancel 66 and the progress bar 140, 6 px
// apart, 20 px high in the middle of the 26 px footer. Worked by hand for a 1000 px footer at
// y 554 and a 150 px status text.
TEST (Layout, FileControlsSitRightToLeftBeforeTheStatus)
{
    const Rect footer (0, 554, 1000, 26);
    using Strip = vt::FileStripLayout;

    // The status text starts at 1000 - 16 - 150 = 834, so Live ends at 820 and starts at 768.
    // Dismiss follows at 768 - 6 - 74 = 688, and so on leftwards to the progress bar at 470, which
    // is also the strip's left end.
    const auto all = Strip::forFooter (footer, 150, true, true, true);
    EXPECT_EQ (all.live, Rect (768, 557, 52, 20));
    EXPECT_EQ (all.dismiss, Rect (688, 557, 74, 20));
    EXPECT_EQ (all.cancel, Rect (616, 557, 66, 20));
    EXPECT_EQ (all.progress, Rect (470, 557, 140, 20));
    EXPECT_EQ (all.left, 470);

    // The first flag brings in Cancel and the progress bar together. Absent controls take no room,
    // so Cancel moves up to the right end: 820 - 66 = 754.
    const auto analysing = Strip::forFooter (footer, 150, true, false, false);
    EXPECT_EQ (analysing.cancel, Rect (754, 557, 66, 20));
    EXPECT_EQ (analysing.progress, Rect (608, 557, 140, 20));
    EXPECT_TRUE (analysing.live.isEmpty());
    EXPECT_TRUE (analysing.dismiss.isEmpty());

    const auto none = Strip::forFooter (footer, 150, false, false, false);
    EXPECT_FALSE (none.any());
    // With no control shown, left is the edge of the status text itself, without the 14 px gap.
    EXPECT_EQ (none.left, 834);
}
