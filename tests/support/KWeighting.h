#pragma once

#include <cmath>
#include <complex>

// The K-weighting as published for 48 kHz, an independent reference for loudness readings.

namespace vt::test::kWeighting48k
{

/** ITU-R BS.1770-4, table 1: the shelving stage, { b0, b1, b2, a1, a2 } with a0 = 1. */
inline constexpr double shelf[5] { 1.53512485958697, -2.69169618940638, 1.19839281085285,
                                   -1.69065929318241, 0.73248077421585 };

/** ITU-R BS.1770-4, table 2: the high-pass stage, { b0, b1, b2, a1, a2 } with a0 = 1. */
inline constexpr double highPass[5] { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };

/** |H|^2 of both stages at hz, for a signal sampled at 48 kHz. */
inline double powerGain (double hz)
{
    const auto z1 = std::polar (1.0, -2.0 * 3.14159265358979323846 * hz / 48000.0);
    const auto z2 = z1 * z1;
    const auto stage = [&] (const double* c) { return std::norm ((c[0] + c[1] * z1 + c[2] * z2) / (1.0 + c[3] * z1 + c[4] * z2)); };
    return stage (shelf) * stage (highPass);
}

/** Momentary or short-term loudness in LUFS of a steady sine of the given peak amplitude at
    hz on channels of a 48 kHz signal whose BS.1770 weights add up to `weight` (the channel
    count, when every channel weighs 1). */
inline double sineLufs (double hz, double amplitude, double weight)
{
    return -0.691 + 10.0 * std::log10 (weight * amplitude * amplitude / 2.0 * powerGain (hz));
}

} // namespace vt::test::kWeighting48k
