#include "analysis/Spectrum.h"

#include "files/FileAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>

#if JUCE_DSP_USE_STATIC_FFTW
 #include "analysis/FftwPlanner.h"
 #include <fftw3.h>
#endif

namespace vt
{

#if JUCE_DSP_USE_STATIC_FFTW
// FFTW on buffers of its own allocation: aligned, so its SIMD code runs, which JUCE's
// wrapper (planned for unaligned data) cannot use; at 32768 points one such complex transform
// costs less than two of JUCE's real ones. Plans are estimated, never measured, so building
// one takes no longer than building a juce::dsp::FFT.
struct Spectrum::Transform
{
    explicit Transform (int order)
        : size (1 << order),
          in (reinterpret_cast<Complex*> (fftwf_alloc_complex ((size_t) size))),
          out (reinterpret_cast<Complex*> (fftwf_alloc_complex ((size_t) size)))
    {
        std::fill (in, in + size, Complex (0.0f, 0.0f));
        std::fill (out, out + size, Complex (0.0f, 0.0f));
        const std::lock_guard<std::mutex> lock (plannerLock());
        plan = fftwf_plan_dft_1d (size, reinterpret_cast<fftwf_complex*> (in), reinterpret_cast<fftwf_complex*> (out),
                                  FFTW_FORWARD, FFTW_ESTIMATE);
    }

    ~Transform()
    {
        {
            const std::lock_guard<std::mutex> lock (plannerLock());
            fftwf_destroy_plan (plan);
        }
        fftwf_free (in);
        fftwf_free (out);
    }

    void perform() noexcept { fftwf_execute (plan); }

    // FFTW's planner is not thread-safe: the file analysis plans on its own thread.
    static std::mutex& plannerLock() { return fftwPlannerLock(); }

    const int size;
    Complex* const in;
    Complex* const out;
    fftwf_plan plan = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Transform)
};
#else
// JUCE's own engine when FFTW is not linked.
struct Spectrum::Transform
{
    explicit Transform (int order)
        : size (1 << order), fft (order), input ((size_t) size, Complex (0.0f, 0.0f)), output ((size_t) size),
          in (input.data()), out (output.data())
    {
    }

    void perform() noexcept { fft.perform (in, out, false); }

    const int size;
    juce::dsp::FFT fft;
    std::vector<Complex> input, output;
    Complex* const in;
    Complex* const out;

    JUCE_DECLARE_NON_COPYABLE (Transform)
};
#endif

Spectrum::Spectrum() = default;
Spectrum::~Spectrum() = default;

namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    // Bands louder than +300 dB only arise from absurd (or overflowing) input; capping each
    // bin keeps the running sums and the float averages finite, so one such frame cannot pin
    // the curve at +inf or NaN.
    constexpr double maxBandPower = 1e30;

    // A NaN or infinite input sample is analysed as silence rather than poisoning the frame.
    // (Written as a comparison, which vectorises; NaN compares false.)
    inline float finiteOrSilence (float x) noexcept
    {
        return std::abs (x) <= std::numeric_limits<float>::max() ? x : 0.0f;
    }

    inline double capped (double power) noexcept
    {
        return power <= maxBandPower ? power : maxBandPower; // NaN caps too
    }


    void reset (Spectrum::Curve& curve, size_t points)
    {
        curve.levels.assign (points, Spectrum::floorDb);
        curve.averages.assign (points, -1.0f);
        curve.peaks.assign (points, Spectrum::floorDb);
    }

    // Moves a curve onto a grid of another size over the same log-frequency axis. Values are
    // interpolated between the two nearest old points, which redraws the same lines; each new
    // peak also keeps the highest old peak within half a new spacing of it, so a held maximum
    // keeps its height at the nearest new point whether the grid grows or shrinks. An average
    // without a value yet stays without one.
    void resample (Spectrum::Curve& curve, size_t points)
    {
        const auto oldPoints = curve.levels.size();

        if (oldPoints < 2 || points < 2)
        {
            reset (curve, points);
            return;
        }

        const Spectrum::Curve old = curve;
        curve.levels.resize (points);
        curve.averages.resize (points);
        curve.peaks.resize (points);

        const auto step = static_cast<double> (oldPoints - 1) / static_cast<double> (points - 1);
        const auto lastOld = static_cast<double> (oldPoints - 1);

        for (size_t k = 0; k < points; ++k)
        {
            const auto q = std::min (static_cast<double> (k) * step, lastOld);
            const auto i0 = std::min (static_cast<size_t> (q), oldPoints - 2);
            const auto t = static_cast<float> (q - static_cast<double> (i0));
            const auto lerp = [&] (const std::vector<float>& v)
            {
                // Exact at both ends and between equal values, so a floor stays the floor.
                return v[i0] == v[i0 + 1] ? v[i0] : (1.0f - t) * v[i0] + t * v[i0 + 1];
            };

            curve.levels[k] = lerp (old.levels);
            curve.averages[k] = old.averages[i0] < 0.0f || old.averages[i0 + 1] < 0.0f ? -1.0f : lerp (old.averages);

            auto peak = lerp (old.peaks);
            const auto from = std::max (0.0, std::ceil (q - step * 0.5));
            const auto to = std::min (lastOld, std::floor (q + step * 0.5));

            for (auto i = from; i <= to; i += 1.0)
                peak = std::max (peak, old.peaks[static_cast<size_t> (i)]);

            curve.peaks[k] = peak;
        }
    }
}

