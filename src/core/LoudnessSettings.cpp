/*
 * Turns the loudness and Stereo view settings into child trees of the saved state and back. Each
 * field is an atomic loaded or stored on its own, with no lock across them, so no field may depend
 * on another. Processor appends the trees when saving and finds them by type when restoring.
 */
#include "core/LoudnessSettings.h"

#include "core/SavedState.h"

namespace vt
{

const juce::Identifier LoudnessSettings::type { "LOUDNESS" };
const juce::Identifier StereoSettings::type { "STEREO" };
const juce::Identifier StereoSettings::legacyViewProperty { "view" };

namespace
{
    // Part of the saved format: under a changed name an older state's value reads as missing, and
    // the setting stays as it is.
    const juce::Identifier viewProperty { "view" };
    const juce::Identifier targetProperty { "target" };
    const juce::Identifier scaleProperty { "scale" };
    const juce::Identifier historyProperty { "history" };
    const juce::Identifier transportProperty { "resetOnPlay" };
    const juce::Identifier scopeProperty { "scope" };
    const juce::Identifier autoGainProperty { "autoGain" };
    const juce::Identifier stripProperty { "strip" };
}

const LoudnessTarget& LoudnessSettings::currentTarget() const noexcept
{
    // Clamped so that the reference is valid for any stored index: with five targets, 7 gives
    // entry 4, "None".
    return loudnessTargets[(size_t) juce::jlimit (0, (int) loudnessTargets.size() - 1, target.load())];
}

juce::ValueTree LoudnessSettings::toValueTree() const
{
    juce::ValueTree tree (type);
    tree.setProperty (viewProperty, view.load(), nullptr);
    tree.setProperty (targetProperty, target.load(), nullptr);
    tree.setProperty (scaleProperty, scale.load(), nullptr);
    tree.setProperty (historyProperty, historyLength.load(), nullptr);
    tree.setProperty (transportProperty, resetOnTransportStart.load() ? 1 : 0, nullptr);
    return tree;
}

void LoudnessSettings::restoreFrom (const juce::ValueTree& saved)
{
    // A state without this child hands in an invalid tree, which has no type, so every setting
    // keeps its value.
    if (! saved.hasType (type))
        return;

    // With four views "3" is taken, while "4", "-1" or an empty value leaves the view alone.
    if (const auto v = savedIndex (saved[viewProperty], views::count))                  view = *v;
    if (const auto v = savedIndex (saved[targetProperty], (int) loudnessTargets.size())) target = *v;
    if (const auto v = savedIndex (saved[scaleProperty], loudnessScaleCount))         scale = *v;
    if (const auto v = savedIndex (saved[historyProperty], (int) historyMinutes.size())) historyLength = *v;
    if (const auto v = savedIndex (saved[transportProperty], 2))                      resetOnTransportStart = *v == 1;
}

juce::ValueTree StereoSettings::toValueTree() const
{
    juce::ValueTree tree (type);
    // legacyViewProperty must stay out of this tree: Processor takes a 1 there as the Stereo view,
    // overriding the saved view index.
    tree.setProperty (scopeProperty, scopeMode.load(), nullptr);
    tree.setProperty (autoGainProperty, autoGain.load() ? 1 : 0, nullptr);
    tree.setProperty (stripProperty, stripLength.load(), nullptr);
    return tree;
}

void StereoSettings::restoreFrom (const juce::ValueTree& saved)
{
    if (! saved.hasType (type))
        return;

    if (const auto v = savedIndex (saved[scopeProperty], scopeModeCount))            scopeMode = *v;
    if (const auto v = savedIndex (saved[autoGainProperty], 2))                      autoGain = *v == 1;
    if (const auto v = savedIndex (saved[stripProperty], (int) stripSeconds.size())) stripLength = *v;
}

} // namespace vt
