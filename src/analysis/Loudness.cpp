#include "analysis/Loudness.h"

#include "analysis/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>

namespace vt
{

namespace
{
    // The BS.1770 pre-filter, given by its analogue design parameters so that it can be built
    // for any sample rate (the standard tabulates it for 48 kHz only).
    constexpr double shelfPiF0 = 5284.078578647628;   // pi * 1681.974450955533 Hz
    constexpr double shelfQ = 0.7071752369554196;
    constexpr double shelfVh = 1.5848647011308556;    // +3.999843853973347 dB
    constexpr double shelfVb = 1.2587209302325617;    // Vh ^ 0.4996667741545416
    constexpr double highPassPiF0 = 119.8061151453059; // pi * 38.13547087602444 Hz
    constexpr double highPassQ = 0.5003270373238773;

    constexpr double loudnessOffsetDb = -0.691;
    constexpr double absoluteGateLufs = -70.0;

    Loudness::Biquad designShelf (double sampleRate)
    {
        const auto k = std::tan (shelfPiF0 / sampleRate);
        const auto kq = k / shelfQ;
        const auto a0 = 1.0 + kq + k * k;

        Loudness::Biquad s;
        s.b0 = (shelfVh + shelfVb * kq + k * k) / a0;
        s.b1 = 2.0 * (k * k - shelfVh) / a0;
        s.b2 = (shelfVh - shelfVb * kq + k * k) / a0;
        s.a1 = 2.0 * (k * k - 1.0) / a0;
        s.a2 = (1.0 - kq + k * k) / a0;
        return s;
    }

    Loudness::Biquad designHighPass (double sampleRate)
    {
        const auto k = std::tan (highPassPiF0 / sampleRate);
        const auto kq = k / highPassQ;
        const auto a0 = 1.0 + kq + k * k;

        // The numerator is deliberately left unnormalised (1, -2, 1), as in the standard's
        // table; the resulting gain error is part of the definition of LUFS.
        Loudness::Biquad s;
        s.b0 = 1.0;
        s.b1 = -2.0;
        s.b2 = 1.0;
        s.a1 = 2.0 * (k * k - 1.0) / a0;
        s.a2 = (1.0 - kq + k * k) / a0;
        return s;
    }

    // A NaN or infinite sample would leave the filter state non-finite for good; it is
    // measured as silence instead (the audio itself passes untouched elsewhere).
    inline double finiteOrSilence (float x) noexcept
    {
        return std::isfinite (x) ? static_cast<double> (x) : 0.0;
    }

    inline double toLufs (double meanSquare) noexcept
    {
        return meanSquare > 0.0 ? 10.0 * std::log10 (meanSquare) + loudnessOffsetDb
                                : -std::numeric_limits<double>::infinity();
    }
}

Loudness::Loudness()
    : usesWideVectors (cpu::has (cpu::Feature::avx2))
{
}

void Loudness::prepare (double sampleRate)
{
    const auto hop = std::lround (0.1 * sampleRate);
    const auto shelf = designShelf (sampleRate);
    const auto highPass = designHighPass (sampleRate);

    // Waits at most for the one block in progress; the audio thread itself never waits.
    while (busy.exchange (true, std::memory_order_acquire))
        std::this_thread::yield();

    hopSize = hop < 2 ? 1 : static_cast<int> (hop);
    const auto sub = std::lround (0.01 * sampleRate);
    subSize = sub < 2 ? 1 : static_cast<int> (sub);
    measuredRate = sampleRate;
    shelfL = shelfR = shelf;
    highPassL = highPassR = highPass;
    weightedShelf.fill (shelf);
    weightedHighPass.fill (highPass);
    clearMeasurement();
    // A request made while the audio was stopped is served by this clearing.
    resetsDone.store (resetsRequested.load (std::memory_order_acquire), std::memory_order_release);

    busy.store (false, std::memory_order_release);
}

void Loudness::process (const float* left, const float* right, int n) noexcept
{
    if (right != nullptr)
    {
        feed (n, [&] (int begin, int end)
        {
            if (usesWideVectors)
                processStereoWide (left, right, begin, end);
            else
                processStereo (left, right, begin, end);
        });
    }
    else
    {
        // A mono input counts as the same signal on both channels, for balance and mono loss.
        feed (n, [&] (int begin, int end)
        {
            for (int j = begin; j < end; ++j)
            {
                const auto yl = highPassL.process (shelfL.process (finiteOrSilence (left[j])));
                const auto e = yl * yl;
                hopStereo.left += e;
                hopStereo.right += e;
                hopStereo.product += e;
                hopEnergy += e;
                subEnergy += e;
            }
        });
    }
}

namespace
{
    // Two doubles side by side as the compilers' vector type: the left and right channel's
    // values of one sample, so that both channels' sections run as one (SSE2 on every x86-64).
    using Pair = double __attribute__ ((vector_size (2 * sizeof (double))));
    using PairBits = std::int64_t __attribute__ ((vector_size (2 * sizeof (double))));

