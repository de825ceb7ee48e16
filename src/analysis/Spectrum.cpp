#include "analysis/Spectrum.h"

#include <algorithm>
#include <cmath>

namespace vt
{

namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    // Bands louder than +300 dB only arise from absurd (or overflowing) input; capping them
    // keeps a float average finite, so one such frame cannot pin the curve at +inf or NaN.
    constexpr double maxBandPower = 1e30;

    // A NaN or infinite input sample is analysed as silence rather than poisoning the frame.
    inline float finiteOrSilence (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }

    void resize (Spectrum::Curve& curve, size_t points)
    {
        curve.levels.assign (points, Spectrum::floorDb);
        curve.averages.assign (points, -1.0f);
        curve.peaks.assign (points, Spectrum::floorDb);
    }

    // Band power of one display point from the bin powers p[0..h]: interpolated between the
    // two nearest bins when the band is narrower than a bin (so that fine low-frequency points
    // do not repeat one bin in steps), else the mean (smoothing on) or the strongest bin
    // (smoothing off, so that a narrow tone keeps its height where points are wide).
    double bandPower (const std::vector<double>& p, int h, double centreHz, double loHz, double hiHz,
                      double binHz, bool smoothed) noexcept
    {
        const auto binLo = loHz / binHz;
        const auto binHi = hiHz / binHz;
        const auto top = static_cast<double> (h);

        if (binHi - binLo < 1.0)
        {
            const auto q = std::clamp (centreHz / binHz, 0.0, top);
            const auto i0 = static_cast<int> (q);
            const auto i1 = std::min (i0 + 1, h);
            const auto t = q - i0;
            return (1.0 - t) * p[(size_t) i0] + t * p[(size_t) i1];
        }

        const auto firstBin = std::max (0.0, std::ceil (binLo));
        const auto lastBin = std::min (std::floor (binHi), top);

        if (firstBin > lastBin)
            return 0.0;

        const auto first = static_cast<int> (firstBin);
        const auto last = static_cast<int> (lastBin);

        if (smoothed)
        {
            double sum = 0.0;
            for (int i = first; i <= last; ++i)
                sum += p[(size_t) i];

            return sum / (last - first + 1);
        }

        double strongest = 0.0;
        for (int i = first; i <= last; ++i)
            strongest = std::max (strongest, p[(size_t) i]);

        return strongest;
    }
}

void Spectrum::ensure (const View& view, int pointCount)
{
    const auto newOrder = std::clamp (view.order, minOrder, maxOrder);

    if (newOrder != order || fft == nullptr)
        rebuild (newOrder);

    const auto points = (size_t) std::max (pointCount, 0);

    for (auto& curve : curves)
        if (curve.levels.size() != points)
            resize (curve, points);
}

void Spectrum::rebuild (int newOrder)
{
    order = newOrder;
    fft = std::make_unique<juce::dsp::FFT> (order);

    const auto size = 1 << order;
    window.resize ((size_t) size);
    windowSum = 0.0;

    for (int i = 0; i < size; ++i)
    {
        // Periodic Hann (denominator N): it tiles exactly, and its sum is exactly N / 2.
        window[(size_t) i] = 0.5f - 0.5f * std::cos (static_cast<float> (twoPi * i / size));
        windowSum += window[(size_t) i];
    }

    frameL.assign ((size_t) size, 0.0f);
    frameR.assign ((size_t) size, 0.0f);
    fftInA.assign ((size_t) size * 2, 0.0f);
    fftInB.assign ((size_t) size * 2, 0.0f);
    fftWork.assign ((size_t) size * 2, 0.0f);

    for (auto& power : binPower)
        power.assign ((size_t) size / 2 + 1, 0.0);

    for (auto& curve : curves)
        std::fill (curve.averages.begin(), curve.averages.end(), -1.0f);
}

