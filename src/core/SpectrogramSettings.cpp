#include "core/SpectrogramSettings.h"

#include "core/SavedState.h"

#include <optional>

namespace vt
{

const juce::Identifier SpectrogramSettings::type { "SPECTROGRAM" };

namespace
{
    const juce::Identifier historyProperty { "history" };
    const juce::Identifier curveProperty { "curve" };
    const juce::Identifier coloursProperty { "colours" };
    const juce::Identifier topProperty { "topDb" };
    const juce::Identifier spanProperty { "spanDb" };

    /** The saved value when it is written as a whole number of dB among the choices (as
        savedIndex reads an index: nothing else, not "-20.5" nor "-20dB"), else nothing. */
    template <size_t n>
    std::optional<int> savedChoice (const juce::var& value, const std::array<int, n>& choices)
    {
        const auto text = value.toString().trim();
        const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;

        if (digits.isEmpty() || digits.length() > 3 || ! digits.containsOnly ("0123456789"))
            return std::nullopt;

        const auto v = text.getIntValue();
        for (const auto choice : choices)
            if (choice == v)
                return v;

        return std::nullopt;
    }
}

float SpectrogramSettings::top() const noexcept
{
    return (float) topDb.load();
}

float SpectrogramSettings::floor() const noexcept
{
    return (float) (topDb.load() - spanDb.load());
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
    tree.setProperty (topProperty, topDb.load(), nullptr);
    tree.setProperty (spanProperty, spanDb.load(), nullptr);
    return tree;
}

void SpectrogramSettings::restoreFrom (const juce::ValueTree& saved)
{
    if (! saved.hasType (type))
        return;

    if (const auto v = savedIndex (saved[historyProperty], (int) spectrogramSeconds.size())) history = *v;
    if (const auto v = savedIndex (saved[curveProperty], 2))                                 curve = *v;
    if (const auto v = savedIndex (saved[coloursProperty], spectrogramColourCount))          colours = *v;
    if (const auto v = savedChoice (saved[topProperty], spectrogramTopsDb))                  topDb = *v;
    if (const auto v = savedChoice (saved[spanProperty], spectrogramSpansDb))                spanDb = *v;
}

} // namespace vt
