#pragma once

#include "analysis/BroadcastMeters.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

// The scales of the broadcast meters as the meter panel draws them: their numbered marks, where
// a reading sits on a bar, the colours of the bar's zones and the read-outs' texts. Pure, so
// that they can be checked without a window; any thread.

namespace vt::meter
{

/** A numbered mark of a scale: the reading it stands at, in the meter's unit, and its label. */
struct ScaleMark
{
    double reading;
    const char* label;
};

/** The numbered marks of a meter's scale, top to bottom: DIN -50 ... +5 dB, Nordic -36 ... +12
    dB with TEST at 0, BBC 1 ... 7, EBU -12 ... +12 dB with TEST at 0, VU -20 ... +3, K from
    -40 up to its full scale (+20, +14, +12). [any thread] */
const std::vector<ScaleMark>& scaleMarks (BroadcastMeterType type);

/** y of a reading on a bar: the scale's top (traitsOf (type).highest) at top, its bottom at
    top + height; readings beyond either end and non-numbers stay at the ends (a non-number at
    the bottom). [any thread] */
float readingY (BroadcastMeterType type, double reading, float top, float height) noexcept;

/** Where the bar turns amber and red, in the meter's unit: PPMs amber from the alignment mark
    and red above the permitted maximum level (DIN 0 dB, Nordic and EBU +9 dB, BBC 6); the VU
    red above 0 VU; K-meters amber above 0 and red above +4, as the K-system colours them.
    [any thread] */
double amberFrom (BroadcastMeterType type) noexcept;
double redFrom (BroadcastMeterType type) noexcept;

/** A reading with its unit, one decimal: "5.6 PPM", "+3.0 dB", "-2.0 VU", "TEST" never (the
    read-out is a number); "--" for silence (non-finite). [any thread] */
juce::String readingText (BroadcastMeterType type, double reading);

} // namespace vt::meter
