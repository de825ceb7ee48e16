#include "analysis/Loudness.h"
#include "analysis/Meters.h"
#include "analysis/Spectrum.h"
#include "analysis/TruePeak.h"

#include <benchmark/benchmark.h>

#if JUCE_DSP_USE_STATIC_FFTW
 #include <fftw3.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <random>
#include <vector>

namespace
{
    std::vector<float> noise (size_t count, unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
        std::vector<float> s (count);
        for (auto& x : s)
            x = uniform (random);
        return s;
    }

    // Which engine Spectrum transforms with in this build (cmake -DVANTREL_FFTW=ON/OFF).
    const char* spectrumEngineName()
    {
       #if JUCE_DSP_USE_STATIC_FFTW
        return "FFTW, aligned estimated plan";
       #else
        return "juce::dsp::FFT on JUCE fallback";
       #endif
    }

    // Which engine juce::dsp::FFT runs on in this build (cmake -DVANTREL_FFTW=ON/OFF).
    const char* fftEngineName()
    {
       #if JUCE_DSP_USE_STATIC_FFTW
        return "juce::dsp::FFT on FFTW";
       #else
        return "juce::dsp::FFT on JUCE fallback";
       #endif
    }

    /** Feeds a 48 kHz meter one second of stereo noise in 512-frame blocks, round and round,
        as the audio thread would; items are frames times itemsPerFrame. */
    template <typename Meter, typename Setup = void (*) (Meter&)>
    void runStereoBlocks (benchmark::State& state, unsigned seed, int itemsPerFrame, Setup setup = [] (Meter&) {})
    {
        constexpr int block = 512;
        const auto left = noise (48000, seed);
        const auto right = noise (48000, seed + 1);

        auto meter = std::make_unique<Meter>();
        meter->prepare (48000.0);
        setup (*meter);
        size_t pos = 0;

        for (auto _ : state)
        {
            meter->process (left.data() + pos, right.data() + pos, block);
            pos = (pos + block) % (left.size() - block);
            benchmark::ClobberMemory();
        }

        state.SetItemsProcessed (state.iterations() * block * itemsPerFrame);
    }
}

//==============================================================================
// Loudness::process on 512-sample stereo blocks; items are sample frames.
static void BM_LoudnessProcess (benchmark::State& state)
{
    runStereoBlocks<vt::Loudness> (state, 1, 1);
}
BENCHMARK (BM_LoudnessProcess);

// Spectrum::compute as the editor runs it at the finest resolution: Stereo, 1/6 octave
// smoothing, 380 display points (a 760-pixel-wide graph). Compare with TwoRealTransforms.
static void SpectrumCompute (benchmark::State& state)
{
    vt::View view;
    view.order = (int) state.range (0);
    view.smoothing = 1.0f / 6.0f;
    constexpr int points = 380;

    vt::Spectrum spectrum;
    spectrum.ringL = noise (vt::Spectrum::ringSize, 3);
    spectrum.ringR = noise (vt::Spectrum::ringSize, 4);
    spectrum.filled = vt::Spectrum::ringSize;
    spectrum.compute (view, points, 1.0f / 30.0f);

    for (auto _ : state)
    {
        spectrum.compute (view, points, 1.0f / 30.0f);
        benchmark::DoNotOptimize (spectrum.curves[0].levels.data());
    }

    state.SetLabel (spectrumEngineName());
}
BENCHMARK (SpectrumCompute)->Arg (13)->Arg (15)->Unit (benchmark::kMicrosecond);

