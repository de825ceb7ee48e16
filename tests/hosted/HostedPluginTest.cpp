// Loads the built plug-ins (VST3 and LV2) through JUCE's own hosting of each format and checks
// what a host sees: the same plug-in in every format, within what each format can express.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "support/AllocationCounter.h"
#include "support/Buffers.h"
#include "support/HostedFormats.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace
{

using vt::test::HostedFormat;

class HostedPlugin : public ::testing::TestWithParam<HostedFormat>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (GetParam().bundle.exists()) << GetParam().bundle.getFullPathName();

        format = GetParam().make();
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, GetParam().identifier);
        ASSERT_EQ (found.size(), 1);
        description = *found[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int block = 512)
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription (description, rate, block, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
};

/** Runs one block through the instance and returns what came out. */
juce::AudioBuffer<float> runBlock (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input)
{
    auto buffer = input;
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
    return buffer;
}

/** Runs one silent block. LV2 carries parameter changes both ways as messages in the audio
    callback, so a host's changes reach the plug-in (and a restored state reaches the host's view
    of the parameters) only with the next block, as in a host whose audio is running. */
void settle (juce::AudioPluginInstance& instance)
{
    instance.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> silence (2, 64);
    silence.clear();
    runBlock (instance, silence);
    instance.releaseResources();
}

/** Noise plus values a bit-exact copy must survive: a denormal, signed zero, full scale. */
juce::AudioBuffer<float> testBlock (int channels, int samples, int seed)
{
    auto buffer = vt::test::noise (channels, samples, seed);
    buffer.setSample (0, 0, 1.0e-40f);
    buffer.setSample (0, 1, -0.0f);
    buffer.setSample (0, 2, 1.0f);
    return buffer;
}

TEST_P (HostedPlugin, DescribesThePlugIn)
{
    EXPECT_EQ (description.name, "Vantrel");
    EXPECT_EQ (description.manufacturerName, "Orlenn");
    EXPECT_EQ (description.category, GetParam().category);
    EXPECT_EQ (description.version, GetParam().version);
    EXPECT_EQ (description.pluginFormatName, juce::String (GetParam().name));
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
}

/** The parameter a host shows under this name, or nullptr. */
juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (100) == name)
            return p;

    return nullptr;
}

TEST_P (HostedPlugin, ExposesSevenParametersAndTheWrappersBypass)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    struct Expected { const char* name; std::vector<juce::String> choices; int defaultIndex; };
    const Expected expected[] = {
        { "Mode",       { "Stereo", "Mid / Side", "Left / Right" },                   0 },
        { "Resolution", { "2048", "4096", "8192", "16384", "32768" },                 2 },
        { "Smoothing",  { "Off", "1/12 octave", "1/6 octave", "1/3 octave" },         2 },
        { "Slope",      { "0 dB/oct", "3 dB/oct", "4.5 dB/oct", "6 dB/oct" },         2 },
        { "Speed",      { "Fast", "Medium", "Slow", "Very slow" },                    1 },
        { "Range",      { "60 dB", "90 dB", "120 dB" },                               1 },
        { "Peak hold",  { "Off", "On" },                                              1 },
    };

    const auto& parameters = instance->getParameters();
    ASSERT_EQ (parameters.size(), 8);

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        SCOPED_TRACE (expected[i].name);
        auto* p = parameter (*instance, expected[i].name);
        ASSERT_NE (p, nullptr);

        // LV2 has no parameter order (hosts sort them as they like); VST3 keeps ours.
        if (GetParam().ordered)
            EXPECT_EQ (p, parameters[(int) i]);

        const auto& choices = expected[i].choices;
        const auto last = (float) (choices.size() - 1);
        EXPECT_EQ (p->getNumSteps(), (int) choices.size());
        EXPECT_EQ (p->getCurrentValueAsText(), choices[(size_t) expected[i].defaultIndex]);
        EXPECT_FLOAT_EQ (p->getDefaultValue(), (float) expected[i].defaultIndex / last);

        for (size_t c = 0; c < choices.size(); ++c)
            EXPECT_EQ (p->getText ((float) c / last, 100), choices[c]) << c;

        EXPECT_EQ (p->isAutomatable(), GetParam().automatable);
    }

    auto* bypass = parameter (*instance, "Bypass");
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (instance->getBypassParameter(), bypass);
}

