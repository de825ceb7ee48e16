// Loads the built Vantrel.vst3 through JUCE's own VST3 hosting and checks what a host sees.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "support/Buffers.h"

#include <cmath>
#include <memory>

namespace
{

const juce::File bundle { VANTREL_VST3_BUNDLE };

class HostedPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (bundle.exists()) << bundle.getFullPathName();

        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());
        ASSERT_EQ (found.size(), 1);
        description = *found[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int block = 512)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, rate, block, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    juce::VST3PluginFormat format;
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

/** Noise plus values a bit-exact copy must survive: a denormal, signed zero, full scale. */
juce::AudioBuffer<float> testBlock (int channels, int samples, int seed)
{
    auto buffer = vt::test::noise (channels, samples, seed);
    buffer.setSample (0, 0, 1.0e-40f);
    buffer.setSample (0, 1, -0.0f);
    buffer.setSample (0, 2, 1.0f);
    return buffer;
}

TEST_F (HostedPlugin, FactoryDescribesThePlugIn)
{
    EXPECT_EQ (description.name, "Vantrel");
    EXPECT_EQ (description.manufacturerName, "Orlenn");
    EXPECT_EQ (description.category, "Fx|Analyzer");
    EXPECT_EQ (description.version, "1.0.0");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
}

TEST_F (HostedPlugin, ExposesSevenParametersAndTheWrappersBypass)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    struct Expected { const char* name; const char* text; };
    const Expected expected[] = {
        { "Mode", "Stereo" },         { "Resolution", "8192" }, { "Smoothing", "1/6 octave" },
        { "Slope", "4.5 dB/oct" },    { "Speed", "Medium" },    { "Range", "90 dB" },
        { "Peak hold", "On" },
    };

    const auto& parameters = instance->getParameters();
    ASSERT_EQ (parameters.size(), 8);

    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (parameters[i]->getName (100), expected[i].name);
        EXPECT_EQ (parameters[i]->getCurrentValueAsText(), expected[i].text);
        EXPECT_FALSE (parameters[i]->isAutomatable());
    }

    EXPECT_EQ (parameters[7]->getName (100), "Bypass");
    EXPECT_EQ (instance->getBypassParameter(), parameters[7]);
}

TEST_F (HostedPlugin, PassesStereoAndMonoAudioBitExact)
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
    ASSERT_TRUE (instance->setBusesLayout (layout));

    instance->prepareToPlay (44100.0, 256);
    const auto mono = testBlock (1, 256, 2);
    EXPECT_TRUE (vt::test::bitIdentical (runBlock (*instance, mono), mono));
    instance->releaseResources();

    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout));
}

TEST_F (HostedPlugin, StateTravelsBetweenInstances)
{
    auto first = load();
    auto second = load();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    // Mode "Left / Right", Resolution "32768", Range "60 dB", Peak hold off.
    const auto& params = first->getParameters();
    params[0]->setValueNotifyingHost (1.0f);
    params[1]->setValueNotifyingHost (1.0f);
    params[5]->setValueNotifyingHost (0.0f);
    params[6]->setValueNotifyingHost (0.0f);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);
    second->setStateInformation (state.getData(), (int) state.getSize());

    const auto& restored = second->getParameters();
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (restored[i]->getCurrentValueAsText(), params[i]->getCurrentValueAsText()) << i;

    EXPECT_EQ (restored[0]->getCurrentValueAsText(), "Left / Right");
    EXPECT_EQ (restored[1]->getCurrentValueAsText(), "32768");
    EXPECT_EQ (restored[5]->getCurrentValueAsText(), "60 dB");
    EXPECT_EQ (restored[6]->getCurrentValueAsText(), "Off");
}

} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
