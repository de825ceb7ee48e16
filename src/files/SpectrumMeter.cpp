#include "files/SpectrumMeter.h"

#include "analysis/FftwPlanner.h"
#include "files/ViewsMeter.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <type_traits>
#include <stdexcept>

namespace vt::files
{

namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    constexpr int signalCount = LongTermSpectrum::signalCount;

    // A NaN or infinite sample is analysed as silence (the file's report is refused for such
    // samples anyway), and one beyond +-1e18 (+360 dBFS) is held there: with the window scaled
    // as it is, no power can then exceed 4e36, and every power and sum stays in float range.
    inline float measurable (float x) noexcept
    {
        constexpr float limit = 1e18f;
        return std::abs (x) <= std::numeric_limits<float>::max() ? std::clamp (x, -limit, limit) : 0.0f;
    }

    inline std::uint32_t magnitudeBits (float x) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits & 0x7fffffffu;
    }

    // What one frame holds, found while packing it. Frames where one channel is silent, or
    // both are the same or opposite, take a path that needs no split of the transform: the
    // split would leave rounding behind where the exact answer is zero (the side of a mono
    // file, the mid of opposite channels).
    enum class Frame { silent, leftOnly, rightOnly, same, opposite, general };

    struct Presence
    {
        std::uint32_t left = 0, right = 0, sum = 0, difference = 0;

        Frame kind() const noexcept
        {
            if ((left | right) == 0)
                return Frame::silent;
            if (right == 0)
                return Frame::leftOnly;
            if (left == 0)
                return Frame::rightOnly;
            if (difference == 0)
                return Frame::same;
            if (sum == 0)
                return Frame::opposite;
            return Frame::general;
        }
    };

    // Windows count samples of both channels into left + i right.
    Presence packRun (const float* __restrict left, const float* __restrict right, const float* __restrict window,
                      float* __restrict out, int count) noexcept
    {
        Presence presence;

        for (int i = 0; i < count; ++i)
        {
            const auto l = left[i], r = right[i];
            out[2 * i] = l * window[i];
            out[2 * i + 1] = r * window[i];
            presence.left |= magnitudeBits (l);
            presence.right |= magnitudeBits (r);
            presence.sum |= magnitudeBits (l + r);
            presence.difference |= magnitudeBits (l - r);
        }

        return presence;
    }

    // Adds one frame's powers of bins 0 ... bins - 1 to the sums of left, right and mid and to
    // the highest of every signal. x holds the transform X of left + i right, y (for a general
    // frame) X[N - k] at k, both scaled already by the window. The powers are taken in float,
    // the transform's precision, so that
    // the loop runs on packed instructions; only left, right and mid are summed, as side and
    // the stereo mean follow from them, which saves memory traffic, the cost at large orders.
    template <Frame kind>
    void addPowers (const float* __restrict x, const float* __restrict y, int bins,
                    double* __restrict sumL, double* __restrict sumR, double* __restrict sumM,
                    float* __restrict topL, float* __restrict topR, float* __restrict topM,
                    float* __restrict topS, float* __restrict topMean) noexcept
    {
        for (int k = 0; k < bins; ++k)
        {
            const auto xr = x[2 * k], xi = x[2 * k + 1];
            float l, r, m, s;

            if constexpr (kind == Frame::general)
            {
                // With Y = conj (X[N - k]): L = (X + Y) / 2 and R = (X - Y) / 2i; mid and side
                // are their half sum and half difference.
                const auto yr = y[2 * k], yi = -y[2 * k + 1];
                const auto lr = 0.5f * (xr + yr), li = 0.5f * (xi + yi);
                const auto rr = 0.5f * (xi - yi), ri = 0.5f * (yr - xr);
                const auto mr = 0.5f * (lr + rr), mi = 0.5f * (li + ri);
                const auto sr = 0.5f * (lr - rr), si = 0.5f * (li - ri);
                l = lr * lr + li * li;
                r = rr * rr + ri * ri;
                m = mr * mr + mi * mi;
                s = sr * sr + si * si;
            }
            else if constexpr (kind == Frame::leftOnly || kind == Frame::rightOnly)
            {
                // One channel alone is the whole transform (times i for the right one).
                const auto p = xr * xr + xi * xi;
                l = kind == Frame::leftOnly ? p : 0.0f;
                r = kind == Frame::leftOnly ? 0.0f : p;
                m = s = 0.25f * p;
            }
            else
            {
                // X = (1 +- i) L, so |L|^2 = |X|^2 / 2.
                const auto p = 0.5f * (xr * xr + xi * xi);
                l = r = p;
                m = kind == Frame::same ? p : 0.0f;
                s = kind == Frame::same ? 0.0f : p;
            }

            sumL[k] += (double) l;
            sumR[k] += (double) r;
            sumM[k] += (double) m;
            topL[k] = std::max (topL[k], l);
            topR[k] = std::max (topR[k], r);
            topM[k] = std::max (topM[k], m);
            topS[k] = std::max (topS[k], s);
            topMean[k] = std::max (topMean[k], 0.5f * (l + r));
        }
    }

    struct FftwFree
    {
        void operator() (void* p) const noexcept { fftwf_free (p); }
    };

    struct PlanFree
    {
        void operator() (fftwf_plan p) const noexcept
        {
            const std::lock_guard<std::mutex> lock (fftwPlannerLock());
            fftwf_destroy_plan (p);
        }
    };

    fftwf_complex* complexBuffer (int size)
    {
        return fftwf_alloc_complex ((size_t) size);
    }
}

