#include "core/LoudnessSettings.h"

#include <optional>

namespace vt
{

const juce::Identifier LoudnessSettings::type { "LOUDNESS" };
const juce::Identifier StereoSettings::type { "STEREO" };

namespace
{
    const juce::Identifier viewProperty { "view" };
    const juce::Identifier targetProperty { "target" };
    const juce::Identifier scaleProperty { "scale" };
    const juce::Identifier historyProperty { "history" };
    const juce::Identifier transportProperty { "resetOnPlay" };
    const juce::Identifier scopeProperty { "scope" };
    const juce::Identifier autoGainProperty { "autoGain" };
    const juce::Identifier stripProperty { "strip" };

    /** A whole number in 0..count-1, written in plain digits (no locale can change those). */
    std::optional<int> indexIn (const juce::var& value, int count)
    {
        const auto text = value.toString().trim();

        if (text.isEmpty() || text.length() > 3 || ! text.containsOnly ("0123456789"))
            return std::nullopt;

        const auto index = text.getIntValue();
        return index < count ? std::optional<int> (index) : std::nullopt;
    }
}

const LoudnessTarget& LoudnessSettings::currentTarget() const noexcept
{
    return loudnessTargets[(size_t) juce::jlimit (0, (int) loudnessTargets.size() - 1, target.load())];
}

juce::ValueTree LoudnessSettings::toValueTree() const
{
    juce::ValueTree tree (type);
    tree.setProperty (viewProperty, loudnessView.load() ? 1 : 0, nullptr);
    tree.setProperty (targetProperty, target.load(), nullptr);
    tree.setProperty (scaleProperty, scale.load(), nullptr);
    tree.setProperty (historyProperty, historyLength.load(), nullptr);
    tree.setProperty (transportProperty, resetOnTransportStart.load() ? 1 : 0, nullptr);
    return tree;
}

void LoudnessSettings::restoreFrom (const juce::ValueTree& saved)
{
    if (! saved.hasType (type))
        return;

    if (const auto v = indexIn (saved[viewProperty], 2))                           loudnessView = *v == 1;
    if (const auto v = indexIn (saved[targetProperty], (int) loudnessTargets.size())) target = *v;
    if (const auto v = indexIn (saved[scaleProperty], loudnessScaleCount))         scale = *v;
    if (const auto v = indexIn (saved[historyProperty], (int) historyMinutes.size())) historyLength = *v;
    if (const auto v = indexIn (saved[transportProperty], 2))                      resetOnTransportStart = *v == 1;
}

juce::ValueTree StereoSettings::toValueTree() const
{
    juce::ValueTree tree (type);
    tree.setProperty (viewProperty, stereoView.load() ? 1 : 0, nullptr);
    tree.setProperty (scopeProperty, scopeMode.load(), nullptr);
    tree.setProperty (autoGainProperty, autoGain.load() ? 1 : 0, nullptr);
    tree.setProperty (stripProperty, stripLength.load(), nullptr);
    return tree;
}

void StereoSettings::restoreFrom (const juce::ValueTree& saved)
{
    if (! saved.hasType (type))
        return;

    if (const auto v = indexIn (saved[viewProperty], 2))                          stereoView = *v == 1;
    if (const auto v = indexIn (saved[scopeProperty], scopeModeCount))            scopeMode = *v;
    if (const auto v = indexIn (saved[autoGainProperty], 2))                      autoGain = *v == 1;
    if (const auto v = indexIn (saved[stripProperty], (int) stripSeconds.size())) stripLength = *v;
}

} // namespace vt
