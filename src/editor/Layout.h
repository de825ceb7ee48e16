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

} // namespace vt
