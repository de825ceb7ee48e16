#pragma once

#include "analysis/Meters.h"
#include "analysis/Spectrum.h"
#include "analysis/StereoBands.h"
#include "core/View.h"
#include "editor/meters/LiveBroadcastMeter.h"

#include <limits>

namespace vt
{

/** What the window measures of the live input: the refresh cycle writes it from the
    processor's FIFO at every tick, the views read it. [message thread] */
struct LiveInput
{
    Spectrum spectrum;
    Meters meters;
    View view;          // the settings the spectrum was last computed with
    StereoBands stereoBands;
    meter::LiveBroadcastMeter broadcastMeter;   // the panel's broadcast meter, when one is chosen
    float heldPeak[2] { -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };
};

} // namespace vt
