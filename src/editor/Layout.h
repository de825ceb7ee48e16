#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace vt
{

/** Where everything in the editor window goes for one window size. Pure integer arithmetic, so
    it can be checked without building a window. */
struct EditorLayout
{
    juce::Rectangle<int> header, controls, footer;
    juce::Rectangle<int> graph, meterPanel;
    juce::Rectangle<int> peakHold, freeze, reset;
    juce::Rectangle<int> viewSwitch;            // "Spectrum" / "Loudness", left of the buttons
    std::array<juce::Rectangle<int>, 6> boxes;  // Mode, Resolution, Smoothing, Slope, Speed, Range

    static constexpr int headerHeight = 56;
    static constexpr int controlsHeight = 46;
    static constexpr int footerHeight = 26;
    static constexpr int captionHeight = 14;   // free strip above each combo box for its caption
    static constexpr int meterPanelWidth = 196;

    static constexpr int defaultWidth = 1000, defaultHeight = 580;
    static constexpr int minWidth = 760, minHeight = 440;
    static constexpr int maxWidth = 2000, maxHeight = 1200;

    /** The layout of a window with the given local bounds. [any thread] */
    static EditorLayout forBounds (juce::Rectangle<int> bounds) noexcept;

    /** True when the size lies within the editor's resize limits. [any thread] */
    static bool isAllowedSize (int width, int height) noexcept;
};

/** The app's file controls in the footer, right to left before the status text: "Live" while a
    file is shown, "Dismiss" while a file that could not be read is reported, "Cancel" and the
    progress bar while a file is analysed. Pure integer arithmetic. */
struct FileStripLayout
{
    juce::Rectangle<int> progress, cancel, dismiss, live;   // empty when not shown
    int left = 0;   // where the strip begins: the footer's read-out ends before it

    static constexpr int height = 20;
    static constexpr int progressWidth = 140, cancelWidth = 66, dismissWidth = 74, liveWidth = 52;
    static constexpr int gap = 6;           // between two controls
    static constexpr int statusGap = 14;    // between the strip and the status text

    /** The strip in a footer whose status text is statusWidth wide, with the controls that
        are shown; left is the status text's left edge when none is. [any thread] */
    static FileStripLayout forFooter (juce::Rectangle<int> footer, int statusWidth,
                                      bool analysing, bool error, bool fileShown) noexcept;

    /** True when the strip shows any control. [any thread] */
    bool any() const noexcept { return ! (progress.isEmpty() && dismiss.isEmpty() && live.isEmpty()); }
};

} // namespace vt
