#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// The arithmetic behind the spectrum graph, kept free of components so that it can be checked
// without a window. Everything here is pure and may be called from any thread.

namespace vt::graph
{

/** Pixels of the 0 dB line below the top edge. */
constexpr float topMargin = 6.0f;
/** Pixels under the floor line that carry the frequency labels. */
constexpr float labelStrip = 18.0f;
/** How far a curve may rise above the 0 dB line before it is held (the clip cuts the rest). */
constexpr float overshoot = 40.0f;

/** x of a frequency on the log axis from minHz (x = 0) to maxHz (x = width). [any thread] */
float xForFrequency (double hz, float width, double minHz, double maxHz) noexcept;

/** y of a level: 0 dB at y = 6, -range at the floor line height - 18. [any thread] */
float yForLevel (float dB, float height, float range) noexcept;

/** The Range choice index from the parameter's raw value, truncated and limited to 0..2. [any thread] */
int rangeIndexFromRaw (float rawValue) noexcept;

/** Limits value to lo..hi; when the ends cross, a value below lo gives lo and any other gives hi. [any thread] */
float limitLowFirst (float value, float lo, float hi) noexcept;

/** One vertical line of the frequency grid. */
struct FrequencyLine
{
    int hz = 0;
    bool major = false;   // m = 1, 2 or 5: brighter, and labelled
};

/** The frequency lines between minHz and maxHz: m x 10^k for k = 1..4 and m = 1..9. */
struct FrequencyGrid
{
    std::array<FrequencyLine, 36> lines {};
    int count = 0;
};

/** The frequency grid for a displayed span; allocates nothing. [any thread] */
FrequencyGrid frequencyGrid (double minHz, double maxHz) noexcept;

/** A frequency label's text: "20", "500", "1k", "20k". [any thread] */
juce::String frequencyLabel (int hz);

/** Where a frequency label goes: box left edge and alignment inside a 40-wide box. */
struct LabelPlacement
{
    int boxX = 0;
    juce::Justification justification = juce::Justification::centred;
};

/** Keeps labels of lines near the edges inside the graph: left-aligned right of a line near
    the left edge, right-aligned left of a line near the right edge, else centred. [any thread] */
LabelPlacement frequencyLabelPlacement (float lineX, float right) noexcept;

/** The level lines for a Range choice index, from 0 dB down. */
struct LevelGrid
{
    std::array<int, 11> valuesDb {};
    int count = 0;
};

/** 6 dB steps for the 60 dB range, 12 dB steps otherwise, down to -range. [any thread] */
LevelGrid levelGrid (int rangeIndex) noexcept;

/** The display point under a mouse x, rounded half to even and limited to 0..lastIndex. [any thread] */
int hoverPointIndex (float hoverX, float width, int lastIndex) noexcept;

/** The frequency of display point i of lastIndex + 1 log-spaced points. [any thread] */
double pointFrequency (int index, int lastIndex, double minHz, double maxHz) noexcept;

/** "440 Hz", or "1.25 kHz" from 1000 Hz up; the graph's read-out and the footer both use it. [any thread] */
juce::String frequencyReadout (double hz);

/** "-23.4 dB", or "below -90 dB" under the range. [any thread] */
juce::String levelReadout (float dB, float range);

/** The whole hover text: frequency, note and level joined by middle dots. [any thread] */
juce::String hoverReadout (double hz, float dB, float range);

/** Top-left corner of the read-out box: 10 right of the cursor and 34 above the dot, kept
    6 from the left, right and top edges and at least 40 above the bottom. [any thread] */
juce::Point<float> readoutBoxPosition (float cursorX, float dotY, float boxWidth,
                                       float right, float bottom) noexcept;

/** Where the difference strip lies in a graph of the given height while a reference is shown:
    the spectrum takes `spectrumHeight` from the top (its yForLevel height), the strip runs
    from top to bottom, above the frequency labels. */
struct DifferenceStrip
{
    float spectrumHeight = 0.0f, top = 0.0f, bottom = 0.0f;
};

/** The strip for a graph height: a fifth of it, 48 to 160 px with its gap. [any thread] */
DifferenceStrip differenceStrip (float height) noexcept;

/** y of a difference in dB on the strip's scale of +-rangeDb, 0 in the middle, held inside the
    strip; NaN stays NaN. [any thread] */
float yForDifference (float dB, float top, float bottom, float rangeDb) noexcept;

/** "+1.9 dB", "-0.4 dB", "0.0 dB": a difference with its sign. [any thread] */
juce::String differenceReadout (float dB);

} // namespace vt::graph
