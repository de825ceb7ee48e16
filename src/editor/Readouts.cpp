#include "editor/Readouts.h"

#include "editor/Editor.h"
#include "editor/GraphMaths.h"
#include "editor/Refresh.h"

#include <cmath>

namespace vt::readouts
{

const char* const footerHint = "Hover the display for frequency, note and level. Double-click clears peak hold. "
                               "Audio passes through unchanged.";

double hoverFrequency (float x, int graphWidth, const View& view) noexcept
{
    const auto wf = (float) juce::jmax (graphWidth, 1);
    const int m = spectrumPointCount (graphWidth) - 1;

    // The unrounded point index under the mouse, so the frequency is exact rather than snapped.
    const float t = (float) m * (x / wf);
    return (double) view.minHz * std::pow ((double) view.maxHz / (double) view.minHz, (double) t / (double) m);
}

juce::String hoverText (float x, int graphWidth, const View& view)
{
    const auto hz = hoverFrequency (x, graphWidth, view);
    return graph::frequencyReadout (hz) + "   " + noteName (hz);
}

juce::String statusText (double sampleRate, int fftOrder)
{
    // Orders come from the parameter (11..15); the limit only keeps the shift defined.
    const int fftSize = 1 << juce::jlimit (0, 30, fftOrder);
    return juce::String (sampleRate / 1000.0, 1) + juce::String (juce::CharPointer_UTF8 (" kHz  \xc2\xb7  "))
         + juce::String (fftSize) + "-point FFT";
}

} // namespace vt::readouts