bool Spectrum::BandKey::operator== (const BandKey& other) const noexcept
{
    return order == other.order && points == other.points && sampleRate == other.sampleRate
        && minHz == other.minHz && maxHz == other.maxHz && smoothing == other.smoothing
        && slope == other.slope;
}

void Spectrum::ensure (const View& view, int pointCount)
{
    const auto newOrder = std::clamp (view.order, minOrder, maxOrder);

    if (newOrder != order || transform == nullptr)
        rebuild (newOrder);

    const auto points = (size_t) std::max (pointCount, 0);

    for (auto& curve : curves)
        if (curve.levels.size() != points)
            resample (curve, points);
}

void Spectrum::rebuild (int newOrder)
{
    order = newOrder;
    transform.reset();
    transform = std::make_unique<Transform> (order);

    const auto size = (size_t) 1 << order;
    window.resize (size);
    windowSum = 0.0;

    for (size_t i = 0; i < size; ++i)
    {
        // Periodic Hann (denominator N): it tiles exactly, and its sum is exactly N / 2.
        window[i] = 0.5f - 0.5f * std::cos (static_cast<float> (twoPi * static_cast<double> (i) / static_cast<double> (size)));
        windowSum += window[i];
    }

    for (auto& power : binPower)
        power.assign (size / 2 + 1, 0.0);

    for (auto& sums : prefix)
        sums.assign (size / 2 + 2, 0.0);

    for (auto& curve : curves)
        std::fill (curve.averages.begin(), curve.averages.end(), -1.0f);
}

void Spectrum::updateBands (const View& view, int points)
{
    bandKey = { order, points, view.sampleRate, view.minHz, view.maxHz, view.smoothing, view.slope };
    bands.resize ((size_t) points);
    bandsUseMean = false;

    const auto last = static_cast<double> (points - 1);
    const auto binHz = view.sampleRate / (1 << order);
    const auto nyquistBin = (1 << order) / 2;
    const auto top = static_cast<double> (nyquistBin);
    const auto minHz = static_cast<double> (view.minHz);
    const auto ratio = static_cast<double> (view.maxHz) / minHz;
    const auto smoothed = view.smoothing > 0.0f;
    const auto halfWidth = smoothed ? std::pow (2.0, static_cast<double> (view.smoothing) / 2.0) : 1.0;

    for (int k = 0; k < points; ++k)
    {
        auto& band = bands[(size_t) k];
        const auto centreHz = minHz * std::pow (ratio, k / last);
        auto loHz = minHz * std::pow (ratio, (k - 0.5) / last);
        auto hiHz = minHz * std::pow (ratio, (k + 0.5) / last);

        if (smoothed)
        {
            loHz = std::min (loHz, centreHz / halfWidth);
            hiHz = std::max (hiHz, centreHz * halfWidth);
        }

        band = {};
        band.tiltDb = static_cast<float> (std::log2 (centreHz / 1000.0)) * view.slope;

        if (! (binHz > 0.0) || ! std::isfinite (centreHz))
            continue; // no usable rate: the band stays empty (silence)

        const auto binLo = loHz / binHz;
        const auto binHi = hiHz / binHz;

        // Narrower than a bin: interpolate between the two nearest bins, so that fine
        // low-frequency points do not repeat one bin in steps.
        if (binHi - binLo < 1.0)
        {
            const auto q = std::clamp (centreHz / binHz, 0.0, top);
            band.kind = BandKind::interpolate;
            band.lo = static_cast<int> (q);
            band.hi = std::min (band.lo + 1, nyquistBin);
            band.t = q - band.lo;
            continue;
        }

        const auto firstBin = std::max (0.0, std::ceil (binLo));
        const auto lastBin = std::min (std::floor (binHi), top);

        if (firstBin > lastBin)
            continue;

        // Wider: the mean of the bins with smoothing on, else the strongest bin, so that a
        // narrow tone keeps its height where points are wide.
        band.kind = smoothed ? BandKind::mean : BandKind::strongest;
        band.lo = static_cast<int> (firstBin);
        band.hi = static_cast<int> (lastBin);
        bandsUseMean = bandsUseMean || smoothed;
    }
}