    // finiteOrSilence on both lanes, without a branch.
    inline Pair finiteOrSilence (Pair x) noexcept
    {
        const auto magnitude = (Pair) ((PairBits) x & (PairBits) { 0x7fffffffffffffff, 0x7fffffffffffffff });
        constexpr auto largest = std::numeric_limits<double>::max();
        return (Pair) ((PairBits) x & (PairBits) (magnitude <= Pair { largest, largest }));
    }

    // One section of each channel as a pair; the update is Biquad::step's, lane by lane, so
    // each channel reads exactly as it would through Biquad::process.
    struct PairSection
    {
        Pair b0, beta1, beta2, a1, a2, z1, z2;

        PairSection (const Loudness::Biquad& l, const Loudness::Biquad& r) noexcept
            : b0 { l.b0, r.b0 }, beta1 { l.b1 - l.a1 * l.b0, r.b1 - r.a1 * r.b0 },
              beta2 { l.b2 - l.a2 * l.b0, r.b2 - r.a2 * r.b0 }, a1 { l.a1, r.a1 }, a2 { l.a2, r.a2 },
              z1 { l.z1, r.z1 }, z2 { l.z2, r.z2 }
        {
        }

        Pair process (Pair x) noexcept { return Loudness::Biquad::step (b0, beta1, beta2, a1, a2, x, z1, z2); }

        void storeState (Loudness::Biquad& l, Loudness::Biquad& r) const noexcept
        {
            l.z1 = z1[0];
            l.z2 = z2[0];
            r.z1 = z1[1];
            r.z2 = z2[1];
        }
    };

