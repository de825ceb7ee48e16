#include "analysis/TruePeak.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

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

    inline float absolutePeak (const float* x, int n) noexcept
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (x, n);
        return std::max (-range.getStart(), range.getEnd());
    }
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
        for (int k = 0; k < stage.numTaps; ++k)
            stage.taps[(size_t) k] = (float) (stage.taps[(size_t) k] / sum);
    }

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
    {
        if (inputs[c] == nullptr)
            continue;

        auto& channel = channels[(size_t) c];
        const auto before = channel.peak;

        for (int done = 0; done < n;)
        {
            const auto count = std::min (chunk, n - done);
            processChannel (channel, inputs[c] + done, count);
            done += count;
        }

        // The logarithm is taken only when the peak rises, which steady signals rarely do.
        if (channel.peak > before)
            maxDb[c].store (20.0f * std::log10 (channel.peak));
    }

    busy.store (false, std::memory_order_release);
}

void TruePeak::processChannel (Channel& channel, const float* input, int n) noexcept
{
    {
        auto* first = channel.buffer[0].data() + stages[0].history;

        for (int i = 0; i < n; ++i)
            first[i] = finiteOrSilence (input[i]);

        channel.peak = std::max (channel.peak, absolutePeak (first, n));
    }

    for (int s = 0; s < numStages; ++s)
    {
        const auto& stage = stages[(size_t) s];
        auto* const buffer = channel.buffer[(size_t) s].data();
        const auto count = n << s;
        const auto half = stage.numTaps / 2;

        float* const out = odd.data();
        const float* const in = buffer;

        switch (half)
        {
            case halfTaps[0]: oddPhase<halfTaps[0]> (stage.taps.data(), buffer, out, count); break;
            case halfTaps[1]: oddPhase<halfTaps[1]> (stage.taps.data(), buffer, out, count); break;
            default:          oddPhase<halfTaps[2]> (stage.taps.data(), buffer, out, count); break;
        }

        channel.peak = std::max (channel.peak, absolutePeak (out, count));

        if (s + 1 < numStages)
        {
            // Interleave into the next stage: the sample itself (the even phase is a pure
            // delay of half the odd phase's length), then the value halfway to the next one.
            auto* next = channel.buffer[(size_t) s + 1].data() + stages[(size_t) s + 1].history;

            for (int i = 0; i < count; ++i)
            {
                next[2 * i] = in[i + half - 1];
                next[2 * i + 1] = out[i];
            }
        }

        std::copy (buffer + count, buffer + count + stage.history, buffer);
    }
}

} // namespace vt
