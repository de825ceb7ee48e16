#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

// Test signals generated from their closed forms.

namespace vt::test
{

/** amplitude * sin (2 pi hz t + phase) at the rate, count samples. */
inline std::vector<float> sine (double hz, double amplitude, double sampleRate, int count, double phase = 0.0)
{
    constexpr double pi = 3.14159265358979323846;
    std::vector<float> s ((size_t) count);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = (float) (amplitude * std::sin (2.0 * pi * hz * (double) i / sampleRate + phase));
    return s;
}

/** White noise uniform in [-amplitude, amplitude) (variance amplitude^2 / 3), the same from a
    seed on every platform: std::mt19937's sequence is standard, its distributions are not. */
inline std::vector<float> uniformNoise (double amplitude, int count, std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::vector<float> s ((size_t) count);
    for (auto& x : s)
        x = (float) (amplitude * ((double) random() / 2147483648.0 - 1.0));
    return s;
}

/** The peak amplitude of a level in dBFS. */
inline double dbfsToAmplitude (double db) { return std::pow (10.0, db / 20.0); }

} // namespace vt::test
