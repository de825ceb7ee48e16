#include "analysis/TruePeak.h"

#include "analysis/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

namespace vt
{

constexpr std::array<int, TruePeak::maxStages> TruePeak::halfTaps;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Kaiser window shapes per stage, tuned on the worst sine readings: the first trades
    // length for image rejection at its narrow transition (0.45 fs to 0.55 fs); the later
    // ones have octaves of room and need only a handful of taps.
    constexpr double kaiserBeta[TruePeak::maxStages] { 5.5, 5.0, 4.0 };

    double besselI0 (double x) noexcept
    {
        double sum = 1.0, term = 1.0;

        for (int k = 1; k < 50 && term > 1e-12 * sum; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }

        return sum;
    }

    // A NaN or infinite sample would poison the peak; it is measured as silence (the audio
    // itself passes untouched elsewhere). Written without a branch so the loop vectorises.
    inline float finiteOrSilence (float x) noexcept
    {
        return std::abs (x) <= std::numeric_limits<float>::max() ? x : 0.0f;
    }

    // One stage's odd phase over count samples. The tap count is a constant, so the tap loop
    // unrolls into registers and the loop over time vectorises; symmetric taps share one
    // multiplication per pair.
    template <int half>
    void oddPhase (const float* taps, const float* __restrict in, float* __restrict out, int count) noexcept
    {
        float t[half];
        for (int k = 0; k < half; ++k)
            t[k] = taps[k];

        for (int i = 0; i < count; ++i)
        {
            float sum = 0.0f;

            for (int k = 0; k < half; ++k)
                sum += t[k] * (in[i + k] + in[i + 2 * half - 1 - k]);

            out[i] = sum;
        }
    }

    // z[2c + d] of the sequence z interleaved from a (its even places) and b (its odd places).
    template <int d>
    inline float interleavedAt (const float* a, const float* b, int c) noexcept
    {
        if constexpr (d % 2 == 0)
            return a[c + d / 2];
        else
            return b[c + (d - 1) / 2];
    }

    // One odd-phase value of a stage on z: between z[2c + shift] and the sample after it.
    // Terms are summed in the order oddPhase() sums them, so both give the same value.
    template <int half, int shift, std::size_t... k>
    inline float oddPhaseAt (const float* t, const float* a, const float* b, int c, std::index_sequence<k...>) noexcept
    {
        float sum = 0.0f;
        ((sum += t[k] * (interleavedAt<shift - half + 1 + (int) k> (a, b, c)
                         + interleavedAt<shift + half - (int) k> (a, b, c))), ...);
        return sum;
    }

    // The odd phase of a stage whose input z is interleaved from a and b, read from a and b as
    // they are: no interleaved copy is written. For each i the values after z[2c] and after
    // z[2c + 1] go to evens[i] and odds[i], where c = i - delay keeps every read at or before
    // index i, so a and b need only a few samples of history before index 0.
    template <int half>
    void oddPhaseOfInterleaved (const float* taps, const float* a, const float* b,
                                float* __restrict evens, float* __restrict odds, int count) noexcept
    {
        constexpr int delay = (half + 1) / 2;
        float t[half];
        for (int k = 0; k < half; ++k)
            t[k] = taps[k];

        for (int i = 0; i < count; ++i)
        {
            evens[i] = oddPhaseAt<half, 0> (t, a, b, i - delay, std::make_index_sequence<half>());
            odds[i] = oddPhaseAt<half, 1> (t, a, b, i - delay, std::make_index_sequence<half>());
        }
    }

    // Four floats side by side as the compilers' vector type, so the running maxima below
    // become packed instructions on every target (an elementwise maximum written as a loop is
    // not vectorised: the compilers see a reduction and need fast-math for it).
    using Quad = float __attribute__ ((vector_size (4 * sizeof (float))));
    using QuadBits = std::int32_t __attribute__ ((vector_size (4 * sizeof (float))));

    inline Quad loadQuad (const float* x) noexcept
    {
        Quad v;
        std::memcpy (&v, x, sizeof v);
        return v;
    }

    inline Quad larger (Quad a, Quad b) noexcept { return a < b ? b : a; }

    inline Quad magnitude (Quad v) noexcept { return (Quad) ((QuadBits) v & 0x7fffffff); }

    // The largest |x[i]| of n samples. Eight running maxima side by side: one maximum waits for
    // its own result at every step, and the scans would then cost a quarter of the cascade.
    inline float peakOf (const float* x, int n) noexcept
    {
        constexpr int lanes = 8;
        Quad m[lanes] {};
        int i = 0;

        for (; i + 4 * lanes <= n; i += 4 * lanes)
            for (int k = 0; k < lanes; ++k)
                m[k] = larger (m[k], magnitude (loadQuad (x + i + 4 * k)));

        for (; i + 4 <= n; i += 4)
            m[0] = larger (m[0], magnitude (loadQuad (x + i)));

        for (int k = 1; k < lanes; ++k)
            m[0] = larger (m[0], m[k]);

        auto peak = std::max (std::max (m[0][0], m[0][1]), std::max (m[0][2], m[0][3]));

        for (; i < n; ++i)
            peak = std::max (peak, std::abs (x[i]));

        return peak;
    }