struct SpectrumMeter::Order
{
    explicit Order (int fftOrder)
        : size (1 << fftOrder),
          bins (size / 2 + 1),
          inBuffer (complexBuffer (size)),
          outBuffer (complexBuffer (size)),
          in (inBuffer.get()),
          out (outBuffer.get()),
          window ((size_t) size)
    {
        if (in != nullptr && out != nullptr)
        {
            // Estimated, never measured: planning takes no time and leaves the buffers alone.
            const std::lock_guard<std::mutex> lock (fftwPlannerLock());
            plan.reset (fftwf_plan_dft_1d (size, in, out, FFTW_FORWARD, FFTW_ESTIMATE));
        }

        if (plan == nullptr)
            throw std::runtime_error ("cannot set up an FFT of " + std::to_string (size) + " points");

        // The live analyser's window and scale: periodic Hann, whose sum is N / 2, and
        // (2 / sum)^2 on the power, so that a sine of amplitude 1 centred on a bin reads 1. The
        // window carries 2 / sum itself: the transform comes out scaled, and no power of a
        // measurable sample leaves the float range on the way.
        auto windowSum = 0.0;

        for (size_t i = 0; i < window.size(); ++i)
        {
            window[i] = 0.5f - 0.5f * std::cos (static_cast<float> (twoPi * static_cast<double> (i) / size));
            windowSum += window[i];
        }

        for (auto& w : window)
            w = static_cast<float> (w * (2.0 / windowSum));

        for (auto& sum : sums)
            sum.assign ((size_t) bins, 0.0);

        for (auto& top : highest)
            top.assign ((size_t) bins, 0.0f);
    }

    Order (const Order&) = delete;
    Order& operator= (const Order&) = delete;

    // Adds one frame's powers, with the transform of left + i right in `out`.
    template <Frame kind>
    void accumulate() noexcept
    {
        auto* x = reinterpret_cast<float*> (out);  // interleaved re, im

        if constexpr (kind == Frame::general)
        {
            // The mirror bins, copied in reverse into the input buffer (free once transformed)
            // first: read backwards in the loop, they would keep it from vectorising.
            auto* y = reinterpret_cast<float*> (in);
            y[0] = x[0];
            y[1] = x[1];

            for (int k = 1; k < bins; ++k)
            {
                y[2 * k] = x[2 * (size - k)];
                y[2 * k + 1] = x[2 * (size - k) + 1];
            }

            addPowers<kind> (x, y, bins, sums[0].data(), sums[1].data(), sums[2].data(), highest[0].data(),
                             highest[1].data(), highest[2].data(), highest[3].data(), highest[4].data());
        }
        else
        {
            addPowers<kind> (x, x, bins, sums[0].data(), sums[1].data(), sums[2].data(), highest[0].data(),
                             highest[1].data(), highest[2].data(), highest[3].data(), highest[4].data());
        }
    }

    // The sums of every signal for bin k: side and the stereo mean from left, right and mid,
    // since |M|^2 + |S|^2 = (|L|^2 + |R|^2) / 2 for M = (L + R) / 2, S = (L - R) / 2.
    std::array<double, signalCount> sumsOf (size_t k) const noexcept
    {
        const auto mean = 0.5 * (sums[0][k] + sums[1][k]);
        return { sums[0][k], sums[1][k], sums[2][k], std::max (0.0, mean - sums[2][k]), mean };
    }