    // Whether samples begin..end are all finite: the exponent of a NaN or an infinity is all
    // ones. An integer reduction, which the compilers vectorise.
    bool allFinite (const float* x, int begin, int end) noexcept
    {
        std::uint32_t nonFinite = 0;

        for (int j = begin; j < end; ++j)
        {
            std::uint32_t bits;
            std::memcpy (&bits, x + j, sizeof bits);
            nonFinite |= (bits & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
        }

        return nonFinite == 0;
    }

    // The stereo K-weighting loop; `finite` says that every sample is finite already, which
    // spares the loop the check (its values are the same either way).
    template <bool finite>
    void kWeightStereo (PairSection& shelf, PairSection& highPass, const float* left, const float* right,
                        int begin, int end, Pair& channelEnergy, double& product) noexcept
    {
        for (int j = begin; j < end; ++j)
        {
            const Pair x { (double) left[j], (double) right[j] };
            const auto y = highPass.process (shelf.process (finite ? x : finiteOrSilence (x)));
            channelEnergy += y * y;
            product += y[0] * y[1];
        }
    }
}

// The stereo K-weighting of samples begin..end, both channels at once, into pendingStereo.
void Loudness::processStereo (const float* left, const float* right, int begin, int end) noexcept
{
    PairSection shelf (shelfL, shelfR), highPass (highPassL, highPassR);
    Pair channelEnergy { pendingStereo.left, pendingStereo.right };
    auto product = pendingStereo.product;

    if (allFinite (left, begin, end) && allFinite (right, begin, end))
        kWeightStereo<true> (shelf, highPass, left, right, begin, end, channelEnergy, product);
    else
        kWeightStereo<false> (shelf, highPass, left, right, begin, end, channelEnergy, product);

    shelf.storeState (shelfL, shelfR);
    highPass.storeState (highPassL, highPassR);
    pendingStereo = { channelEnergy[0], channelEnergy[1], product };
}

// The same code as processStereo(), with everything it calls inlined and built for AVX2, whose
// three-operand instructions spare the register copies that take about a third of the baseline
// build's instructions. Not for FMA as well: fused multiply-adds round differently, and this
// build would read differently from the baseline build and from the other paths.
#if VT_X86_VECTORS
__attribute__ ((target ("avx2"), flatten))
#endif
void Loudness::processStereoWide (const float* left, const float* right, int begin, int end) noexcept
{
    processStereo (left, right, begin, end);
}

void Loudness::foldPendingStereo() noexcept
{
    const auto power = pendingStereo.left + pendingStereo.right;
    hopStereo.left += pendingStereo.left;
    hopStereo.right += pendingStereo.right;
    hopStereo.product += pendingStereo.product;
    hopEnergy += power;
    subEnergy += power;
    pendingStereo = {};
}

void Loudness::processWeighted (const float* const* channels, const double* weights, int numChannels, int n) noexcept
{
    const auto count = std::clamp (numChannels, 0, maxChannels);

    feed (n, [&] (int begin, int end)
    {
        for (int j = begin; j < end; ++j)
        {
            double e = 0.0;

            for (int c = 0; c < count; ++c)
            {
                if (weights[c] == 0.0)
                    continue;

                const auto y = weightedHighPass[(size_t) c].process (weightedShelf[(size_t) c].process (finiteOrSilence (channels[c][j])));
                e += weights[c] * y * y;
            }

            hopEnergy += e;
            subEnergy += e;
        }
    });
}

// The block bookkeeping of both process() and processWeighted(): run (begin, end) K-filters
// samples begin..end, all inside one hop and one sub-hop, and adds their weighted power to
// hopEnergy and subEnergy, or (the stereo path) to pendingStereo, which is folded into them at
// each boundary.
template <typename Run>
void Loudness::feed (int n, Run&& run) noexcept
{
    if (n <= 0)
        return; // a pending reset waits for audio, like the readings it clears

    if (busy.exchange (true, std::memory_order_acquire))
        return; // prepare() is rebuilding the state; it clears this moment's measurement anyway

    const auto requested = resetsRequested.load (std::memory_order_acquire);

    if (requested != resetsDone.load (std::memory_order_relaxed))
    {
        clearMeasurement();
        resetsDone.store (requested, std::memory_order_release);
    }

    const auto isPaused = paused.load (std::memory_order_relaxed);

    if (isPaused)
    {
        hopTainted = subTainted = true;
    }
    else if (n > 0)
    {
        measuredSamples += n;
        measuredSeconds.store (static_cast<double> (measuredSamples) / measuredRate, std::memory_order_relaxed);
    }

    for (int i = 0; i < n;)
    {
        // Runs up to the next hop or sub-hop boundary keep the per-sample loop free of branches.
        const auto length = std::max (1, std::min ({ n - i, hopSize - hopCount, subSize - subCount }));
        run (i, i + length);

        i += length;
        hopCount += length;
        subCount += length;

        if (subCount >= subSize || hopCount >= hopSize)
            foldPendingStereo();

        // At or past the end: should a hop ever overrun, it still closes and metering goes on.
        if (subCount >= subSize)
            finishSubHop (isPaused);

        if (hopCount >= hopSize)
            finishHop (isPaused);
    }

    busy.store (false, std::memory_order_release);
}

void Loudness::requestReset() noexcept
{
    resetsRequested.fetch_add (1, std::memory_order_release);
}

bool Loudness::resetPending() const noexcept
{
    return resetsDone.load (std::memory_order_acquire) != resetsRequested.load (std::memory_order_acquire);
}

void Loudness::clearMeasurement() noexcept
{
    for (auto* s : { &shelfL, &shelfR, &highPassL, &highPassR })
        s->z1 = s->z2 = 0.0;

    for (auto& s : weightedShelf)
        s.z1 = s.z2 = 0.0;

    for (auto& s : weightedHighPass)
        s.z1 = s.z2 = 0.0;

    hopCount = 0;
    ringFill = 0;
    ringPos = 0;
    hopEnergy = 0.0;
    std::fill (std::begin (hopRing), std::end (hopRing), 0.0);
    hopStereo = {};
    pendingStereo = {};
    std::fill (std::begin (stereoRing), std::end (stereoRing), StereoEnergy {});
    balance.store (noValue);
    monoLoss.store (noValue);

    subCount = 0;
    subFill = 0;
    subPos = 0;
    subEnergy = 0.0;
    std::fill (std::begin (subRing), std::end (subRing), 0.0);
    maxMomentaryEnergy = 0.0;
    maxShortTermEnergy = 0.0;
    measuredSamples = 0;
    liveHops = liveSubHops = 0;
    hopTainted = subTainted = paused.load (std::memory_order_relaxed);

    for (auto& c : rangeCount)
        c.store (0, std::memory_order_relaxed);

    history.clear();
    maxMomentary.store (minusInfinity);
    maxShortTerm.store (minusInfinity);
    measuredSeconds.store (0.0);

    for (int k = 0; k < binCount; ++k)
    {
        histCount[k].store (0, std::memory_order_relaxed);
        histEnergy[k].store (0.0, std::memory_order_relaxed);
    }

    momentary.store (minusInfinity);
    shortTerm.store (minusInfinity);
}

void Loudness::finishSubHop (bool isPaused) noexcept
{
    subRing[subPos] = subEnergy / subSize;
    subPos = (subPos + 1) % subRingSize;
    subFill = std::min (subFill + 1, subRingSize);
    subEnergy = 0.0;
    subCount = 0;

    liveSubHops = subTainted ? 0 : std::min (liveSubHops + 1, subRingSize);
    subTainted = isPaused;

    if (subFill < subRingSize || liveSubHops < subRingSize)
        return;

    double sum = 0.0;
    for (auto sub : subRing)
        sum += sub;

    const auto m = sum / subRingSize;

    if (m > maxMomentaryEnergy)
    {
        maxMomentaryEnergy = m;
        maxMomentary.store (static_cast<float> (toLufs (m)));
    }
}

void Loudness::finishHop (bool isPaused) noexcept
{
    hopRing[ringPos] = hopEnergy / hopSize;
    stereoRing[ringPos] = { hopStereo.left / hopSize, hopStereo.right / hopSize, hopStereo.product / hopSize };
    hopStereo = {};
    ringPos = (ringPos + 1) % ringSize;
    ringFill = std::min (ringFill + 1, ringSize);
    hopEnergy = 0.0;
    hopCount = 0;

    liveHops = hopTainted ? 0 : std::min (liveHops + 1, ringSize);
    hopTainted = isPaused;

    auto momentaryLufs = -std::numeric_limits<double>::infinity();
    auto shortTermLufs = momentaryLufs;

    if (ringFill >= 4)
    {
        double recent = 0.0;
        for (int back = 1; back <= 4; ++back)
            recent += hopRing[(ringPos - back + ringSize) % ringSize];

        const auto m = recent * 0.25;
        momentaryLufs = toLufs (m);
        momentary.store (static_cast<float> (momentaryLufs));

        if (liveHops >= 4)
            addGatingBlock (m, momentaryLufs);
    }

    if (ringFill == ringSize)
    {
        double all = 0.0;
        for (auto hop : hopRing)
            all += hop;

        const auto st = all / ringSize;
        shortTermLufs = toLufs (st);
        shortTerm.store (static_cast<float> (shortTermLufs));
        publishStereo (st);

        if (liveHops >= ringSize)
        {
            addRangeValue (shortTermLufs);

            if (st > maxShortTermEnergy)
            {
                maxShortTermEnergy = st;
                maxShortTerm.store (static_cast<float> (shortTermLufs));
            }
        }
    }

    if (! isPaused)
        history.push (static_cast<float> (momentaryLufs), static_cast<float> (shortTermLufs));
}

void Loudness::publishStereo (double shortTermMeanSquare) noexcept
{
    if (! (toLufs (shortTermMeanSquare) > absoluteGateLufs))
    {
        balance.store (noValue);
        monoLoss.store (noValue);
        return;
    }

    StereoEnergy sum;
    for (const auto& hop : stereoRing)
    {
        sum.left += hop.left;
        sum.right += hop.right;
        sum.product += hop.product;
    }

    // Fed through processWeighted(), which keeps no per-channel powers: no stereo reading.
    const auto reading = stereoReading (sum.left, sum.right, sum.product);
    monoLoss.store (reading.monoLoss);
    balance.store (reading.balance);
}

Loudness::StereoReading Loudness::stereoReading (double left, double right, double product) noexcept
{
    // The fold-down m = (L + R) / 2 played on both channels has the power 2 m^2
    // = (L^2 + R^2 + 2 L R) / 2; the stereo power is L^2 + R^2.
    const auto stereoPower = left + right;

    if (! (stereoPower > 0.0))
        return {};

    const auto monoPower = std::max (0.0, (stereoPower + 2.0 * product) * 0.5);
    const auto loss = monoPower > 0.0 ? 10.0 * std::log10 (monoPower / stereoPower) : -std::numeric_limits<double>::infinity();

    // One silent channel puts the balance at the end of its range.
    const auto maxDb = static_cast<double> (maxBalanceDb);
    const auto db = right <= 0.0 ? maxDb : left <= 0.0 ? -maxDb : 10.0 * std::log10 (left / right);

    return { static_cast<float> (std::clamp (db, -maxDb, maxDb)),
             static_cast<float> (std::clamp (loss, static_cast<double> (minMonoLoss), 0.0)) };
}

std::array<Loudness::Biquad, 2> Loudness::kWeighting (double sampleRate) noexcept
{
    return { designShelf (sampleRate), designHighPass (sampleRate) };
}

void Loudness::addRangeValue (double loudness) noexcept
{
    if (! (loudness > absoluteGateLufs))
        return;

    const auto bin = std::floor ((loudness - absoluteGateLufs) * rangeBinsPerLu);
    const auto k = static_cast<int> (std::clamp (bin, 0.0, static_cast<double> (rangeBinCount - 1)));
    rangeCount[k].store (rangeCount[k].load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void Loudness::addGatingBlock (double meanSquare, double loudness) noexcept
{
    if (! (loudness > absoluteGateLufs))
        return;

    const auto bin = std::floor ((loudness + 70.0) * 10.0);
    const auto k = static_cast<int> (std::clamp (bin, 0.0, static_cast<double> (binCount - 1)));

    // Single writer: a plain load and store keeps the reader race-free without a locked RMW.
    histCount[k].store (histCount[k].load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    histEnergy[k].store (histEnergy[k].load (std::memory_order_relaxed) + meanSquare, std::memory_order_relaxed);
}

} // namespace vt
