// A file's long-term spectrum: against a naive DFT of every frame whatever the block size,
// against closed forms for on-bin sines and white noise at two sample rates, the exact zeros of
// mono and opposite channels, the stereo mean's highest, and the frames each length holds.

#include "files/Decoder.h"
#include "files/SpectrumMeter.h"
#include "support/AnalyseCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{

using namespace vt;
using namespace vt::test;
using Spectrum = files::LongTermSpectrum;

constexpr double pi = 3.14159265358979323846;
constexpr Spectrum::Signal allSignals[] { Spectrum::left, Spectrum::right, Spectrum::mid, Spectrum::side, Spectrum::stereoMean };
const char* const signalNames[] { "left", "right", "mid", "side", "stereo mean" };

files::FileReport analyseSpectrum (const std::string& path)
{
    files::AnalysisOptions options;
    options.keepSpectrum = true;
    auto report = files::analyseFile (path, options);
    EXPECT_TRUE (report.error.empty()) << path << ": " << report.error;
    return report;
}

std::string wavFile (const std::string& name, const Channels& channels, int rate)
{
    const auto path = scratchFile (name);
    writeWav (path, channels, rate);
    return path;
}

// The long-term spectrum worked out directly: every frame of N samples starting at a multiple
// of N / 2, windowed by a periodic Hann computed in double, transformed by a plain DFT at the
// chosen bins, and scaled by (2 / (N / 2))^2, the window's exact sum.
struct NaiveOrder
{
    std::vector<int> bins;
    std::array<std::vector<double>, Spectrum::signalCount> mean, highest;
    std::int64_t frames = 0;
};

NaiveOrder naiveSpectrum (const std::vector<float>& left, const std::vector<float>& right, int order, const std::vector<int>& bins)
{
    const auto n = 1 << order;
    const auto length = (int) left.size();
    const auto scale = std::pow (2.0 / (n / 2), 2.0);
    std::vector<double> window ((size_t) n);
    std::vector<std::complex<double>> twiddle ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        window[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * pi * i / n);
        twiddle[(size_t) i] = std::polar (1.0, -2.0 * pi * i / n);
    }

    NaiveOrder result;
    result.bins = bins;
    for (auto& v : result.mean)
        v.assign (bins.size(), 0.0);
    for (auto& v : result.highest)
        v.assign (bins.size(), 0.0);

    for (int start = 0; start + n <= length; start += n / 2)
    {
        ++result.frames;

        for (size_t b = 0; b < bins.size(); ++b)
        {
            std::complex<double> l, r;

            for (int i = 0; i < n; ++i)
            {
                const auto w = window[(size_t) i] * twiddle[(size_t) (((std::int64_t) i * bins[b]) % n)];
                l += (double) left[(size_t) (start + i)] * w;
                r += (double) right[(size_t) (start + i)] * w;
            }

            const double powers[] { std::norm (l) * scale, std::norm (r) * scale, std::norm ((l + r) * 0.5) * scale,
                                    std::norm ((l - r) * 0.5) * scale, 0.5 * (std::norm (l) + std::norm (r)) * scale };

            for (size_t s = 0; s < Spectrum::signalCount; ++s)
            {
                result.mean[s][b] += powers[s];
                result.highest[s][b] = std::max (result.highest[s][b], powers[s]);
            }
        }
    }

    for (auto& v : result.mean)
        for (auto& x : v)
            x /= (double) result.frames;

    return result;
}

Spectrum measureInBlocks (const std::vector<float>& left, const std::vector<float>& right, int blockSize)
{
    files::SpectrumMeter meter (48000.0);
    const auto length = (int) left.size();

    for (int at = 0; at < length; at += blockSize)
        meter.process (left.data() + at, right.data() + at, std::min (blockSize, length - at));

    return meter.result();
}

