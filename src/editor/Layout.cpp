#include "editor/Layout.h"

namespace vt
{

namespace
{
    /** Lays out the three buttons right to left at the right end of the header. */
    void placeButtons (EditorLayout& layout)
    {
        auto b = layout.header.reduced (16, 12);
        layout.reset = b.removeFromRight (78);
        b.removeFromRight (8);
        layout.freeze = b.removeFromRight (78);
        b.removeFromRight (8);
        layout.peakHold = b.removeFromRight (96);
        b.removeFromRight (6);
        // Wide enough for "Spectrogram" where the header has room; at the smallest width it
        // keeps clear of the subtitle, which ends at x = 391.
        layout.viewSwitch = b.removeFromRight (juce::jlimit (76, 100, b.getRight() - 394));
    }

    /** Six equal columns with gaps of 10; the remainder of the division stays free at the right. */
    void placeBoxes (EditorLayout& layout)
    {
        auto c = layout.controls;
        const int w = juce::jmax (0, (c.getWidth() - 50) / 6);

        for (size_t i = 0; i < layout.boxes.size(); ++i)
        {
            if (i > 0)
                c.removeFromLeft (10);

            const auto column = c.removeFromLeft (w);
            layout.boxes[i] = column.withTrimmedTop (EditorLayout::captionHeight);
        }
    }
}

EditorLayout EditorLayout::forBounds (juce::Rectangle<int> bounds) noexcept
{
    EditorLayout layout;
    auto r = bounds;

    layout.header = r.removeFromTop (headerHeight);
    layout.controls = r.removeFromTop (controlsHeight).reduced (16, 6);
    layout.footer = r.removeFromBottom (footerHeight);

    auto content = r.reduced (16, 6);
    layout.meterPanel = content.removeFromRight (meterPanelWidth);
    content.removeFromRight (12);
    layout.graph = content;

    placeButtons (layout);
    placeBoxes (layout);
    return layout;
}

bool EditorLayout::isAllowedSize (int width, int height) noexcept
{
    return width >= minWidth && width <= maxWidth && height >= minHeight && height <= maxHeight;
}

FileStripLayout FileStripLayout::forFooter (juce::Rectangle<int> footer, int statusWidth,
                                            bool analysing, bool error, bool fileShown) noexcept
{
    FileStripLayout strip;
    // The status text ends 16 from the footer's right edge (the footer's text margin).
    auto row = footer.withSizeKeepingCentre (footer.getWidth(), height);
    row.setRight (footer.getRight() - 16 - statusWidth);
    strip.left = row.getRight();

    if (! (analysing || error || fileShown))
        return strip;

    row.removeFromRight (statusGap);

    const auto take = [&] (juce::Rectangle<int>& control, int width)
    {
        control = row.removeFromRight (width);
        strip.left = control.getX();
        row.removeFromRight (gap);
    };

    if (fileShown)
        take (strip.live, liveWidth);

    if (error)
        take (strip.dismiss, dismissWidth);

    if (analysing)
    {
        take (strip.cancel, cancelWidth);
        take (strip.progress, progressWidth);
    }

    return strip;
}

} // namespace vt