    // Rounding in the filters' sums stays orders of magnitude inside this margin on the
    // bounds, so a skipped value could never have been the peak.
    constexpr double boundMargin = 1.0 + 1e-4;
}

TruePeak::TruePeak()
{
    for (int s = 0; s < maxStages; ++s)
    {
        auto& stage = stages[(size_t) s];
        const auto m = halfTaps[(size_t) s];
        stage.numTaps = 2 * m;
        stage.history = 2 * m - 1;

        // Odd-phase tap k sits at distance d = 2k - 2m + 1 from the centre of the full
        // interpolator, measured in output samples; its ideal value is sinc (d / 2).
        double sum = 0.0;

        for (int k = 0; k < stage.numTaps; ++k)
        {
            const auto d = 2.0 * k - 2.0 * m + 1.0;
            const auto x = pi * d * 0.5;
            const auto r = d / (2.0 * m);
            const auto window = besselI0 (kaiserBeta[s] * std::sqrt (1.0 - r * r)) / besselI0 (kaiserBeta[s]);
            const auto tap = std::sin (x) / x * window;
            stage.taps[(size_t) k] = (float) tap;
            sum += tap;
        }

        // Unity gain at DC: the interpolated samples sit level with the passed-through ones.
        double absoluteSum = 0.0;

        for (int k = 0; k < stage.numTaps; ++k)
        {
            stage.taps[(size_t) k] = (float) (stage.taps[(size_t) k] / sum);
            absoluteSum += std::abs ((double) stage.taps[(size_t) k]);
        }

        // The even phase passes samples as they are, so the stage's output is never larger
        // than its input times the larger of 1 and the odd phase's absolute tap sum.
        stage.gain = (float) (std::max (1.0, absoluteSum) * boundMargin);
    }

    usesWideVectors = cpu::has (cpu::Feature::avx2);
    clear();
}

void TruePeak::prepare (double sampleRate)
{
    // Waits at most for the one block in progress; the audio thread itself never waits.
    while (busy.exchange (true, std::memory_order_acquire))
        std::this_thread::yield();

    numStages = sampleRate < 120000.0 ? 3 : (sampleRate < 240000.0 ? 2 : 1);
    clear();

    busy.store (false, std::memory_order_release);
}

void TruePeak::clear() noexcept
{
    for (auto& channel : channels)
    {
        for (auto& buffer : channel.buffer)
            std::fill (buffer.begin(), buffer.end(), 0.0f);

        channel.oddBeforeLast.fill (0.0f);
        channel.peak = 0.0f;
    }

    for (auto& m : maxDb)
        m.store (minusInfinity);
}

void TruePeak::process (const float* left, const float* right, int n) noexcept
{
    if (busy.exchange (true, std::memory_order_acquire))
        return; // prepare() is rebuilding the state and clears the maxima anyway

    if (resetRequested.exchange (false))
    {
        for (auto& channel : channels)
            channel.peak = 0.0f;

        for (auto& m : maxDb)
            m.store (minusInfinity);
    }

    const float* inputs[2] { left, right };

    for (int c = 0; c < 2; ++c)
        if (inputs[c] != nullptr)
            measure (c, inputs[c], n);

    busy.store (false, std::memory_order_release);
}

void TruePeak::flush() noexcept
{
    static_assert (flushLength >= 2 * (halfTaps[0] + halfTaps[1] + halfTaps[2]) + carried, "the silence must outlast the filters");
    static constexpr std::array<float, flushLength> silence {};

    if (busy.exchange (true, std::memory_order_acquire))
        return; // prepare() is rebuilding the state: there is nothing left to flush

    // A channel never fed holds silence already, and silence keeps its peak at zero.
    for (int c = 0; c < 2; ++c)
        measure (c, silence.data(), flushLength);

    busy.store (false, std::memory_order_release);
}

void TruePeak::measure (int c, const float* input, int n) noexcept
{
    auto& channel = channels[(size_t) c];
    const auto before = channel.peak;

    for (int done = 0; done < n;)
    {
        const auto count = std::min (chunk, n - done);
        if (usesWideVectors)
            processChannelWide (channel, input + done, count);
        else
            processChannel (channel, input + done, count);
        done += count;
    }

    // The logarithm is taken only when the peak rises, which steady signals rarely do.
    if (channel.peak > before)
        maxDb[c].store (20.0f * std::log10 (channel.peak));
}