// Stretches of every kind of frame the meter tells apart (the channels related in general,
// one silent, both the same, opposite), so that each of its paths meets the reference; the
// audio is long enough that frames of every order wrap around its ring.
TEST (LongTermSpectrum, MatchesANaiveTransformOfEveryFrameInAnyBlockSize)
{
    constexpr int stretch = 12000, length = 5 * stretch;
    const auto a = uniformNoise (0.5, length, 1), b = uniformNoise (0.3, length, 2);
    std::vector<float> left ((size_t) length), right ((size_t) length);

    for (size_t i = 0; i < (size_t) length; ++i)
    {
        switch (i / stretch)
        {
            case 0:  left[i] = a[i]; right[i] = 0.6f * a[i] + b[i]; break;
            case 1:  left[i] = a[i]; right[i] = 0.0f; break;
            case 2:  left[i] = a[i]; right[i] = a[i]; break;
            case 3:  left[i] = a[i]; right[i] = -a[i]; break;
            default: left[i] = 0.0f; right[i] = b[i]; break;
        }
    }

    const auto whole = measureInBlocks (left, right, length);

    for (int order = Spectrum::minOrder; order <= Spectrum::maxOrder; ++order)
    {
        const auto half = 1 << (order - 1);
        std::vector<int> bins { 0, 1, 2, 3, half - 1, half };
        for (int k = 5; k < half - 1; k += half / 13)
            bins.push_back (k);

        const auto naive = naiveSpectrum (left, right, order, bins);
        const auto* measured = whole.forOrder (order);
        ASSERT_NE (measured, nullptr) << order;
        EXPECT_EQ (measured->frames, naive.frames) << order;

        for (size_t s = 0; s < Spectrum::signalCount; ++s)
        {
            ASSERT_EQ (measured->mean[s].size(), (size_t) half + 1);
            ASSERT_EQ (measured->highest[s].size(), (size_t) half + 1);

            for (size_t i = 0; i < bins.size(); ++i)
            {
                const auto k = (size_t) bins[i];
                // The float transform's rounding, against a bin's power of about 6 sigma^2 / N.
                const auto floor = 1e-5 * 6.0 * 0.25 / 3.0 / (1 << order);
                EXPECT_NEAR (measured->mean[s][k], naive.mean[s][i], 2e-4 * naive.mean[s][i] + floor)
                    << "order " << order << " bin " << k << " " << signalNames[s];
                EXPECT_NEAR (measured->highest[s][k], naive.highest[s][i], 2e-4 * naive.highest[s][i] + floor)
                    << "order " << order << " bin " << k << " " << signalNames[s];
            }
        }
    }

    for (const auto blockSize : { 1, 1023, 1025, 16387 })
    {
        const auto blocks = measureInBlocks (left, right, blockSize);

        for (int order = Spectrum::minOrder; order <= Spectrum::maxOrder; ++order)
        {
            const auto& x = *blocks.forOrder (order);
            const auto& y = *whole.forOrder (order);
            EXPECT_EQ (x.frames, y.frames) << blockSize;
            EXPECT_TRUE (x.mean == y.mean && x.highest == y.highest) << "blocks of " << blockSize << ", order " << order;
        }
    }
}

// A sine centred on bin k of a periodic Hann frame reads A^2 at k, A^2 / 4 at k +- 1 (the
// window's transform there is half its sum) and nothing from k + 2 on, in every frame.
TEST (LongTermSpectrum, OnBinSinesReadTheirClosedFormsAtEveryOrderAndRate)
{
    struct Case { int rate; int bin11; };  // the bin at order 11; 2^(order - 11) times it above
    const Case cases[] { { 44100, 46 }, { 96000, 21 } };
    constexpr double a = 0.5, b = 0.2;

    for (const auto& c : cases)
    {
        const auto hz = c.bin11 * (double) c.rate / 2048.0;
        const auto count = 2 * c.rate;
        const auto report = analyseSpectrum (wavFile ("spectrum-sine-" + std::to_string (c.rate) + ".wav",
                                                      { sine (hz, a, c.rate, count, 0.3), sine (hz, b, c.rate, count, 0.3) }, c.rate));
        EXPECT_EQ (report.spectrum.sampleRate, (double) c.rate);

        // Left a, right b in phase: mid (a + b) / 2, side (a - b) / 2.
        const double powers[] { a * a, b * b, std::pow ((a + b) / 2, 2.0), std::pow ((a - b) / 2, 2.0), (a * a + b * b) / 2 };

        for (int order = Spectrum::minOrder; order <= Spectrum::maxOrder; ++order)
        {
            const auto* o = report.spectrum.forOrder (order);
            ASSERT_NE (o, nullptr) << order;
            const auto k = (size_t) c.bin11 << (order - 11);

            for (const auto s : allSignals)
            {
                for (const auto* values : { &o->mean[s], &o->highest[s] })
                {
                    const auto where = std::to_string (c.rate) + " Hz, order " + std::to_string (order) + ", " + signalNames[s];
                    EXPECT_NEAR ((*values)[k], powers[s], 1e-4 * powers[s]) << where;
                    EXPECT_NEAR ((*values)[k - 1], powers[s] / 4, 1e-4 * powers[s]) << where;
                    EXPECT_NEAR ((*values)[k + 1], powers[s] / 4, 1e-4 * powers[s]) << where;
                    EXPECT_LT ((*values)[k + 2], 1e-9) << where;
                    EXPECT_LT ((*values)[k / 2], 1e-9) << where;
                }
            }
        }
    }
}

