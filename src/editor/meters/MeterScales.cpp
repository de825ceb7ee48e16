/*
 * Turns a broadcast meter's type into what drawing its scale needs: numbered marks, a height on
 * the bar, the starts of the coloured zones and a read-out text. Marks, readings and zone limits
 * share the meter's own unit, so readingY can place them all on one bar. Range and unit come from
 * traitsOf; the only state here is the constant mark tables.
 */
#include "editor/meters/MeterScales.h"

#include <algorithm>
#include <cmath>

namespace vt::meter
{

const std::vector<ScaleMark>& scaleMarks (BroadcastMeterType type)
{
    using T = BroadcastMeterType;
    // The tables are built together on the first call, which C++ guards against concurrent
    // callers, and are never changed afterwards. Callers can therefore keep the returned reference
    // while the program runs.
    static const std::vector<ScaleMark> din { { 5, "+5" }, { 0, "0" }, { -5, "-5" }, { -10, "-10" }, { -20, "-20" },
                                              { -30, "-30" }, { -40, "-40" }, { -50, "-50" } };
    static const std::vector<ScaleMark> nordic { { 12, "+12" }, { 9, "+9" }, { 6, "+6" }, { 0, "TEST" }, { -6, "-6" },
                                                 { -12, "-12" }, { -18, "-18" }, { -24, "-24" }, { -30, "-30" }, { -36, "-36" } };
    static const std::vector<ScaleMark> bbc { { 7, "7" }, { 6, "6" }, { 5, "5" }, { 4, "4" }, { 3, "3" }, { 2, "2" }, { 1, "1" } };
    static const std::vector<ScaleMark> ebu { { 12, "+12" }, { 8, "+8" }, { 4, "+4" }, { 0, "TEST" }, { -4, "-4" },
                                              { -8, "-8" }, { -12, "-12" } };
    static const std::vector<ScaleMark> vu { { 3, "+3" }, { 0, "0" }, { -3, "-3" }, { -5, "-5" }, { -7, "-7" },
                                             { -10, "-10" }, { -20, "-20" } };
    static const std::vector<ScaleMark> k20 { { 20, "+20" }, { 12, "+12" }, { 8, "+8" }, { 4, "+4" }, { 0, "0" }, { -4, "-4" },
                                              { -10, "-10" }, { -20, "-20" }, { -30, "-30" }, { -40, "-40" } };
    static const std::vector<ScaleMark> k14 { { 14, "+14" }, { 8, "+8" }, { 4, "+4" }, { 0, "0" }, { -4, "-4" },
                                              { -10, "-10" }, { -20, "-20" }, { -30, "-30" }, { -40, "-40" } };
    static const std::vector<ScaleMark> k12 { { 12, "+12" }, { 8, "+8" }, { 4, "+4" }, { 0, "0" }, { -4, "-4" },
                                              { -10, "-10" }, { -20, "-20" }, { -30, "-30" }, { -40, "-40" } };

    switch (type)
    {
        case T::ppmDin:    return din;
        case T::ppmNordic: return nordic;
        case T::ppmBbc:    return bbc;
        case T::ppmEbu:    return ebu;
        case T::vu:        return vu;
        case T::k20:       return k20;
        case T::k14:       return k14;
        case T::k12:       return k12;
    }

    // Reached only by a value that matches no enumerator; the reference returned still needs a
    // table to refer to.
    return ebu;
}

float readingY (BroadcastMeterType type, double reading, float top, float height) noexcept
{
    const auto& traits = traitsOf (type);

    // std::clamp passes a NaN through, so it has to be replaced first; infinities are left to the
    // clamp.
    if (std::isnan (reading))
        reading = traits.lowest;

    const auto clamped = std::clamp (reading, traits.lowest, traits.highest);
    // The fraction is measured down from the top because y grows downwards. On a scale from -12 to
    // +12, a reading of 6 gives (12 - 6) / 24 = 0.25 of the height below top.
    return top + (float) ((traits.highest - clamped) / (traits.highest - traits.lowest)) * height;
}

double amberFrom (BroadcastMeterType type) noexcept
{
    using T = BroadcastMeterType;
    switch (type)
    {
        case T::ppmDin:    return -9.0;
        case T::ppmBbc:    return 4.0;
        case T::ppmNordic:
        case T::ppmEbu:
        case T::k20:
        case T::k14:
        case T::k12:
        case T::vu:        return 0.0;   // the VU has no amber zone: red from 0 VU
    }
    return 0.0;
}

// For the VU this equals amberFrom, which leaves its amber zone empty.
double redFrom (BroadcastMeterType type) noexcept
{
    using T = BroadcastMeterType;
    switch (type)
    {
        case T::ppmDin:    return 0.0;
        case T::ppmBbc:    return 6.0;
        case T::ppmNordic:
        case T::ppmEbu:    return 9.0;
        case T::vu:        return 0.0;
        case T::k20:
        case T::k14:
        case T::k12:       return 4.0;
    }
    return 0.0;
}

juce::String readingText (BroadcastMeterType type, double reading)
{
    if (! std::isfinite (reading))
        return "--";

    // No "-0.0" for a reading that rounds to nothing; a sign on every other reading of a scale
    // that runs both ways around its 0 (all but the BBC's marks).
    const auto rounded = std::abs (reading) < 0.05 ? 0.0 : reading;
    // Negative numbers bring their own minus, so only the plus is added: 3 becomes "+3.0" and
    // -0.04, already set to 0, becomes "0.0".
    const auto sign = type != BroadcastMeterType::ppmBbc && rounded > 0.0 ? "+" : "";
    return sign + juce::String (rounded, 1) + " " + traitsOf (type).unit;
}

} // namespace vt::meter
