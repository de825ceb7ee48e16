#include "core/Processor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

void setMeterChoice (vt::Processor& p, int choice)
{
    p.meterSettings.meter = choice;
}

/** Stereo full-scale uniform noise, the same for every benchmark here. */
juce::AudioBuffer<float> stereoNoise (int frames)
{
    juce::AudioBuffer<float> buffer (2, frames);
    juce::Random random (1);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}

/** Times processBlock on the buffer, again and again, with the FIFO drained now and then
    outside the timing, as the editor would; reported per sample frame. */
void timeBlocks (benchmark::State& state, vt::Processor& p, juce::AudioBuffer<float>& buffer)
{
    const auto frames = buffer.getNumSamples();
    juce::MidiBuffer midi;
    std::vector<float> left ((size_t) vt::StereoFifo::capacity), right ((size_t) vt::StereoFifo::capacity);

    for (auto _ : state)
    {
        p.processBlock (buffer, midi);

        if (p.fifo.numReady() > vt::StereoFifo::capacity / 2)
        {
            state.PauseTiming();
            p.fifo.read (left.data(), right.data(), (int) left.size());
            state.ResumeTiming();
        }
    }

    state.SetItemsProcessed (state.iterations() * frames);
    state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * frames,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ProcessorConstruction (benchmark::State& state)
{
    for (auto _ : state)
    {
        vt::Processor p;
        benchmark::DoNotOptimize (&p);
    }
}
BENCHMARK (BM_ProcessorConstruction)->Unit (benchmark::kMicrosecond);

/** processBlock on stereo noise, in blocks of the argument's frames. */
void BM_ProcessBlock (benchmark::State& state)
{
    const auto frames = (int) state.range (0);
    vt::Processor p;
    p.prepareToPlay (48000.0, frames);

    auto buffer = stereoNoise (frames);

    timeBlocks (state, p, buffer);
}
BENCHMARK (BM_ProcessBlock)->Arg (64)->Arg (512)->Arg (4096);

/** processBlock on 1024-frame blocks of stereo noise at a rate (the first argument, Hz) with
    the meter panel set to a choice (the second: 0 "Digital peak", 1 ... the broadcast meters
    in their menu order); reported per sample frame. The broadcast meters run on the editor's
    side (BM_BroadcastMeter times them), so every choice should cost what the digital peak
    does. */
void BM_ProcessBlockWithMeter (benchmark::State& state)
{
    constexpr int frames = 1024;
    const auto rate = (double) state.range (0);
    vt::Processor p;
    p.prepareToPlay (rate, frames);
    setMeterChoice (p, (int) state.range (1));

    auto buffer = stereoNoise (frames);

    timeBlocks (state, p, buffer);
}
BENCHMARK (BM_ProcessBlockWithMeter)->ArgsProduct ({ { 48000, 192000 }, benchmark::CreateDenseRange (0, vt::meterChoiceCount - 1, 1) });

/** BM_ProcessBlock with the VST3's side-chain enabled and fed (four channels in): the cost the
    side-chain adds to the audio thread, its copy into the reference's FIFO (drained by the
    reference's own thread meanwhile). */
void BM_ProcessBlockWithSideChain (benchmark::State& state)
{
    const auto frames = (int) state.range (0);
    const auto previous = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_VST3;
    auto p = std::make_unique<vt::Processor>();
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = previous;

    auto layout = p->getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    if (! p->setBusesLayout (layout))
    {
        state.SkipWithError ("the side-chain could not be enabled");
        return;
    }
    p->prepareToPlay (48000.0, frames);

    juce::AudioBuffer<float> buffer (4, frames);
    juce::Random random (1);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    timeBlocks (state, *p, buffer);
}
BENCHMARK (BM_ProcessBlockWithSideChain)->Arg (64)->Arg (512)->Arg (4096);

/** processBlock on 1024-frame cycles of stereo noise with nobody reading the FIFO, as in a
    host with the editor closed: the figure to set beside the hosted cycles of the host
    benchmark (vantrel_host_bench), whose difference is the wrapper's and the host's share. */
void BM_ProcessBlockUnread (benchmark::State& state)
{
    constexpr int frames = 1024;
    vt::Processor p;
    p.prepareToPlay (48000.0, frames);

    auto buffer = stereoNoise (frames);

    juce::MidiBuffer midi;

    for (auto _ : state)
        p.processBlock (buffer, midi);
}
BENCHMARK (BM_ProcessBlockUnread)->Unit (benchmark::kMicrosecond);

/** The K-weighting loop alone (Loudness::process) on the same stereo 512-frame noise blocks as
    BM_ProcessBlock/512, which runs it together with the true-peak meter, the FIFO and the
    transport check: the two side by side give the cost of everything beyond K-weighting. */
void BM_KWeightingAlone (benchmark::State& state)
{
    constexpr int frames = 512;
    auto meter = std::make_unique<vt::Loudness>();
    meter->prepare (48000.0);

    auto buffer = stereoNoise (frames);

    for (auto _ : state)
    {
        meter->process (buffer.getReadPointer (0), buffer.getReadPointer (1), frames);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * frames);
}
BENCHMARK (BM_KWeightingAlone);

} // namespace