// White noise of variance v gives every bin the expected power v sum (w^2) (2 / sum w)^2, which
// for the periodic Hann (sum w = N / 2, sum w^2 = 3N / 8) is 6 v / N. Left and right are
// independent, so mid and side have variance (vL + vR) / 4 and the stereo mean (vL + vR) / 2.
TEST (LongTermSpectrum, WhiteNoiseReadsItsVarianceAtEveryOrderAndRate)
{
    constexpr double amplitudeL = 0.5, amplitudeR = 0.25;
    constexpr double vL = amplitudeL * amplitudeL / 3, vR = amplitudeR * amplitudeR / 3;
    const double variances[] { vL, vR, (vL + vR) / 4, (vL + vR) / 4, (vL + vR) / 2 };

    for (const auto rate : { 44100, 96000 })
    {
        const auto count = 10 * rate;
        const auto report = analyseSpectrum (wavFile ("spectrum-noise-" + std::to_string (rate) + ".wav",
                                                      { uniformNoise (amplitudeL, count, 11), uniformNoise (amplitudeR, count, 12) }, rate));

        for (int order = Spectrum::minOrder; order <= Spectrum::maxOrder; ++order)
        {
            const auto* o = report.spectrum.forOrder (order);
            ASSERT_NE (o, nullptr) << order;
            const auto n = 1 << order;
            const auto frames = (double) ((count - n) / (n / 2) + 1);
            ASSERT_EQ ((double) o->frames, frames);

            // A bin's power in one frame is exponential (its deviation is its mean); 50 %
            // overlap correlates neighbouring frames (rho^2 = 1/9 for Hann) and neighbouring
            // bins (4/9), so a bin's mean over F frames deviates by about 1.1 / sqrt (F) and
            // the mean of B bins by about 1.6 / sqrt (F B). Bins 0, 1 and the last two, where
            // a real signal's two half-spectra meet, are left out.
            const auto firstBin = 2, lastBin = n / 2 - 2;
            const auto binCount = (double) (lastBin - firstBin);
            const auto perBin = 6.0 * 1.1 / std::sqrt (frames);
            const auto overall = 5.0 * 1.6 / std::sqrt (frames * binCount);

            for (const auto s : allSignals)
            {
                const auto expected = 6.0 * variances[s] / n;
                auto sum = 0.0;
                auto outliers = 0;

                for (int k = firstBin; k < lastBin; ++k)
                {
                    const auto ratio = o->mean[s][(size_t) k] / expected;
                    sum += ratio;
                    outliers += std::abs (ratio - 1.0) > perBin ? 1 : 0;
                }

                EXPECT_NEAR (sum / binCount, 1.0, overall) << rate << " Hz, order " << order << ", " << signalNames[s];
                EXPECT_EQ (outliers, 0) << rate << " Hz, order " << order << ", " << signalNames[s];
            }
        }
    }
}

// A one-channel file is both channels: exactly the spectrum of a stereo file of two copies,
// with no side at all. Opposite channels have no mid at all.
TEST (LongTermSpectrum, MonoAndOppositeChannelsGiveExactZeros)
{
    constexpr int rate = 48000;
    auto signal = uniformNoise (0.3, rate, 5);
    const auto tone = sine (1000.0, 0.5, rate, rate);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] += tone[i];

    auto inverted = signal;
    for (auto& x : inverted)
        x = -x;

    const auto mono = analyseSpectrum (wavFile ("spectrum-mono.wav", { signal }, rate)).spectrum;
    const auto copies = analyseSpectrum (wavFile ("spectrum-copies.wav", { signal, signal }, rate)).spectrum;
    const auto opposite = analyseSpectrum (wavFile ("spectrum-opposite.wav", { signal, inverted }, rate)).spectrum;

    for (int order = Spectrum::minOrder; order <= Spectrum::maxOrder; ++order)
    {
        const auto* m = mono.forOrder (order);
        const auto* c = copies.forOrder (order);
        const auto* o = opposite.forOrder (order);
        ASSERT_TRUE (m != nullptr && c != nullptr && o != nullptr) << order;
        EXPECT_TRUE (m->mean == c->mean && m->highest == c->highest) << order;

        for (const auto* values : { &m->mean, &m->highest })
        {
            const auto& v = *values;
            EXPECT_GT (*std::max_element (v[Spectrum::left].begin(), v[Spectrum::left].end()), 0.1f) << order;
            EXPECT_TRUE (v[Spectrum::right] == v[Spectrum::left]) << order;
            EXPECT_TRUE (v[Spectrum::mid] == v[Spectrum::left]) << order;
            EXPECT_TRUE (v[Spectrum::stereoMean] == v[Spectrum::left]) << order;
            EXPECT_TRUE (v[Spectrum::side] == std::vector<float> (v[Spectrum::left].size(), 0.0f)) << order;
        }

        for (const auto* values : { &o->mean, &o->highest })
        {
            const auto& v = *values;
            EXPECT_TRUE (v[Spectrum::side] == v[Spectrum::left]) << order;
            EXPECT_TRUE (v[Spectrum::right] == v[Spectrum::left]) << order;
            EXPECT_TRUE (v[Spectrum::mid] == std::vector<float> (v[Spectrum::left].size(), 0.0f)) << order;
        }

        // Left of the opposite file is the mono file's left, measured the same way.
        for (size_t k = 0; k < m->mean[Spectrum::left].size(); ++k)
            ASSERT_NEAR (o->mean[Spectrum::left][k], m->mean[Spectrum::left][k], 1e-5 * m->mean[Spectrum::left][k] + 1e-12) << order;
    }
}

