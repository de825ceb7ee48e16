#pragma once

namespace vt
{

class Spectrum;

/** Display points for a graph of the given width: one per two pixels, at least 64. [any thread] */
int spectrumPointCount (int graphWidth) noexcept;

/** The most display points a graph gets, however many device pixels it spans. */
constexpr int maxSpectrumPoints = 2048;

/** Display points for a graph of the given logical width drawn at deviceScale device pixels
    per logical pixel: one per two device pixels, at least 64, at most maxSpectrumPoints. [any thread] */
int spectrumPointCount (int graphWidth, float deviceScale) noexcept;

/** The time between two timer ticks, limited to 1 ms .. 0.5 s so that a stalled or bunched-up
    timer cannot upset the averaging. [any thread] */
double limitTickSeconds (double seconds) noexcept;

/** Appends n sample pairs to the spectrum's rings, advancing writeIndex and filled.
    [message thread] */
void appendToRings (Spectrum& spectrum, const float* left, const float* right, int n) noexcept;

/** Averages of both curves start over (-1) and their peaks drop to the floor. [message thread] */
void restartSpectrum (Spectrum& spectrum) noexcept;

/** Peaks of both curves drop to the floor; averages and levels stay. [message thread] */
void clearSpectrumPeaks (Spectrum& spectrum) noexcept;

} // namespace vt
