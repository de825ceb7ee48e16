#pragma once

#include <cstdint>

namespace vt
{

class Spectrum;
struct View;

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

/** Appends n sample pairs to the spectrum's rings, advancing writeIndex, filled and
    contiguous. [message thread] */
void appendToRings (Spectrum& spectrum, const float* left, const float* right, int n) noexcept;

/** Averages of both curves start over (-1) and their peaks drop to the floor. [message thread] */
void restartSpectrum (Spectrum& spectrum) noexcept;

/** Peaks of both curves drop to the floor; averages and levels stay. [message thread] */
void clearSpectrumPeaks (Spectrum& spectrum) noexcept;

/** Empties the rings as if no audio had arrived yet, and restarts averages and peaks: after a
    rate change the old samples would show every partial at a wrong frequency. [message thread] */
void restartRings (Spectrum& spectrum) noexcept;

/** Records that audio was skipped (Freeze, a FIFO that overflowed, empty rings): what arrives
    next does not follow on from what the rings hold, so peak hold waits for a whole frame of
    contiguous audio. [message thread] */
void markSplice (Spectrum& spectrum) noexcept;

/** Call after Spectrum::ensure and before compute, with contiguous as it was before this
    tick's audio was appended. On the tick where a whole frame of contiguous audio has followed
    the last splice, the averages start over from that clean frame, so that the join's splatter
    stays neither in the curve nor, once peaks resume, in peak hold. Returns true then.
    [message thread] */
bool startAveragesAfterSplice (Spectrum& spectrum, std::int64_t contiguousBefore) noexcept;

} // namespace vt
