#pragma once

#include <juce_graphics/juce_graphics.h>

// The arithmetic and texts behind the meter panel, kept free of components so that they can be
// checked without a window. Everything here is pure and may be called from any thread.

namespace vt::meter
{

/** Top of the level scale, dBFS. */
constexpr float scaleTopDb = 6.0f;
/** Bottom of the level scale, dBFS; quieter levels and non-numbers draw here. */
constexpr float scaleBottomDb = -60.0f;
/** Loudness at or below this (LUFS) is shown as "--". */
constexpr float loudnessFloorLufs = -70.0f;

/** Where every part of the panel goes, from its bounds. Sections are taken from the top of
    the content area, so lower ones shrink to zero height in a short panel. */
struct Layout
{
    juce::Rectangle<float> levelCaption, meterArea;   // meterArea includes the scale column
    float barTop = 0.0f, barHeight = 0.0f;            // H: the meter area less the letter strip
    float barsLeft = 0.0f, barsWidth = 0.0f;          // X0 and W0: the meter area right of the scale
    juce::Rectangle<float> bars[2];
    juce::Rectangle<float> peakRow, rmsRow;
    juce::Rectangle<float> loudnessCaption, momentaryRow, shortTermRow, integratedRow;
    juce::Rectangle<float> correlationCaption, correlationBar, correlationLabels;
};

/** The panel's geometry for the given local bounds. [any thread] */
Layout layoutFor (juce::Rectangle<float> bounds) noexcept;

/** y of a level on a bar: +6 dBFS at top, -60 at top + barHeight, non-numbers at -60. [any thread] */
float levelY (float dB, float top, float barHeight) noexcept;

/** "-inf" for a non-number, else one decimal: "-12.3". [any thread] */
juce::String levelText (float dB);

/** Red above -0.1 dBFS (a held peak that is about to clip), else the text colour. [any thread] */
juce::Colour peakColour (float dB) noexcept;

/** One decimal for a finite loudness above -70 LUFS, else "--". [any thread] */
juce::String loudnessText (float lufs);

/** Red below 0 (out of phase), amber below 0.3, teal from 0.3 (mono-compatible). [any thread] */
juce::Colour correlationColour (float correlation) noexcept;

/** x of a correlation on a bar: -1 at the left edge, +1 at the right. [any thread] */
float correlationX (float correlation, float left, float width) noexcept;

/** Two decimals while the correlation is valid ("1.00", "-0.25"), else "--". [any thread] */
juce::String correlationText (bool valid, float correlation);

} // namespace vt::meter
