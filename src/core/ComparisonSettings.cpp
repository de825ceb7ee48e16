/*
 * Writes the flag to a tree only when it is false, so restoring reads a missing property as true.
 */
#include "core/ComparisonSettings.h"

namespace vt
{

const juce::Identifier ComparisonSettings::type { "COMPARISON" };

namespace
{
    const juce::Identifier matchProperty { "matchLoudness" };
}

juce::ValueTree ComparisonSettings::toValueTree() const
{
    juce::ValueTree tree (type);

    if (! matchLoudness.load())
        tree.setProperty (matchProperty, false, nullptr);

    return tree;
}

void ComparisonSettings::restoreFrom (const juce::ValueTree& saved)
{
    // A tree of another type, or an invalid one, also gives true.
    matchLoudness = ! saved.hasType (type) || ! saved.hasProperty (matchProperty) || (bool) saved[matchProperty];
}

} // namespace vt
