// Damaged and random saved states fed to the built bundle through the VST3 interface
// (IComponent::setState, reached through JUCE's VST3 hosting), as a host does when it reopens a
// project: nothing may crash, and every parameter the host sees stays legal.
//
// The component's state is our own data followed by the wrapper's private section: an 8-byte
// zero, the section, its 8-byte size and "JUCEPrivateData". The size is read from the data, so
// the forged sizes below aim straight at the wrapper's bounds check.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "support/ParameterChecks.h"

#include <cstring>
#include <memory>
#include <vector>

namespace
{

const juce::File bundle { VANTREL_VST3_BUNDLE };
constexpr const char* privateDataIdentifier = "JUCEPrivateData";
constexpr size_t identifierSize = 15;
constexpr size_t trailerSize = identifierSize + sizeof (juce::uint64);   // size field + identifier

using Bytes = std::vector<char>;

/** What the component (IComponent::getState) saves, taken out of the host's state wrapper. */
Bytes componentState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

    juce::MemoryBlock component;

    if (xml != nullptr)
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());

    const auto* data = static_cast<const char*> (component.getData());
    return Bytes (data, data + component.getSize());
}

/** Hands the bytes to IComponent::setState, wrapped as JUCE's VST3 hosting expects. */
void setComponentState (juce::AudioPluginInstance& instance, const Bytes& bytes)
{
    juce::XmlElement xml ("VST3PluginState");
    xml.createNewChildElement ("IComponent")
        ->addTextElement (juce::MemoryBlock (bytes.data(), bytes.size()).toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (xml, hostState);
    instance.setStateInformation (hostState.getData(), (int) hostState.getSize());
}

std::vector<float> valuesOf (juce::AudioPluginInstance& instance)
{
    std::vector<float> values;

    for (auto* parameter : instance.getParameters())
        values.push_back (parameter->getValue());

    return values;
}

void expectAllLegal (juce::AudioPluginInstance& instance, const char* what, int trial)
{
    for (const auto* parameter : instance.getParameters())
        EXPECT_TRUE (vt::test::isLegal (*parameter))
            << what << " " << trial << ": " << parameter->getName (100) << " = " << parameter->getValue();
}

class DamagedState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (bundle.exists()) << bundle.getFullPathName();

        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());
        ASSERT_EQ (found.size(), 1);

        juce::String error;
        instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;

        // Away from the defaults, so that a restore that silently falls back shows.
        // Mode "Left / Right", Resolution "32768", Range "60 dB", Peak hold off.
        auto& parameters = instance->getParameters();
        parameters[0]->setValueNotifyingHost (1.0f);
        parameters[1]->setValueNotifyingHost (1.0f);
        parameters[5]->setValueNotifyingHost (0.0f);
        parameters[6]->setValueNotifyingHost (0.0f);

        valid = componentState (*instance);
        settings = valuesOf (*instance);

        ASSERT_GT (valid.size(), trailerSize + sizeof (juce::uint64));
        ASSERT_EQ (std::memcmp (valid.data() + valid.size() - identifierSize, privateDataIdentifier, identifierSize), 0)
            << "the wrapper no longer ends its state with its private section";
    }

    /** Back to the known settings through a valid state, which must still work. */
    void restoreValid()
    {
        setComponentState (*instance, valid);
        ASSERT_EQ (valuesOf (*instance), settings);
    }

    juce::VST3PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    Bytes valid;
    std::vector<float> settings;
};

TEST_F (DamagedState, ForgedPrivateDataSizesNeitherCrashNorLoseTheSettings)
{
    const auto size = (juce::uint64) valid.size();
    const juce::uint64 sizes[] = {
        size - trailerSize - sizeof (juce::uint64) + 1,   // one byte more than fits before the trailer
        size - trailerSize,
        size,
        size + 1,
        0x7fffffffull,
        0xffffffffull,
        0x100000000ull,
        0x7fffffffffffffffull,
        0x8000000000000000ull,
        0xffffffffffffffffull,                            // -1: the subtraction wraps to a larger size
        0xfffffffffffffff0ull,
    };

    for (const auto forged : sizes)
    {
        SCOPED_TRACE (juce::String::toHexString ((juce::int64) forged).toStdString());
        auto damaged = valid;
        const auto little = juce::ByteOrder::swapIfBigEndian (forged);
        std::memcpy (damaged.data() + damaged.size() - trailerSize, &little, sizeof (little));

        ASSERT_NO_FATAL_FAILURE (restoreValid());
        setComponentState (*instance, damaged);

        // Our own data in front is intact: a sound wrapper ignores the impossible trailer and
        // still restores every setting.
        EXPECT_EQ (valuesOf (*instance), settings);
        expectAllLegal (*instance, "forged size", (int) (forged & 0xffff));
    }
}

TEST_F (DamagedState, FlippedBytesCutsAndRandomStatesLeaveEveryParameterLegal)
{
    juce::Random random (20261216);

    // Bytes changed anywhere, most of them near the end where the wrapper's trailer lives.
    for (int trial = 0; trial < 3000; ++trial)
    {
        auto damaged = valid;
        const auto flips = 1 + random.nextInt (4);

        for (int f = 0; f < flips; ++f)
        {
            const auto nearEnd = random.nextInt (4) != 0;
            const auto span = nearEnd ? std::min<int> (48, (int) damaged.size()) : (int) damaged.size();
            const auto at = damaged.size() - 1 - (size_t) random.nextInt (span);
            damaged[at] = static_cast<char> (random.nextBool() ? random.nextInt (256)
                                                               : damaged[at] ^ (1 << random.nextInt (8)));
        }

        setComponentState (*instance, damaged);
        expectAllLegal (*instance, "flipped", trial);

        if (::testing::Test::HasFailure())
            return;
    }

    // Every cut of the valid state, from nothing to all but its last byte.
    for (size_t length = 0; length < valid.size(); ++length)
    {
        setComponentState (*instance, Bytes (valid.begin(), valid.begin() + (std::ptrdiff_t) length));
        expectAllLegal (*instance, "cut at", (int) length);
    }

    // Random bytes, half of them ending as if they carried a private section.
    for (int trial = 0; trial < 500; ++trial)
    {
        Bytes noise ((size_t) random.nextInt (600));

        for (auto& byte : noise)
            byte = static_cast<char> (random.nextInt (256));

        if (trial % 2 == 0)
            noise.insert (noise.end(), privateDataIdentifier, privateDataIdentifier + identifierSize);

        setComponentState (*instance, noise);
        expectAllLegal (*instance, "random", trial);
    }

    // The instance still takes a valid state afterwards.
    restoreValid();
}

} // namespace
