#pragma once

#include "core/View.h"

namespace vt::test
{

/** A view without smoothing or tilt, so that a spectrum's levels are plain band powers in dB. */
inline View flatView (Mode mode, int order)
{
    View view;
    view.mode = mode;
    view.order = order;
    view.smoothing = 0.0f;
    view.slope = 0.0f;
    return view;
}

} // namespace vt::test
