#pragma once

#include <cstdint>

namespace vt
{

class Loudness;

/** Loudness range in LU after EBU Tech 3342 from the meter's short-term histogram: of the
    short-term values above -70 LUFS, those at most 20 LU below their mean power are kept, and
    the range is the distance from their 10th to their 95th percentile, at the 0.05 LU
    resolution of the bins. 0 when no value passes. Reads with relaxed atomic loads while the
    audio thread writes. [any thread; the editor calls it on the message thread] */
float loudnessRange (const Loudness& loudness) noexcept;

/** The same over short-term counts summed from several meters (Loudness::rangeBinCount bins,
    laid out as the meter's): the range of pieces measured one by one, as one programme.
    [any thread] */
float loudnessRange (const std::uint64_t* counts) noexcept;

/** Seconds of measurement below which the loudness range is shown as not yet settled. */
constexpr double loudnessRangeSettlingSeconds = 60.0;

} // namespace vt
