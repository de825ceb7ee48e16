// What one audio cycle costs a host: the built plug-ins as hosts run them, wrapper included,
// 1024 frames of stereo at 48 kHz a cycle, beside the EBU R128 meter of Debian's x42-plugins as
// a yardstick in the same run.
//
// - LV2 through lilv with no JUCE on the host side (support/LilvHost.h): every port connected as
//   a host does, the atom input an empty sequence (or, in the _position cases, a time position
//   every cycle), freeWheeling off. The audio runs both in place (one buffer per channel for
//   input and output) and out of place.
// - VST3 through JUCE's own VST3 hosting, whose processBlock builds the VST3 process call.
//
// Nothing reads the plug-ins' analysis, as in a host with the editor closed.
// VANTREL_LV2_BUNDLE, VANTREL_LV2_URI and VANTREL_VST3_BUNDLE name the built plug-ins.

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "support/LilvHost.h"

#include <lv2/atom/forge.h>
#include <lv2/time/time.h>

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

/** A rolling transport's time position, 120 bpm in 4/4, as hosts send it, in `buffer`. */
const LV2_Atom* timePosition (vt::test::LilvHost& host, std::vector<uint64_t>& buffer)
{
    LV2_URID_Map map { &host, [] (LV2_URID_Map_Handle h, const char* u) { return static_cast<vt::test::LilvHost*> (h)->urid (u); } };
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &map);
    buffer.assign (64, 0);
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (buffer.data()), buffer.size() * sizeof (uint64_t));

    LV2_Atom_Forge_Frame frame;
    const auto ref = lv2_atom_forge_object (&forge, &frame, 0, host.urid (LV2_TIME__Position));
    lv2_atom_forge_key (&forge, host.urid (LV2_TIME__frame));          lv2_atom_forge_long (&forge, 480000);
    lv2_atom_forge_key (&forge, host.urid (LV2_TIME__speed));          lv2_atom_forge_float (&forge, 1.0f);
    lv2_atom_forge_key (&forge, host.urid (LV2_TIME__bar));            lv2_atom_forge_long (&forge, 5);
    lv2_atom_forge_key (&forge, host.urid (LV2_TIME__barBeat));        lv2_atom_forge_float (&forge, 0.0f);
    lv2_atom_forge_key (&forge, host.urid (LV2_TIME__beat));           lv2_atom_forge_double (&forge, 20.0);
    lv2_atom_forge_key (&forge, host.urid (LV2_TIME__beatUnit));       lv2_atom_forge_int (&forge, 4);
    lv2_atom_forge_key (&forge, host.urid (LV2_TIME__beatsPerBar));    lv2_atom_forge_float (&forge, 4.0f);
    lv2_atom_forge_key (&forge, host.urid (LV2_TIME__beatsPerMinute)); lv2_atom_forge_float (&forge, 120.0f);
    lv2_atom_forge_pop (&forge, &frame);
    return lv2_atom_forge_deref (&forge, ref);
}

/** One LV2 plug-in through lilv; `bundle` null looks it up in the system's LV2 folders.
    `missing` is the message to skip with when the plug-in is not there. With `position`, every
    cycle carries a time position, as some hosts send while the transport rolls. */
void lv2Cycle (benchmark::State& state, const char* bundle, const char* uri, bool inPlace, bool position,
               const std::string& missing)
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

    std::vector<uint64_t> positionBuffer;
    const auto* event = position ? timePosition (host, positionBuffer) : nullptr;
    int index = 0;

    for (auto _ : state)
    {
        fill (noise, index++, ins);
        host.run ((uint32_t) cycleFrames, event);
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

    struct Buffers { const char* name; bool inPlace, position; };
    const Buffers cases[] { { "in_place", true, false }, { "separate", false, false }, { "in_place_position", true, true } };

    for (const auto& c : cases)
    {
        add (std::string ("LV2/Vantrel/") + c.name, [=] (benchmark::State& s)
        {
            lv2Cycle (s, VANTREL_LV2_BUNDLE, VANTREL_LV2_URI, c.inPlace, c.position,
                      "the LV2 bundle holds no plug-in: " VANTREL_LV2_BUNDLE);
        });

        // The yardstick is test-only: without x42-plugins the case says so and is skipped.
        add (std::string ("LV2/x42_EBUr128/") + c.name, [=] (benchmark::State& s)
        {
            lv2Cycle (s, nullptr, ebuMeterUri, c.inPlace, c.position,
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
