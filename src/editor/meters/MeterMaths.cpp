#include "editor/meters/MeterMaths.h"

#include "editor/Colours.h"

#include <cmath>

namespace vt::meter
{

namespace
{
    /** A caption box of 14, then a gap of 6, off the top of r. */
    juce::Rectangle<float> takeCaption (juce::Rectangle<float>& r) noexcept
    {
        const auto caption = r.removeFromTop (14.0f);
        r.removeFromTop (6.0f);
        return caption;
    }
}

Layout layoutFor (juce::Rectangle<float> bounds) noexcept
{
    Layout layout;
    auto r = bounds.reduced (14.0f, 12.0f);

    layout.levelCaption = takeCaption (r);

    auto meterArea = r.removeFromTop (juce::jmax (90.0f, 0.42f * r.getHeight()));
    layout.meterArea = meterArea;
    layout.barTop = meterArea.getY();
    // The bottom 16 carry the channel letters; a meter area shorter than that has no bars.
    layout.barHeight = juce::jmax (0.0f, meterArea.getHeight() - 16.0f);

    meterArea.removeFromLeft (26.0f);
    layout.barsLeft = meterArea.getX();
    layout.barsWidth = meterArea.getWidth();

    const auto s = (layout.barsWidth - 10.0f) / 2.0f;

    for (int c = 0; c < 2; ++c)
        layout.bars[c] = { layout.barsLeft + 4.0f + static_cast<float> (c) * (s + 4.0f), layout.barTop,
                           juce::jmax (0.0f, s - 2.0f), layout.barHeight };

    r.removeFromTop (4.0f);
    layout.peakRow = r.removeFromTop (16.0f);
    layout.rmsRow = r.removeFromTop (16.0f);

    r.removeFromTop (14.0f);
    layout.loudnessCaption = takeCaption (r);
    layout.momentaryRow = r.removeFromTop (18.0f);
    layout.shortTermRow = r.removeFromTop (18.0f);
    layout.integratedRow = r.removeFromTop (30.0f);

    r.removeFromTop (12.0f);
    layout.correlationCaption = takeCaption (r);
    layout.correlationBar = r.removeFromTop (12.0f);
    layout.correlationLabels = r.removeFromTop (16.0f);

    return layout;
}

float levelY (float dB, float top, float barHeight) noexcept
{
    const auto d = std::isfinite (dB) ? juce::jlimit (scaleBottomDb, scaleTopDb, dB) : scaleBottomDb;
    return top + barHeight * (scaleTopDb - d) / (scaleTopDb - scaleBottomDb);
}

juce::String levelText (float dB)
{
    return std::isfinite (dB) ? juce::String (dB, 1) : juce::String ("-inf");
}

juce::Colour peakColour (float dB) noexcept
{
    return dB > -0.1f ? colours::red : colours::text;
}

juce::String loudnessText (float lufs)
{
    return std::isfinite (lufs) && lufs > loudnessFloorLufs ? juce::String (lufs, 1) : juce::String ("--");
}

juce::Colour correlationColour (float correlation) noexcept
{
    if (correlation < 0.0f)
        return colours::red;

    return correlation < 0.3f ? colours::amber : colours::teal;
}

float correlationX (float correlation, float left, float width) noexcept
{
    return left + (correlation + 1.0f) / 2.0f * width;
}

juce::String correlationText (bool valid, float correlation)
{
    return valid ? juce::String (correlation, 2) : juce::String ("--");
}

} // namespace vt::meter
