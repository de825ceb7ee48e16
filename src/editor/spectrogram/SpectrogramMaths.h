#pragma once

#include "core/SpectrogramSettings.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

// The arithmetic behind the Spectrogram view, free of components so that tests can call it.
// Everything here is pure and may be called from any thread.

namespace vt::spectrogram
{

/** The colour of a level at fraction t of the levels shown (0 the floor, 1 the top; limited
    to 0..1, NaN the floor). The magma map turns in hue from near black through violet, red
    and orange to pale yellow while its lightness rises in even steps, so that neighbouring
    levels stay apart by hue as well as by lightness; the palette map runs from the graph's
    dark background through a deep teal and the teal accent to the light text colour; the grey
    map from near black to near white. Each is a straight line in sRGB between stops of rising
    lightness. [any thread] */
juce::Colour colourFor (SpectrogramColours map, float t) noexcept;

/** Where a level lies between the floor and the top shown: 0 at floorDb and below, 1 at
    topDb and above, 0 for NaN or when the top is not above the floor. [any thread] */
float levelFraction (float dB, float floorDb, float topDb) noexcept;

/** A level stored as a 16-bit code, in steps of codeStepDb below codeTopDb; noLevel marks a
    point without audio. [any thread] */
using LevelCode = std::uint16_t;
constexpr LevelCode noLevel = 0xffff;
constexpr float codeTopDb = 100.0f;
constexpr float codeStepDb = 0.01f;

/** The code of a level in dB (levels above codeTopDb keep the top code; NaN is noLevel). [any thread] */
LevelCode codeForLevel (float dB) noexcept;

/** The level in dB a code stands for; noLevel gives -inf. [any thread] */
float levelForCode (LevelCode code) noexcept;

/** y of a frequency on an upright log axis of the given height: maxHz at y = 0, minHz at
    y = height. [any thread] */
float yForFrequency (double hz, float height, double minHz, double maxHz) noexcept;

/** The frequency at y on that axis (y limited to 0..height). [any thread] */
double frequencyAtY (float y, float height, double minHz, double maxHz) noexcept;

/** Which display points of a frame give device row `row` of `rows` (row 0 at the top, maxHz):
    the strongest of points lo..hi when any lie inside the row, else the level interpolated at
    point `at` between its neighbours. */
struct RowSource
{
    int lo = 0, hi = -1;   // hi < lo: no point inside the row
    double at = 0.0;       // fractional point index at the row's centre
};

/** The points of lastIndex + 1 log-spaced display points that row `row` of `rows` covers. [any thread] */
RowSource rowSource (int row, int rows, int lastIndex) noexcept;

/** The column that sample `sample` (counted from the picture's start) falls into, with
    `columns` columns across `seconds` of history at the given rate. [any thread] */
std::int64_t columnOf (std::int64_t sample, int columns, int seconds, double sampleRate) noexcept;

/** Seconds between two labelled lines of the time axis for a history span. [any thread] */
int timeStep (int seconds) noexcept;

/** A time axis label: "now" for 0, else "-5 s". [any thread] */
juce::String timeLabel (int secondsAgo);

/** "2.4 s ago", or "now" under 0.05 s. [any thread] */
juce::String ageReadout (double seconds);

} // namespace vt::spectrogram