void Spectrum::compute (const View& view, int pointCount, float dt)
{
    ensure (view, std::max (pointCount, 2));

    const auto size = 1 << order;
    const auto points = (int) curves[0].levels.size();

    if (! (BandKey { order, points, view.sampleRate, view.minHz, view.maxHz, view.smoothing, view.slope } == bandKey))
        updateBands (view, points);

    const auto stereo = view.mode == Mode::stereo;
    frameIsMidSide = view.mode == Mode::midSide;
    packFrame (frameIsMidSide, size);
    transform->perform();
    unpackPowers (stereo, size);

    const auto count = stereo ? 1 : 2;

    const auto a = view.speedMs > 0.0f ? std::exp (-1000.0f * dt / view.speedMs) : 0.0f;

    for (size_t j = 0; j < (size_t) count; ++j)
        updateCurve (curves[j], j, a);

    curveCount = count;
}

const float* Spectrum::frameTransform() const noexcept
{
    return transform != nullptr ? reinterpret_cast<const float*> (transform->out) : nullptr;
}

namespace
{
    // Which of A and B held a non-zero sample: the OR of their bits without the sign.
    struct Presence
    {
        std::uint32_t a = 0, b = 0;
    };

    inline std::uint32_t magnitudeBits (float x) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits & 0x7fffffffu;
    }

    // Windows count samples of each channel into A + iB. Integer accumulators and unaliased
    // pointers let the loop vectorise.
    template <bool midSide>
    Presence packRun (const float* __restrict left, const float* __restrict right, const float* __restrict window,
                      float* __restrict out, int count) noexcept
    {
        Presence presence;

        for (int i = 0; i < count; ++i)
        {
            const auto l = finiteOrSilence (left[i]);
            const auto r = finiteOrSilence (right[i]);
            const auto a = midSide ? (l + r) * 0.5f * window[i] : l * window[i];
            const auto b = midSide ? (l - r) * 0.5f * window[i] : r * window[i];
            out[2 * i] = a;
            out[2 * i + 1] = b;
            presence.a |= magnitudeBits (a);
            presence.b |= magnitudeBits (b);
        }

        return presence;
    }

    // Running sums s[k + 1] = p[0] + ... + p[k], taken four bins at a time so that the chain
    // of dependent additions is a quarter as long. Every sum is at least the one before it,
    // so differences of sums are never negative.
    void runningSums (const double* __restrict p, double* __restrict s, int bins) noexcept
    {
        auto total = 0.0;
        s[0] = 0.0;
        int k = 0;

        for (; k + 4 <= bins; k += 4)
        {
            const auto p01 = p[k] + p[k + 1];
            const auto p012 = p01 + p[k + 2];
            s[k + 1] = total + p[k];
            s[k + 2] = total + p01;
            s[k + 3] = total + p012;
            total += p01 + (p[k + 2] + p[k + 3]);
            s[k + 4] = total;
        }

        for (; k < bins; ++k)
            s[k + 1] = (total += p[k]);
    }
}

// Windows the newest N ring samples into one complex signal: A (left, or mid) as the real
// part and B (right, or side) as the imaginary part.
void Spectrum::packFrame (bool midSide, int size) noexcept
{
    auto* packed = reinterpret_cast<float*> (transform->in); // interleaved re, im
    Presence presence;

    // The frame is at most two runs of the ring: up to its end, then from its start.
    const auto start = (writeIndex - size) & ringMask;
    const auto firstRun = std::min (size, ringSize - start);

    const auto pack = [&] (int from, int count, int at)
    {
        const auto* l = ringL.data() + from;
        const auto* r = ringR.data() + from;
        const auto* w = window.data() + at;
        auto* out = packed + 2 * at;
        const auto p = midSide ? packRun<true> (l, r, w, out, count) : packRun<false> (l, r, w, out, count);
        presence.a |= p.a;
        presence.b |= p.b;
    };

    pack (start, firstRun, 0);
    if (firstRun < size)
        pack (0, size - firstRun, firstRun);

    signalA = presence.a != 0;
    signalB = presence.b != 0;
}