// The audio callback as the host calls it, wrapper and all, takes nothing from the heap: the
// test binary counts the allocations of this thread, the plug-in's included (its allocation
// calls resolve to the binary's). Two blocks first, so that anything the host side sets up
// once is done.
TEST_P (HostedPlugin, AudioCallbackAllocatesNothing)
{
    auto instance = load (48000.0, 1024);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 1024);

    auto buffer = testBlock (2, 1024, 3);
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);
    instance->processBlock (buffer, midi);

    const vt::test::ScopedAllocationCount allocations;

    for (int block = 0; block < 20; ++block)
        instance->processBlock (buffer, midi);

    EXPECT_EQ (allocations.count(), 0u);
    instance->releaseResources();
}

TEST_P (HostedPlugin, PassesStereoAndMonoAudioBitExact)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    instance->prepareToPlay (48000.0, 512);
    const auto stereo = testBlock (2, 512, 1);
    EXPECT_TRUE (vt::test::bitIdentical (runBlock (*instance, stereo), stereo));
    instance->releaseResources();

    auto layout = instance->getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    const auto mono = testBlock (1, 256, 2);

    if (GetParam().monoLayout)
    {
        ASSERT_TRUE (instance->setBusesLayout (layout));

        instance->prepareToPlay (44100.0, 256);
        EXPECT_TRUE (vt::test::bitIdentical (runBlock (*instance, mono), mono));
        instance->releaseResources();
    }
    else
    {
        // The format has fixed ports: a host with a mono track feeds the signal to both inputs.
        EXPECT_FALSE (instance->setBusesLayout (layout));

        juce::AudioBuffer<float> dualMono (2, 256);
        dualMono.copyFrom (0, 0, mono, 0, 0, 256);
        dualMono.copyFrom (1, 0, mono, 0, 0, 256);

        instance->prepareToPlay (44100.0, 256);
        EXPECT_TRUE (vt::test::bitIdentical (runBlock (*instance, dualMono), dualMono));
        instance->releaseResources();
    }

    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout));
}

TEST_P (HostedPlugin, StateTravelsBetweenInstances)
{
    auto first = load();
    auto second = load();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    const std::pair<const char*, const char*> changed[] = {
        { "Mode", "Left / Right" }, { "Resolution", "32768" }, { "Range", "60 dB" }, { "Peak hold", "Off" },
    };

    for (const auto& [name, text] : changed)
    {
        auto* p = parameter (*first, name);
        ASSERT_NE (p, nullptr) << name;
        p->setValueNotifyingHost (p->getValueForText (text));
        ASSERT_EQ (p->getCurrentValueAsText(), text);
    }

    settle (*first);
    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);
    second->setStateInformation (state.getData(), (int) state.getSize());
    settle (*second);

    for (auto* p : first->getParameters())
    {
        auto* restored = parameter (*second, p->getName (100));
        ASSERT_NE (restored, nullptr);
        EXPECT_EQ (restored->getCurrentValueAsText(), p->getCurrentValueAsText()) << p->getName (100);
    }

    for (const auto& [name, text] : changed)
        EXPECT_EQ (parameter (*second, name)->getCurrentValueAsText(), text) << name;
}

/** Loads the plug-in in one format, outside the parameterised fixture. */
std::unique_ptr<juce::AudioPluginInstance> loadFormat (const HostedFormat& hosted)
{
    auto format = hosted.make();
    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile (found, hosted.identifier);

    if (found.size() != 1)
        return nullptr;

    juce::String error;
    return format->createInstanceFromDescription (*found[0], 48000.0, 512, error);
}

