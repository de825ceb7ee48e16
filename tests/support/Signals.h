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

/** Pink noise (-3 dB per octave from about 10 Hz to well above 10 kHz at 44.1 kHz and up):
    white noise from the seed through Paul Kellett's refined seven-pole pinking filter, then
    scaled so that its RMS over the whole signal is exactly `rms`. */
inline std::vector<float> pinkNoise (double rms, int count, std::uint32_t seed)
{
    const auto white = uniformNoise (1.0, count, seed);
    std::vector<double> pink ((size_t) count);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, sumSquares = 0;

    for (size_t i = 0; i < pink.size(); ++i)
    {
        const double w = white[i];
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        pink[i] = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        b6 = w * 0.115926;
        sumSquares += pink[i] * pink[i];
    }

    const auto gain = count > 0 ? rms / std::sqrt (sumSquares / count) : 0.0;
    std::vector<float> s ((size_t) count);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = (float) (pink[i] * gain);
    return s;
}

/** The peak amplitude of a level in dBFS. */
inline double dbfsToAmplitude (double db) { return std::pow (10.0, db / 20.0); }

} // namespace vt::test