namespace
{
    // Power of bin k and of its mirror bin N - k of the transform x of A + iB, as doubles.
    struct BinPair
    {
        double ur, ui, vr, vi;
    };

    inline BinPair pairAt (const float* x, int k, int size) noexcept
    {
        const auto m = k == 0 ? 0 : size - k;
        return { x[2 * k], x[2 * k + 1], x[2 * m], x[2 * m + 1] };
    }
}

// With X the transform of A + iB and Y[k] = conj (X[N - k]), A's spectrum is (X + Y) / 2 and
// B's is (X - Y) / 2i. The power mean of the two needs no split: (|X|^2 + |Y|^2) / 4.
// Scaled so that a sine of amplitude 1 on a bin reads a power of 1 (0 dB).
void Spectrum::unpackPowers (bool stereoMean, int size) noexcept
{
    const auto scale = 2.0 / windowSum;
    const auto scaleSquared = scale * scale;
    const auto quarter = scaleSquared * 0.25;
    const auto* x = reinterpret_cast<const float*> (transform->out);
    auto* __restrict powerA = binPower[0].data();
    auto* __restrict powerB = binPower[1].data();
    const auto bins = (int) binPower[0].size();

    if (stereoMean)
    {
        for (int k = 0; k < bins; ++k)
        {
            const auto p = pairAt (x, k, size);
            powerA[k] = capped ((p.ur * p.ur + p.ui * p.ui + p.vr * p.vr + p.vi * p.vi) * quarter);
        }
    }
    else if (! signalA || ! signalB)
    {
        // A silent signal gives exactly zero power, as its own transform would; the split
        // would leave the other signal's rounding behind in it.
        auto* loud = signalA ? powerA : powerB;
        auto* silent = signalA ? powerB : powerA;

        for (int k = 0; k < bins; ++k)
        {
            const auto re = static_cast<double> (x[2 * k]), im = static_cast<double> (x[2 * k + 1]);
            loud[k] = capped ((re * re + im * im) * scaleSquared);
        }

        std::fill (silent, silent + bins, 0.0);
    }
    else
    {
        for (int k = 0; k < bins; ++k)
        {
            const auto p = pairAt (x, k, size);

            // X + Y and X - Y with Y = conj (X[N - k]).
            const auto sr = p.ur + p.vr, si = p.ui - p.vi;
            const auto dr = p.ur - p.vr, di = p.ui + p.vi;
            powerA[k] = capped ((sr * sr + si * si) * quarter);
            powerB[k] = capped ((dr * dr + di * di) * quarter);
        }
    }

    if (bandsUseMean)
        for (size_t j = 0; j < (stereoMean ? 1u : 2u); ++j)
            runningSums (binPower[j].data(), prefix[j].data(), bins);
}

// The band power of one display point from the bin powers p and their running sums.
inline double Spectrum::bandPower (const Band& band, const std::vector<double>& p, const std::vector<double>& sums) noexcept
{
    const auto lo = (size_t) band.lo;
    const auto hi = (size_t) band.hi;
    auto v = 0.0;

    switch (band.kind)
    {
        case BandKind::interpolate:
            v = (1.0 - band.t) * p[lo] + band.t * p[hi];
            break;

        case BandKind::mean:
            v = std::max (0.0, sums[hi + 1] - sums[lo]) / static_cast<double> (hi - lo + 1);
            break;

        case BandKind::strongest:
            for (auto i = lo; i <= hi; ++i)
                v = std::max (v, p[i]);
            break;

        case BandKind::empty:
            break;
    }

    return v;
}

void Spectrum::updateCurve (Curve& curve, size_t signal, float a) noexcept
{
    const auto& p = binPower[signal];
    const auto& sums = prefix[signal];
    const auto keep = static_cast<double> (1.0f - a);
    const auto points = curve.levels.size();
    const auto holdPeaks = contiguous >= (std::int64_t { 1 } << order);

    for (size_t k = 0; k < points; ++k)
    {
        const auto& band = bands[k];
        const auto v = bandPower (band, p, sums);

        auto& average = curve.averages[k];
        average = average < 0.0f ? static_cast<float> (v)
                                 : static_cast<float> (v * keep + static_cast<double> (average * a));

        curve.levels[k] = 10.0f * std::log10 (std::max (average, floorPower)) + band.tiltDb;

        if (holdPeaks)
            curve.peaks[k] = std::max (curve.peaks[k], curve.levels[k]);
    }
}

