#include "core/SpectrogramSettings.h"

#include "core/SavedState.h"

namespace vt
{

const juce::Identifier SpectrogramSettings::type { "SPECTROGRAM" };

namespace
{
    const juce::Identifier historyProperty { "history" };
    const juce::Identifier curveProperty { "curve" };
    const juce::Identifier coloursProperty { "colours" };
}

int SpectrogramSettings::seconds() const noexcept
{
    return spectrogramSeconds[(size_t) juce::jlimit (0, (int) spectrogramSeconds.size() - 1, history.load())];
}

juce::ValueTree SpectrogramSettings::toValueTree() const
{
    juce::ValueTree tree (type);
    tree.setProperty (historyProperty, history.load(), nullptr);
    tree.setProperty (curveProperty, curve.load(), nullptr);
    tree.setProperty (coloursProperty, colours.load(), nullptr);
    return tree;
}

void SpectrogramSettings::restoreFrom (const juce::ValueTree& saved)
{
    if (! saved.hasType (type))
        return;

    if (const auto v = savedIndex (saved[historyProperty], (int) spectrogramSeconds.size())) history = *v;
    if (const auto v = savedIndex (saved[curveProperty], 2))                                 curve = *v;
    if (const auto v = savedIndex (saved[coloursProperty], spectrogramColourCount))          colours = *v;
}

} // namespace vt
