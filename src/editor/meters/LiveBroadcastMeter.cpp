/*
 * Runs one broadcast meter for display. follow() has to take up a choice and a valid rate before
 * update() measures anything; until then choice is 0, update() returns at once and the level calls
 * give -inf. CachedText keeps a read-out's string from one repaint to the next.
 */
#include "editor/meters/LiveBroadcastMeter.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace vt::meter
{

void LiveBroadcastMeter::follow (const MeterSettings& settings, double sampleRate)
{
    alignment = settings.alignmentDbfs();
    const auto type = settings.broadcastType();
    const auto newChoice = type ? 1 + (int) *type : 0;

    if (! type || ! std::isfinite (sampleRate) || sampleRate <= 0.0)
    {
        choice = 0;
        return;
    }

    // A new rate goes through prepare(), which takes the type as well, so a choice changed in the
    // same call needs no setType().
    if (sampleRate != rate)
    {
        meter.prepare (*type, sampleRate, 2);
        rate = sampleRate;
    }
    else if (newChoice != choice)
    {
        meter.setType (*type);
    }

    choice = newChoice;
}

void LiveBroadcastMeter::update (const float* left, const float* right, int n) noexcept
{
    if (choice == 0 || n <= 0)
        return;

    const float* channels[] { left, right };
    meter.process (channels, 2, n);
}

std::optional<BroadcastMeterType> LiveBroadcastMeter::shown() const noexcept
{
    if (choice == 0)
        return std::nullopt;
    // Undoes the 1 + of follow(): choice 1 is the enum's value 0.
    return static_cast<BroadcastMeterType> (choice - 1);
}

double LiveBroadcastMeter::reading (int channel) const noexcept
{
    if (choice == 0)
        return -std::numeric_limits<double>::infinity();
    return toMeterUnits (meter.type(), meter.levelDbfs (channel), alignment);
}

double LiveBroadcastMeter::highestDbfs() const noexcept
{
    if (choice == 0)
        return -std::numeric_limits<double>::infinity();
    return std::max (meter.levelDbfs (0), meter.levelDbfs (1));
}

const juce::String& LiveBroadcastMeter::CachedText::textFor (double value, BroadcastMeterType type,
                                                            juce::String (*make) (BroadcastMeterType, double))
{
    // Rebuilt only when the shown tenth or the meter changes; a steady reading allocates nothing.
    value = std::isfinite (value) ? std::round (value * 10.0) / 10.0 : value;
    // Bits are compared because NaN never equals itself and would rebuild every time. -12.34 and
    // -12.26 both round to -12.3 and share one text.
    if (shownType != (int) type || std::memcmp (&value, &shownValue, sizeof (double)) != 0)
    {
        shownValue = value;
        shownType = (int) type;
        text = make (type, value);
    }

    return text;
}

} // namespace vt::meter