// The floor SpectrumCompute is measured against: two bare real forward transforms of one
// frame each (left and right) on the same juce::dsp::FFT engine, each from fresh input as the
// transform works in place.
static void TwoRealTransforms (benchmark::State& state)
{
    const auto order = (int) state.range (0);
    const auto size = (size_t) 1 << order;
    juce::dsp::FFT fft (order);
    const auto left = noise (size * 2, 7);
    const auto right = noise (size * 2, 8);
    std::vector<float> work (size * 2);

    for (auto _ : state)
    {
        std::copy (left.begin(), left.begin() + (std::ptrdiff_t) size, work.begin());
        fft.performRealOnlyForwardTransform (work.data(), true);
        benchmark::DoNotOptimize (work.data());

        std::copy (right.begin(), right.begin() + (std::ptrdiff_t) size, work.begin());
        fft.performRealOnlyForwardTransform (work.data(), true);
        benchmark::DoNotOptimize (work.data());
    }

    state.SetLabel (fftEngineName());
}
BENCHMARK (TwoRealTransforms)->Arg (13)->Arg (15)->Unit (benchmark::kMicrosecond);

#if JUCE_DSP_USE_STATIC_FFTW
// The same two real transforms on the engine Spectrum uses itself: FFTW with estimated plans
// on aligned buffers, out of place (so no copy of the input is needed).
static void TwoRealTransformsOwnEngine (benchmark::State& state)
{
    const auto size = 1 << state.range (0);
    auto* left = fftwf_alloc_real ((size_t) size);
    auto* right = fftwf_alloc_real ((size_t) size);
    auto* out = fftwf_alloc_complex ((size_t) size / 2 + 1);
    const auto plan = fftwf_plan_dft_r2c_1d (size, left, out, FFTW_ESTIMATE);
    const auto l = noise ((size_t) size, 7), r = noise ((size_t) size, 8);
    std::copy (l.begin(), l.end(), left);
    std::copy (r.begin(), r.end(), right);

    for (auto _ : state)
    {
        fftwf_execute_dft_r2c (plan, left, out);
        benchmark::DoNotOptimize (out);
        fftwf_execute_dft_r2c (plan, right, out);
        benchmark::DoNotOptimize (out);
    }

    fftwf_destroy_plan (plan);
    fftwf_free (left);
    fftwf_free (right);
    fftwf_free (out);
}
BENCHMARK (TwoRealTransformsOwnEngine)->Arg (13)->Arg (15)->Unit (benchmark::kMicrosecond);
#endif

// Meters::update on one refresh tick's worth of samples at 48 kHz.
static void BM_MetersUpdate (benchmark::State& state)
{
    const auto left = noise (1600, 5);
    const auto right = noise (1600, 6);
    vt::Meters meters;

    for (auto _ : state)
    {
        meters.update (left.data(), right.data(), 1600, 48000.0);
        benchmark::DoNotOptimize (meters.correlation);
    }

    state.SetItemsProcessed (state.iterations() * 1600);
}
BENCHMARK (BM_MetersUpdate);

//==============================================================================
// One real forward transform through juce::dsp::FFT, the floor TwoRealTransforms doubles. Build once
// with -DVANTREL_FFTW=ON and once with OFF to compare the engines.
static void BM_JuceFft (benchmark::State& state)
{
    const auto order = (int) state.range (0);
    const auto size = (size_t) 1 << order;
    juce::dsp::FFT fft (order);
    const auto input = noise (size * 2, 7);
    std::vector<float> work (size * 2);

    for (auto _ : state)
    {
        std::copy (input.begin(), input.end(), work.begin());
        fft.performRealOnlyForwardTransform (work.data(), true);
        benchmark::DoNotOptimize (work.data());
    }

    state.SetLabel (fftEngineName());
    state.SetItemsProcessed (state.iterations() * (int64_t) size);
}
BENCHMARK (BM_JuceFft)->DenseRange (11, 15)->Unit (benchmark::kMicrosecond);

// Building the transform, which happens on each Resolution change.
static void BM_JuceFftCreate (benchmark::State& state)
{
    for (auto _ : state)
    {
        juce::dsp::FFT fft ((int) state.range (0));
        benchmark::DoNotOptimize (&fft);
    }

    state.SetLabel (fftEngineName());
}
BENCHMARK (BM_JuceFftCreate)->Arg (11)->Arg (15)->Unit (benchmark::kMicrosecond);

