#pragma once

#include "core/View.h"

#include <juce_core/juce_core.h>

namespace vt
{

/** The footer's texts, as pure functions of their inputs. */
namespace readouts
{
    /** The footer's text while the mouse is not over the graph. */
    extern const char* const footerHint;

    /** The exact frequency in Hz under x on a graph of the given width, on the view's log axis.
        Uses the same point grid as the spectrum, so x = 0 is View::minHz. [any thread] */
    double hoverFrequency (float x, int graphWidth, const View& view) noexcept;

    /** Frequency and note under x, e.g. "632 Hz   D#5 +23 ct". [message thread] */
    juce::String hoverText (float x, int graphWidth, const View& view);

    /** Sample rate and FFT size, e.g. "48.0 kHz  ·  8192-point FFT". [any thread] */
    juce::String statusText (double sampleRate, int fftOrder);
}

} // namespace vt