/** The plug-in's own data inside what JUCE's VST3 hosting saves: the component state (base64 in
    the host's XML), without the wrapper's private section that follows the plug-in's data. */
juce::MemoryBlock vst3PluginData (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState, component;
    instance.getStateInformation (hostState);

    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());

    // ... data, 8-byte zero, private data, its 8-byte size, "JUCEPrivateData" (15 bytes).
    const auto size = component.getSize();
    const auto* bytes = static_cast<const char*> (component.getData());

    if (size < 31 || std::memcmp (bytes + size - 15, "JUCEPrivateData", 15) != 0)
        return {};

    juce::uint64 privateSize = 0;
    std::memcpy (&privateSize, bytes + size - 23, 8);
    const auto dataSize = size - 23 - (size_t) privateSize - 8;
    return juce::MemoryBlock (bytes, dataSize);
}

/** The plug-in's own data inside what JUCE's LV2 hosting saves (a lilv state in Turtle): the
    wrapper keeps it as one string property, in JUCE's base64 form. */
juce::MemoryBlock lv2PluginData (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState, data;
    instance.getStateInformation (hostState);
    const auto text = hostState.toString();
    const auto value = text.fromFirstOccurrenceOf ("StateString>", false, false)
                           .fromFirstOccurrenceOf ("\"", false, false)
                           .upToFirstOccurrenceOf ("\"", false, false);
    data.fromBase64Encoding (value);
    return data;
}

TEST (HostedFormats, VST3AndLV2SaveTheSamePluginDataInTheirOwnContainers)
{
    auto vst3 = loadFormat (vt::test::vst3Format());
    auto lv2 = loadFormat (vt::test::lv2Format());
    ASSERT_NE (vst3, nullptr);
    ASSERT_NE (lv2, nullptr);

    for (auto* instance : { vst3.get(), lv2.get() })
    {
        for (const auto& [name, text] : { std::pair { "Mode", "Mid / Side" }, std::pair { "Speed", "Very slow" } })
        {
            auto* p = parameter (*instance, name);
            ASSERT_NE (p, nullptr);
            p->setValueNotifyingHost (p->getValueForText (text));
        }

        settle (*instance);
    }

    const auto fromVst3 = vst3PluginData (*vst3);
    const auto fromLv2 = lv2PluginData (*lv2);
    ASSERT_GT (fromVst3.getSize(), 0u);
    // The same document: root "Vantrel", one PARAM per parameter (in whichever order the
    // wrapper's first accesses created them).
    const auto values = [] (const juce::MemoryBlock& data)
    {
        std::map<juce::String, juce::String> result;

        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize()))
            if (xml->hasTagName ("Vantrel"))
                for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
                    result[child->getStringAttribute ("id")] = child->getStringAttribute ("value");

        return result;
    };
    EXPECT_EQ (fromVst3.getSize(), fromLv2.getSize());
    EXPECT_EQ (values (fromVst3).size(), 7u);
    EXPECT_EQ (values (fromVst3), values (fromLv2));

    // The same data opens in the other format once taken out of its container.
    auto fresh = loadFormat (vt::test::vst3Format());
    ASSERT_NE (fresh, nullptr);
    juce::XmlElement xml ("VST3PluginState");
    xml.createNewChildElement ("IComponent")->addTextElement (fromLv2.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (xml, wrapped);
    fresh->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    settle (*fresh);

    EXPECT_EQ (parameter (*fresh, "Mode")->getCurrentValueAsText(), "Mid / Side");
    EXPECT_EQ (parameter (*fresh, "Speed")->getCurrentValueAsText(), "Very slow");
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin,
                          ::testing::Values (vt::test::vst3Format(), vt::test::lv2Format()),
                          [] (const auto& info) { return info.param.name; });

} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