#if JUCE_DSP_USE_STATIC_FFTW
// The same transform through FFTW directly with a measured, aligned plan: what an engine of our
// own could reach beyond JUCE's estimated, unaligned plans.
static void BM_FftwMeasuredPlan (benchmark::State& state)
{
    const auto size = 1 << state.range (0);
    auto* data = fftwf_alloc_real ((size_t) size + 2);
    const auto plan = fftwf_plan_dft_r2c_1d (size, data, reinterpret_cast<fftwf_complex*> (data), FFTW_MEASURE);
    const auto input = noise ((size_t) size, 7);

    for (auto _ : state)
    {
        std::copy (input.begin(), input.end(), data);
        fftwf_execute (plan);
        benchmark::DoNotOptimize (data);
    }

    fftwf_destroy_plan (plan);
    fftwf_free (data);
    state.SetItemsProcessed (state.iterations() * size);
}
BENCHMARK (BM_FftwMeasuredPlan)->DenseRange (11, 15)->Unit (benchmark::kMicrosecond);
#endif

// TruePeak::process on 512-sample stereo blocks at 48 kHz (8x oversampling); items are
// samples of one channel, so the time per item is per sample per channel.
static void BM_TruePeakProcess (benchmark::State& state)
{
    runStereoBlocks<vt::TruePeak> (state, 3, 2);
}
BENCHMARK (BM_TruePeakProcess);

// The same with every chunk run through the whole cascade, as when each one could raise the
// held peak (after a reset, or a signal that keeps getting louder): the worst case.
static void BM_TruePeakProcessWholeCascade (benchmark::State& state)
{
    runStereoBlocks<vt::TruePeak> (state, 3, 2, [] (vt::TruePeak& meter) { meter.skipsBelowPeak = false; });
}
BENCHMARK (BM_TruePeakProcessWholeCascade);

// The worst case again in the baseline build, as on a processor without AVX2.
static void BM_TruePeakProcessWholeCascadeBaseline (benchmark::State& state)
{
    runStereoBlocks<vt::TruePeak> (state, 3, 2, [] (vt::TruePeak& meter)
    {
        meter.skipsBelowPeak = false;
        meter.usesWideVectors = false;
    });
}
BENCHMARK (BM_TruePeakProcessWholeCascadeBaseline);

// The same noise shaped like programme: a beat every 250 ms decaying over 50 ms onto a bed
// 12 dB below it, so that the held peak stands above most chunks, as in music.
static void BM_TruePeakProcessBeats (benchmark::State& state)
{
    constexpr int block = 512;
    auto left = noise (48000, 3), right = noise (48000, 4);

    for (size_t i = 0; i < left.size(); ++i)
    {
        const auto sinceBeat = (double) (i % 12000) / 48000.0;
        const auto envelope = (float) (0.25 + 0.75 * std::exp (-sinceBeat / 0.05));
        left[i] *= envelope;
        right[i] *= envelope;
    }

    auto meter = std::make_unique<vt::TruePeak>();
    meter->prepare (48000.0);
    size_t pos = 0;

    for (auto _ : state)
    {
        meter->process (left.data() + pos, right.data() + pos, block);
        pos = (pos + block) % (left.size() - block);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * block * 2);
}
BENCHMARK (BM_TruePeakProcessBeats);

#include "analysis/BroadcastMeters.h"

namespace
{

/** A broadcast meter alone on 1024-frame blocks of stereo noise at 48 kHz; the argument is the
    meter's type in BroadcastMeterType order. Reported per sample frame. */
void BM_BroadcastMeter (benchmark::State& state)
{
    constexpr int frames = 1024;
    vt::BroadcastMeter meter;
    meter.prepare (static_cast<vt::BroadcastMeterType> (state.range (0)), 48000.0, 2);

    juce::Random random (1);
    std::vector<float> left (frames), right (frames);
    for (int i = 0; i < frames; ++i)
    {
        left[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
        right[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
    }
    const float* channels[] { left.data(), right.data() };

    for (auto _ : state)
    {
        meter.process (channels, 2, frames);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * frames);
    state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * frames,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_BroadcastMeter)->DenseRange (0, vt::broadcastMeterTypeCount - 1);

} // namespace