void Spectrum::compute (const View& view, int pointCount, float dt)
{
    ensure (view, std::max (pointCount, 2));

    const auto size = 1 << order;
    gatherFrame (size);
    windowSignals (view.mode, size);
    transformToPower (fftInA, binPower[0]);
    transformToPower (fftInB, binPower[1]);

    if (view.mode == Mode::stereo)
    {
        auto& mean = binPower[0];
        for (size_t k = 0; k < mean.size(); ++k)
            mean[k] = (mean[k] + binPower[1][k]) * 0.5;
    }

    const auto count = view.mode == Mode::stereo ? 1 : 2;
    const auto a = view.speedMs > 0.0f ? std::exp (-1000.0f * dt / view.speedMs) : 0.0f;

    for (int j = 0; j < count; ++j)
        updateCurve (curves[(size_t) j], binPower[(size_t) j], view, a);

    curveCount = count;
}

void Spectrum::gatherFrame (int size) noexcept
{
    const auto start = writeIndex - size;

    for (int i = 0; i < size; ++i)
    {
        const auto r = (size_t) ((start + i) & ringMask);
        frameL[(size_t) i] = finiteOrSilence (ringL[r]);
        frameR[(size_t) i] = finiteOrSilence (ringR[r]);
    }
}

void Spectrum::windowSignals (Mode mode, int size) noexcept
{
    for (size_t i = 0; i < (size_t) size; ++i)
    {
        const auto l = frameL[i];
        const auto r = frameR[i];
        const auto w = window[i];

        if (mode == Mode::midSide)
        {
            fftInA[i] = (l + r) * 0.5f * w;
            fftInB[i] = (l - r) * 0.5f * w;
        }
        else
        {
            fftInA[i] = l * w;
            fftInB[i] = r * w;
        }
    }
    // Entries N..2N-1 are zero from rebuild() and never written.
}

void Spectrum::transformToPower (const std::vector<float>& input, std::vector<double>& power) noexcept
{
    std::copy (input.begin(), input.end(), fftWork.begin());
    fft->performRealOnlyForwardTransform (fftWork.data(), true);

    // Scaled so that a sine of amplitude 1 on a bin reads a power of 1 (0 dB).
    const auto scale = 2.0 / windowSum;
    const auto scaleSquared = scale * scale;

    for (size_t k = 0; k < power.size(); ++k)
    {
        const auto re = static_cast<double> (fftWork[2 * k]);
        const auto im = static_cast<double> (fftWork[2 * k + 1]);
        power[k] = (re * re + im * im) * scaleSquared;
    }
}

void Spectrum::updateCurve (Curve& curve, const std::vector<double>& power, const View& view, float a) noexcept
{
    const auto points = (int) curve.levels.size();
    const auto last = static_cast<double> (points - 1);
    const auto binHz = view.sampleRate / (1 << order);
    const auto nyquistBin = (1 << order) / 2;
    const auto minHz = static_cast<double> (view.minHz);
    const auto ratio = static_cast<double> (view.maxHz) / minHz;
    const auto smoothed = view.smoothing > 0.0f;
    const auto halfWidth = smoothed ? std::pow (2.0, static_cast<double> (view.smoothing) / 2.0) : 1.0;
    const auto keep = static_cast<double> (1.0f - a);

    for (int k = 0; k < points; ++k)
    {
        const auto centreHz = minHz * std::pow (ratio, k / last);
        auto loHz = minHz * std::pow (ratio, (k - 0.5) / last);
        auto hiHz = minHz * std::pow (ratio, (k + 0.5) / last);

        if (smoothed)
        {
            loHz = std::min (loHz, centreHz / halfWidth);
            hiHz = std::max (hiHz, centreHz * halfWidth);
        }

        auto v = bandPower (power, nyquistBin, centreHz, loHz, hiHz, binHz, smoothed);
        if (! (v <= maxBandPower))
            v = maxBandPower;

        const auto i = (size_t) k;
        auto& average = curve.averages[i];
        average = average < 0.0f ? static_cast<float> (v)
                                 : static_cast<float> (v * keep + static_cast<double> (average * a));

        const auto tilt = static_cast<float> (std::log2 (centreHz / 1000.0)) * view.slope;
        curve.levels[i] = 10.0f * std::log10 (std::max (average, floorPower)) + tilt;
        curve.peaks[i] = std::max (curve.peaks[i], curve.levels[i]);
    }
}

} // namespace vt