// Takes one signal's bin powers measured elsewhere, as unpackPowers takes the transform's.
void Spectrum::loadPowers (const std::vector<float>& powers, size_t signal) noexcept
{
    auto& p = binPower[signal];

    for (size_t k = 0; k < p.size(); ++k)
        p[k] = capped (std::max (0.0, static_cast<double> (powers[k])));

    if (bandsUseMean)
        runningSums (p.data(), prefix[signal].data(), (int) p.size());
}

void Spectrum::showLongTerm (const View& view, int pointCount, const files::LongTermSpectrum& longTerm)
{
    using LongTerm = files::LongTermSpectrum;

    const auto stereo = view.mode == Mode::stereo;
    const auto midSide = view.mode == Mode::midSide;
    const std::array<LongTerm::Signal, 2> signals { stereo ? LongTerm::stereoMean : midSide ? LongTerm::mid : LongTerm::left,
                                                    midSide ? LongTerm::side : LongTerm::right };
    const auto count = stereo ? 1 : 2;

    // An order can be shown when it has frames and every array it needs has one value per bin.
    const auto usable = [&] (int candidate) -> const LongTerm::Order*
    {
        const auto* data = longTerm.forOrder (candidate);

        if (data == nullptr)
            return nullptr;

        const auto bins = ((size_t) 1 << candidate) / 2 + 1;

        for (size_t j = 0; j < (size_t) count; ++j)
            if (data->mean[(size_t) signals[j]].size() != bins || data->highest[(size_t) signals[j]].size() != bins)
                return nullptr;

        return data;
    };

    auto chosen = std::clamp (view.order, std::max (minOrder, LongTerm::minOrder), std::min (maxOrder, LongTerm::maxOrder));
    const auto* data = usable (chosen);

    for (auto candidate = LongTerm::maxOrder; data == nullptr && candidate >= LongTerm::minOrder; --candidate)
        if ((data = usable (candidate)) != nullptr)
            chosen = candidate;

    // Not waiting for audio: the picture is the file's, whatever the rings hold.
    filled = ringSize;
    contiguous = ringSize;

    if (data == nullptr || ! (longTerm.sampleRate > 0.0) || ! std::isfinite (longTerm.sampleRate))
    {
        for (auto& curve : curves)
        {
            curve.levels.clear();
            curve.averages.clear();
            curve.peaks.clear();
        }

        curveCount = 0;
        return;
    }

    if (chosen != order || binPower[0].size() != ((size_t) 1 << chosen) / 2 + 1)
    {
        // The transform (if compute() built one) is of another order: ensure() builds it again.
        order = chosen;
        transform.reset();

        for (auto& power : binPower)
            power.assign (((size_t) 1 << order) / 2 + 1, 0.0);

        for (auto& sums : prefix)
            sums.assign (((size_t) 1 << order) / 2 + 2, 0.0);
    }

    const auto points = (size_t) std::max (pointCount, 2);

    for (auto& curve : curves)
    {
        curve.levels.resize (points);
        curve.averages.resize (points);
        curve.peaks.resize (points);
    }

    auto fileView = view;
    fileView.order = order;
    fileView.sampleRate = longTerm.sampleRate;

    if (! (BandKey { order, (int) points, fileView.sampleRate, fileView.minHz, fileView.maxHz, fileView.smoothing, fileView.slope } == bandKey))
        updateBands (fileView, (int) points);

    for (size_t j = 0; j < (size_t) count; ++j)
    {
        auto& curve = curves[j];
        const auto signal = (size_t) signals[j];

        loadPowers (data->mean[signal], j);

        for (size_t k = 0; k < points; ++k)
        {
            const auto v = static_cast<float> (bandPower (bands[k], binPower[j], prefix[j]));
            curve.averages[k] = v;
            curve.levels[k] = 10.0f * std::log10 (std::max (v, floorPower)) + bands[k].tiltDb;
        }

        loadPowers (data->highest[signal], j);

        for (size_t k = 0; k < points; ++k)
        {
            const auto v = static_cast<float> (bandPower (bands[k], binPower[j], prefix[j]));
            curve.peaks[k] = 10.0f * std::log10 (std::max (v, floorPower)) + bands[k].tiltDb;
        }
    }

    curveCount = count;
}

} // namespace vt
