/*
 * Turns the two stored menu indices into a meter type, an alignment level, captions and a saved
 * child, and back. Reads clamp the index first, so a number outside the menu still gives a real
 * entry. Saving goes through the same clamped reads and writes a key and a level instead of
 * indices, which restoring looks up again.
 */
#include "core/MeterSettings.h"

#include <algorithm>

namespace vt
{

const juce::Identifier MeterSettings::type { "METER" };

namespace
{
    const juce::Identifier meterProperty { "meter" };
    const juce::Identifier alignmentProperty { "alignmentDbfs" };
    constexpr const char* digitalPeakKey = "digital-peak";
    // Must stay in the order of meterAlignmentsDbfs, because one index reads both tables.
    constexpr const char* alignmentNames[] { "-18 dBFS (EBU R 68)", "-20 dBFS (SMPTE RP 155)" };

    int clampedChoice (int choice) noexcept
    {
        return std::clamp (choice, 0, meterChoiceCount - 1);
    }
}

std::optional<BroadcastMeterType> MeterSettings::broadcastType() const noexcept
{
    const auto choice = clampedChoice (meter.load());
    if (choice == 0)
        return std::nullopt;
    // Undoes the offset that "Digital peak" takes up: choice 1 is type 0, choice 3 is type 2.
    return static_cast<BroadcastMeterType> (choice - 1);
}

double MeterSettings::alignmentDbfs() const noexcept
{
    return meterAlignmentsDbfs[(size_t) std::clamp (alignment.load(), 0, (int) meterAlignmentsDbfs.size() - 1)];
}

juce::ValueTree MeterSettings::toValueTree() const
{
    juce::ValueTree tree (type);
    const auto chosen = broadcastType();
    tree.setProperty (meterProperty, chosen ? traitsOf (*chosen).key : digitalPeakKey, nullptr);
    tree.setProperty (alignmentProperty, (int) alignmentDbfs(), nullptr);
    return tree;
}

void MeterSettings::restoreFrom (const juce::ValueTree& saved)
{
    // A state from before the choice existed opens as it looked then.
    meter = 0;
    // Set before any check, so a missing child or an unknown value below simply leaves the
    // defaults standing.
    alignment = 0;

    if (! saved.hasType (type))
        return;

    const auto key = saved[meterProperty].toString();
    if (const auto chosen = broadcastMeterNamed (key.toStdString()))
        meter = 1 + (int) *chosen;

    // Only the whole numbers of the choices, written plainly.
    const auto text = saved[alignmentProperty].toString().trim();
    // The text must match exactly: "-20" selects index 1, while "-20.0" or "-19" matches nothing.
    for (size_t i = 0; i < meterAlignmentsDbfs.size(); ++i)
        if (text == juce::String ((int) meterAlignmentsDbfs[i]))
            alignment = (int) i;
}

const char* meterChoiceName (int choice) noexcept
{
    const auto c = clampedChoice (choice);
    return c == 0 ? "Digital peak" : broadcastMeterTraits[(size_t) (c - 1)].caption;
}

const char* alignmentChoiceName (int index) noexcept
{
    return alignmentNames[(size_t) std::clamp (index, 0, (int) std::size (alignmentNames) - 1)];
}

} // namespace vt