// A tone in the left channel alone, later in the right alone: each channel's highest is the
// tone's, the stereo mean's highest is half of it (the mean of two highests would be all of
// it), and mid and side each hold a quarter.
TEST (LongTermSpectrum, StereoMeanHighestIsTheHighestOfTheMeanNotTheMeanOfTheHighests)
{
    constexpr int rate = 48000, bin11 = 40;
    const auto hz = bin11 * (double) rate / 2048.0;
    std::vector<float> left ((size_t) 5 * rate, 0.0f), right = left;
    const auto burst = sine (hz, 1.0, rate, 2 * rate);
    std::copy (burst.begin(), burst.end(), left.begin() + rate / 4);
    std::copy (burst.begin(), burst.end(), right.begin() + 5 * rate / 2);

    const auto spectrum = analyseSpectrum (wavFile ("spectrum-bursts.wav", { left, right }, rate)).spectrum;
    const double highest[] { 1.0, 1.0, 0.25, 0.25, 0.5 };

    for (int order = Spectrum::minOrder; order <= Spectrum::maxOrder; ++order)
    {
        const auto* o = spectrum.forOrder (order);
        ASSERT_NE (o, nullptr) << order;
        const auto k = (size_t) bin11 << (order - 11);

        for (const auto s : allSignals)
            EXPECT_NEAR (o->highest[s][k], highest[s], 1e-4) << "order " << order << ", " << signalNames[s];
    }
}

// Samples near the top of the float range (a float file may hold them): every power stays a
// finite number, none overflows to infinity or turns into NaN.
TEST (LongTermSpectrum, AbsurdSampleValuesKeepEveryPowerFinite)
{
    constexpr int rate = 48000;
    const auto path = wavFile ("spectrum-absurd.wav", { sine (1000.0, 3.0e38, rate, rate), uniformNoise (3.0e38, rate, 8) }, rate);
    const auto spectrum = analyseSpectrum (path).spectrum;

    for (int order = Spectrum::minOrder; order <= Spectrum::maxOrder; ++order)
    {
        const auto* o = spectrum.forOrder (order);
        ASSERT_NE (o, nullptr) << order;

        for (const auto s : allSignals)
            for (const auto* values : { &o->mean[s], &o->highest[s] })
                EXPECT_TRUE (std::all_of (values->begin(), values->end(), [] (float p) { return std::isfinite (p); }))
                    << "order " << order << ", " << signalNames[s];
    }
}

// Frames of N samples start every N / 2 samples from the first, and only whole frames count:
// an order with none is absent, and so is every order when the spectrum was not asked for.
TEST (LongTermSpectrum, EachLengthHoldsTheWholeFramesItHas)
{
    constexpr int rate = 44100;

    for (const auto length : { 2047, 2048, 3071, 3072, 5000, 40000 })
    {
        const auto path = wavFile ("spectrum-length-" + std::to_string (length) + ".wav",
                                   { uniformNoise (0.5, length, 3), uniformNoise (0.5, length, 4) }, rate);
        const auto spectrum = analyseSpectrum (path).spectrum;

        for (int order = Spectrum::minOrder; order <= Spectrum::maxOrder; ++order)
        {
            const auto n = 1 << order;
            const auto frames = length >= n ? (length - n) / (n / 2) + 1 : 0;
            const auto* o = spectrum.forOrder (order);

            if (frames == 0)
            {
                EXPECT_EQ (o, nullptr) << length << " samples, order " << order;
                continue;
            }

            ASSERT_NE (o, nullptr) << length << " samples, order " << order;
            EXPECT_EQ (o->frames, frames) << length << " samples, order " << order;
            for (const auto s : allSignals)
                EXPECT_TRUE (o->mean[s].size() == (size_t) n / 2 + 1 && o->highest[s].size() == (size_t) n / 2 + 1);
        }

        EXPECT_EQ (spectrum.forOrder (Spectrum::minOrder - 1), nullptr);
        EXPECT_EQ (spectrum.forOrder (Spectrum::maxOrder + 1), nullptr);

        if (length == 40000)
        {
            const auto plain = files::analyseFile (path, files::AnalysisOptions {});
            for (int order = Spectrum::minOrder; order <= Spectrum::maxOrder; ++order)
                EXPECT_EQ (plain.spectrum.forOrder (order), nullptr) << order;
        }
    }
}

} // namespace
