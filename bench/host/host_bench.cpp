// What one audio cycle costs a host: the built plug-ins as hosts run them, wrapper included,
// 1024 frames of stereo at 48 kHz a cycle, beside the EBU R128 meter of Debian's x42-plugins as
// a yardstick in the same run.
//
// - LV2 through lilv with no JUCE on the host side (support/LilvHost.h): every port connected as
//   a host does, the atom input an empty sequence, freeWheeling off. The audio runs both in place
//   (one buffer per channel for input and output, as Ardour gives them) and out of place.
// - VST3 through JUCE's own VST3 hosting, whose processBlock builds the VST3 process call.
//
// Nothing reads the plug-ins' analysis, as in a host with the editor closed.
// VANTREL_LV2_BUNDLE, VANTREL_LV2_URI and VANTREL_VST3_BUNDLE name the built plug-ins.

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "support/LilvHost.h"

#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr int cycleFrames = 1024;
constexpr double sampleRate = 48000.0;
constexpr int numBlocks = 16;  // distinct blocks of input, fed in turn
constexpr const char* ebuMeterUri = "http://gareus.org/oss/lv2/meters#EBUr128";

/** Stereo noise around -12 dBFS RMS, numBlocks cycles of it per channel. */
std::array<std::vector<float>, 2> makeNoise()
{
    std::mt19937 random (7u);
    std::normal_distribution<float> normal (0.0f, 0.25f);
    std::array<std::vector<float>, 2> noise;

    for (auto& channel : noise)
    {
        channel.resize ((size_t) (cycleFrames * numBlocks));

        for (auto& s : channel)
            s = normal (random);
    }

    return noise;
}

/** Copies block `index` of the noise into the host's input buffers: the host's own work each
    cycle, timed alike for every plug-in. */
void fill (const std::array<std::vector<float>, 2>& noise, int index, std::array<std::vector<float>, 2>& ins)
{
    const auto offset = (size_t) ((index % numBlocks) * cycleFrames);

    for (size_t c = 0; c < 2; ++c)
        std::copy (noise[c].begin() + (long) offset, noise[c].begin() + (long) offset + cycleFrames, ins[c].begin());
}

/** One LV2 plug-in through lilv; `bundle` null looks it up in the system's LV2 folders.
    `missing` is the message to skip with when the plug-in is not there. */
void lv2Cycle (benchmark::State& state, const char* bundle, const char* uri, bool inPlace, const std::string& missing)
{
    vt::test::LilvHost host (bundle, uri, sampleRate, cycleFrames, false);

    if (! host.ok())
    {
        const auto message = host.error().rfind ("plug-in not found", 0) == 0 ? missing : host.error();
        state.SkipWithError (message.c_str());
        return;
    }

    if (host.numAudioInputs() != 2 || host.numAudioOutputs() != 2)
    {
        state.SkipWithError ("not a stereo plug-in");
        return;
    }

    const auto noise = makeNoise();
    std::array<std::vector<float>, 2> ins, outs;

    for (size_t c = 0; c < 2; ++c)
    {
        ins[c].assign ((size_t) cycleFrames, 0.0f);
        outs[c].assign ((size_t) cycleFrames, 0.0f);
        host.connectInput (c, ins[c].data());
        host.connectOutput (c, inPlace ? ins[c].data() : outs[c].data());
    }

    int index = 0;

    for (auto _ : state)
    {
        fill (noise, index++, ins);
        host.run ((uint32_t) cycleFrames);
        benchmark::DoNotOptimize (ins[0].data());
        benchmark::DoNotOptimize (outs[0].data());
    }
}

/** Our VST3 through JUCE's VST3 hosting. */
void vst3Cycle (benchmark::State& state)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, VANTREL_VST3_BUNDLE);

    if (found.size() != 1)
    {
        state.SkipWithError ("the VST3 bundle holds no plug-in: " VANTREL_VST3_BUNDLE);
        return;
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, cycleFrames, error);

    if (instance == nullptr)
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }

    instance->prepareToPlay (sampleRate, cycleFrames);

    const auto noise = makeNoise();
    std::array<std::vector<float>, 2> ins;
    ins[0].assign ((size_t) cycleFrames, 0.0f);
    ins[1].assign ((size_t) cycleFrames, 0.0f);
    float* channels[] { ins[0].data(), ins[1].data() };
    juce::AudioBuffer<float> buffer (channels, 2, cycleFrames);
    juce::MidiBuffer midi;
    int index = 0;

    for (auto _ : state)
    {
        fill (noise, index++, ins);
        instance->processBlock (buffer, midi);
        benchmark::DoNotOptimize (ins[0].data());
    }

    instance->releaseResources();}

void registerAll()
{
    const auto add = [] (const std::string& name, auto&& function)
    {
        benchmark::RegisterBenchmark (name.c_str(), function)->Unit (benchmark::kMicrosecond);
    };

    for (const bool inPlace : { true, false })
    {
        const std::string buffers = inPlace ? "in_place" : "separate";
        add ("LV2/Vantrel/" + buffers, [=] (benchmark::State& s)
        {
            lv2Cycle (s, VANTREL_LV2_BUNDLE, VANTREL_LV2_URI, inPlace, "the LV2 bundle holds no plug-in: " VANTREL_LV2_BUNDLE);
        });

        // The yardstick is test-only: without x42-plugins the case says so and is skipped.
        add ("LV2/x42_EBUr128/" + buffers, [=] (benchmark::State& s)
        {
            lv2Cycle (s, nullptr, ebuMeterUri, inPlace,
                      std::string ("skipped: x42-plugins is not installed (scripts/install-deps --test installs it), no ") + ebuMeterUri);
        });
    }

    add ("VST3/Vantrel", vst3Cycle);
}

} // namespace

// One JUCE runtime for the whole run: JUCE's VST3 hosting needs a message manager.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