    const int size, bins;
    const std::unique_ptr<fftwf_complex, FftwFree> inBuffer, outBuffer;  // aligned for FFTW's SIMD
    fftwf_complex* const in;
    fftwf_complex* const out;
    std::unique_ptr<std::remove_pointer_t<fftwf_plan>, PlanFree> plan;
    std::vector<float> window;
    std::int64_t frames = 0;
    std::array<std::vector<double>, 3> sums;             // left, right, mid, per bin
    std::array<std::vector<float>, signalCount> highest;  // per signal, per bin
};

SpectrumMeter::SpectrumMeter (double sampleRate, ViewsMeter* viewsMeter)
    : rate (sampleRate), views (viewsMeter), ringL ((size_t) ringSize, 0.0f), ringR ((size_t) ringSize, 0.0f)
{
    for (int o = 0; o < LongTermSpectrum::orderCount; ++o)
        orders[(size_t) o] = std::make_unique<Order> (LongTermSpectrum::minOrder + o);
}

SpectrumMeter::~SpectrumMeter() = default;

void SpectrumMeter::process (const float* left, const float* right, int n) noexcept
{
    // Every order's hop is a multiple of the smallest, so frames can only end where the count
    // reaches a multiple of it: the input is copied up to each such point, then the orders
    // whose frame ends there are analysed.
    for (int done = 0; done < n;)
    {
        const auto at = (int) (count & ringMask);
        const auto take = std::min (n - done, smallestHop - (at & (smallestHop - 1)));

        for (int i = 0; i < take; ++i)
        {
            ringL[(size_t) (at + i)] = measurable (left[done + i]);
            ringR[(size_t) (at + i)] = measurable (right[done + i]);
        }

        done += take;
        count += take;

        if ((count & (smallestHop - 1)) != 0)
            continue;

        for (auto& order : orders)
            if (count >= order->size && (count & (order->size / 2 - 1)) == 0)
                analyseFrame (*order);
    }
}

void SpectrumMeter::analyseFrame (Order& order) noexcept
{
    // The frame is the newest `size` samples: at most two runs of the ring.
    const auto size = order.size;
    const auto start = (int) ((count - size) & ringMask);
    const auto firstRun = std::min (size, ringSize - start);
    auto* packed = reinterpret_cast<float*> (order.in);  // interleaved re, im

    Presence presence;
    const auto pack = [&] (int from, int length, int to)
    {
        const auto p = packRun (ringL.data() + from, ringR.data() + from, order.window.data() + to, packed + 2 * to, length);
        presence.left |= p.left;
        presence.right |= p.right;
        presence.sum |= p.sum;
        presence.difference |= p.difference;
    };

    pack (start, firstRun, 0);
    if (firstRun < size)
        pack (0, size - firstRun, firstRun);

    ++order.frames;
    const auto kind = presence.kind();

    const auto forViews = views != nullptr && size == 1 << FileViews::spectrogramOrder;

    if (kind == Frame::silent)
    {
        if (forViews)
            views->addFrame (count - size, nullptr);

        return;  // adds nothing to any sum, and no power beats a highest of 0
    }

    fftwf_execute (order.plan.get());

    if (forViews)
        views->addFrame (count - size, reinterpret_cast<const float*> (order.out));

    switch (kind)
    {
        case Frame::leftOnly:  order.accumulate<Frame::leftOnly>(); break;
        case Frame::rightOnly: order.accumulate<Frame::rightOnly>(); break;
        case Frame::same:      order.accumulate<Frame::same>(); break;
        case Frame::opposite:  order.accumulate<Frame::opposite>(); break;
        case Frame::general:   order.accumulate<Frame::general>(); break;
        case Frame::silent:    break;
    }
}

LongTermSpectrum SpectrumMeter::result() const
{
    LongTermSpectrum spectrum;
    spectrum.sampleRate = rate;

    for (size_t o = 0; o < orders.size(); ++o)
    {
        const auto& order = *orders[o];
        auto& out = spectrum.orders[o];
        out.frames = order.frames;

        if (order.frames == 0)
            continue;

        const auto bins = (size_t) order.bins;
        const auto frames = (double) order.frames;

        for (size_t s = 0; s < (size_t) signalCount; ++s)
        {
            out.mean[s].resize (bins);
            out.highest[s] = order.highest[s];
        }

        for (size_t k = 0; k < bins; ++k)
        {
            const auto sums = order.sumsOf (k);

            for (size_t s = 0; s < (size_t) signalCount; ++s)
                out.mean[s][k] = (float) (sums[s] / frames);
        }
    }

    return spectrum;
}

} // namespace vt::files
