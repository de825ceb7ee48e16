// The VST3's optional side-chain input "Reference", as a host sees it through JUCE's VST3
// hosting: off by default (the plug-in looks as before), negotiable, fed without touching the
// main audio, and taken as the reference once it carries audio. The LV2 has none: its ports
// stay as they were.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "support/Buffers.h"
#include "support/HostedFormats.h"

#include <chrono>
#include <thread>

namespace
{

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const vt::test::HostedFormat& hosted, double rate, int block)
{
    const auto format = hosted.make();
    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile (found, hosted.identifier);
    if (found.size() != 1)
        return nullptr;

    EXPECT_EQ (found[0]->numInputChannels, 2) << "a host that never enables the side-chain sees two inputs";
    juce::String error;
    auto instance = format->createInstanceFromDescription (*found[0], rate, block, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

/** Whether the plug-in's own state (base64 inside the XML that JUCE's hosting wraps) names the
    side-chain as its reference. */
bool savesTheSideChain (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    const auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock plugin;
    if (component == nullptr || ! plugin.fromBase64Encoding (component->getAllSubText()))
        return false;
    const auto own = juce::AudioProcessor::getXmlFromBinary (plugin.getData(), (int) plugin.getSize());
    const auto* reference = own != nullptr ? own->getChildByName ("REFERENCE") : nullptr;
    return reference != nullptr && reference->getStringAttribute ("source") == "side-chain";
}

TEST (HostedSideChain, TheVst3OffersAnOptionalReferenceInputThatLeavesTheMainAudioBitExact)
{
    auto instance = loadPlugin (vt::test::vst3Format(), 48000.0, 512);
    ASSERT_NE (instance, nullptr);

    ASSERT_EQ (instance->getBusCount (true), 2);
    EXPECT_EQ (instance->getBus (true, 1)->getName(), "Reference");
    EXPECT_FALSE (instance->getBus (true, 1)->isEnabled());
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);

    auto layout = instance->getBusesLayout();
    for (const auto& [side, accepted] : { std::pair { juce::AudioChannelSet::mono(), true },
                                          std::pair { juce::AudioChannelSet::create5point1(), false },
                                          std::pair { juce::AudioChannelSet::stereo(), true } })
    {
        layout.inputBuses.getReference (1) = side;
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), accepted) << side.getDescription();
    }
    ASSERT_TRUE (instance->setBusesLayout (layout));
    ASSERT_EQ (instance->getTotalNumInputChannels(), 4);

    instance->prepareToPlay (48000.0, 512);

    // Silence on the side-chain: nothing to take as a reference yet.
    juce::MidiBuffer midi;
    const auto run = [&] (int seed, float sideLevel)
    {
        const auto main = vt::test::noise (2, 512, seed);
        auto side = vt::test::noise (2, 512, seed + 1000);
        side.applyGain (sideLevel);

        juce::AudioBuffer<float> buffer (4, 512);
        for (int c = 0; c < 2; ++c)
        {
            buffer.copyFrom (c, 0, main, c, 0, 512);
            buffer.copyFrom (2 + c, 0, side, c, 0, 512);
        }

        instance->processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (std::memcmp (buffer.getReadPointer (c), main.getReadPointer (c), sizeof (float) * 512), 0)
                << "main channel " << c << ", block " << seed;
    };

    for (int i = 0; i < 50; ++i)
        run (i, 0.0f);
    std::this_thread::sleep_for (std::chrono::milliseconds (700));
    EXPECT_FALSE (savesTheSideChain (*instance));

    // Audio on it: the plug-in measures it and takes it as its reference, which the saved
    // state then names, while the main audio still passes bit for bit.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    int seed = 100;
    while (! savesTheSideChain (*instance) && std::chrono::steady_clock::now() < end)
    {
        for (int i = 0; i < 10; ++i)
            run (seed++, 0.5f);
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    EXPECT_TRUE (savesTheSideChain (*instance));

    instance->releaseResources();
}

TEST (HostedSideChain, TheLv2KeepsItsPortsAndHasNoSideChain)
{
    auto instance = loadPlugin (vt::test::lv2Format(), 48000.0, 512);
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getBusCount (true), 1);
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
}

} // namespace