void TruePeak::processChannel (Channel& channel, const float* input, int n) noexcept
{
    {
        auto* first = channel.buffer[0].data() + stages[0].history;

        for (int i = 0; i < n; ++i)
            first[i] = finiteOrSilence (input[i]);
    }

    // The last stage reads, as its input, the previous stage's pass-through samples and odd
    // phase, reaching back at most as many samples as its half length: the previous stage's
    // buffer keeps half - 1 samples before its aligned pass-through, and carried odd-phase
    // values are kept.
    static_assert (halfTaps[0] - 1 >= halfTaps[1] && halfTaps[1] - 1 >= halfTaps[2], "pass-through history");
    static_assert (carried >= halfTaps[1] && carried >= halfTaps[2], "odd-phase history");

    const auto last = numStages - 1;
    auto peak = channel.peak;

    // Stage s's odd phase. A stage before the one before the last is interleaved into the next
    // stage's buffer; the stage before the last hands its input and odd phase to the last one
    // directly, which only looks for their peak. So the loop runs up to the stage before the
    // last, or over the only stage there is.
    const auto looped = numStages > 1 ? numStages - 1 : 1;

    for (int s = 0; s < looped; ++s)
    {
        const auto& stage = stages[(size_t) s];
        auto* const buffer = channel.buffer[(size_t) s].data();
        const auto count = n << s;
        const auto half = stage.numTaps / 2;
        const auto beforeLast = s + 1 == last;

        const auto oddPhaseOf = [&] (const float* in, float* out, int outputs)
        {
            switch (half)
            {
                case halfTaps[0]: oddPhase<halfTaps[0]> (stage.taps.data(), in, out, outputs); break;
                case halfTaps[1]: oddPhase<halfTaps[1]> (stage.taps.data(), in, out, outputs); break;
                default:          oddPhase<halfTaps[2]> (stage.taps.data(), in, out, outputs); break;
            }
        };

        if (s + 1 < looped)
        {
            // An early stage of three: its odd phase is interleaved with its input into the
            // next stage's buffer, whose scan counts both.
            auto* next = channel.buffer[(size_t) s + 1].data() + stages[(size_t) s + 1].history;
            oddPhaseOf (buffer, odd.data(), count);

            for (int i = 0; i < count; ++i)
            {
                next[2 * i] = buffer[i + half - 1];
                next[2 * i + 1] = odd[(size_t) i];
            }

            std::copy (buffer + count, buffer + count + stage.history, buffer);
            continue;
        }

        // Everything this stage reads, its history and the new samples: samples of the
        // oversampled stream (the input itself, or the earlier stages' input and odd phases
        // interleaved), each counted for the peak here.
        const auto readPeak = peakOf (buffer, stage.history + count);
        peak = std::max (peak, readPeak);

        if (! beforeLast)
        {
            // The only stage: its odd phase completes the stream.
            if (! skipsBelowPeak || readPeak * stage.gain > peak)
            {
                oddPhaseOf (buffer, odd.data(), count);
                peak = std::max (peak, peakOf (odd.data(), count));
            }
        }
        else
        {
            // This stage's odd phase goes to the last stage, after the values carried from the
            // previous chunk, which the last stage reads too.
            const auto& lastStage = stages[(size_t) last];
            auto& kept = channel.oddBeforeLast;
            float* const out = kept.data() + carried;
            const auto carriedPeak = peakOf (kept.data(), carried);

            if (skipsBelowPeak && std::max (readPeak * stage.gain, carriedPeak) * lastStage.gain <= peak)
            {
                // Nothing from here on can reach the held peak; only the values the next
                // chunk reads back are needed.
                const auto tail = std::min (count, carried);
                oddPhaseOf (buffer + count - tail, out + count - tail, tail);
            }
            else
            {
                oddPhaseOf (buffer, out, count);
                const auto oddPeak = peakOf (out, count);
                peak = std::max (peak, oddPeak);

                if (! skipsBelowPeak || std::max ({ readPeak, oddPeak, carriedPeak }) * lastStage.gain > peak)
                {
                    // The last stage's input: the sample itself (the even phase is a pure
                    // delay of half the odd phase's length), then the value halfway to the next.
                    const auto* passed = buffer + half - 1;
                    auto* const evens = odd.data();
                    auto* const odds = odd.data() + count;

                    if (lastStage.numTaps / 2 == halfTaps[2])
                        oddPhaseOfInterleaved<halfTaps[2]> (lastStage.taps.data(), passed, out, evens, odds, count);
                    else
                        oddPhaseOfInterleaved<halfTaps[1]> (lastStage.taps.data(), passed, out, evens, odds, count);

                    peak = std::max (peak, peakOf (odd.data(), 2 * count));
                }
            }

            std::copy (kept.begin() + count, kept.begin() + count + carried, kept.begin());
        }

        std::copy (buffer + count, buffer + count + stage.history, buffer);
    }

    channel.peak = peak;
}

// The same code as processChannel(), with everything it calls inlined and built for AVX2. Not
// for FMA as well: a compiler allowed fused multiply-adds contracts the filters' sums (clang
// does by default), and this build would read differently from the other.
#if VT_X86_VECTORS
__attribute__ ((target ("avx2"), flatten))
#endif
void TruePeak::processChannelWide (Channel& channel, const float* input, int n) noexcept
{
    processChannel (channel, input, n);
}

} // namespace vt
