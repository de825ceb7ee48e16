#include "editor/loudness/LoudnessPlot.h"

#include "editor/Colours.h"

#include <cmath>
#include <limits>

namespace vt::loudnessplot
{

void drawPlotBody (juce::Graphics& g, juce::Rectangle<float> area, float labelWidth, const Scale& s,
                   const LoudnessTarget& target, double span, TimeAxis axis, const juce::Font& labelFont)
{
    g.setColour (colours::panel2);
    g.fillRect (area);

    // Tolerance band and target line.
    if (target.active)
    {
        const auto top = s.yFor (target.lufs + target.toleranceLu, area.getY(), area.getHeight());
        const auto bottom = s.yFor (target.lufs - target.toleranceLu, area.getY(), area.getHeight());
        g.setColour (colours::amber.withAlpha (0.12f));
        g.fillRect (area.getX(), top, area.getWidth(), bottom - top);
    }

    // Loudness grid with labels at the left.
    g.setFont (labelFont);

    for (auto lu = s.bottomLu; lu <= s.topLu + 0.01f; lu += s.gridStepLu)
    {
        const auto y = std::floor (s.yFor (s.reference + lu, area.getY(), area.getHeight()));
        g.setColour (colours::line);
        g.fillRect (area.getX(), y, area.getWidth(), 1.0f);
        g.setColour (colours::dim);
        const auto label = s.relative ? (lu > 0.0f ? "+" : "") + juce::String ((int) lu) : juce::String ((int) (s.reference + lu));
        g.drawText (label, juce::Rectangle<float> (area.getX() - labelWidth, y - 6.0f, labelWidth - 4.0f, 12.0f),
                    juce::Justification::centredRight, false);
    }

    // Time axis: ten divisions of the span.
    for (int k = 0; k <= 10; ++k)
    {
        const auto age = span * (10 - k) / 10.0;
        const auto x = std::floor (xForAge (age, span, area.getX(), area.getWidth()));
        g.setColour (colours::line);
        g.fillRect (juce::jmin (x, area.getRight() - 1.0f), area.getY(), 1.0f, area.getHeight());

        if (k % 2 == 0)
        {
            g.setColour (colours::dim);
            const auto text = axis == TimeAxis::fromStart ? durationText (span - age)
                            : k == 10 ? juce::String ("now") : "-" + durationText (age);
            // A file's end label ends at the plot's edge rather than running past it.
            const auto atEnd = axis == TimeAxis::fromStart && k == 10;
            g.drawText (text, juce::Rectangle<float> (atEnd ? x - 60.0f : x - 30.0f, area.getBottom() + 3.0f, 60.0f, 12.0f),
                        atEnd ? juce::Justification::centredRight : juce::Justification::centred, false);
        }
    }

    // The target line over the grid, which it may coincide with.
    if (target.active)
    {
        g.setColour (colours::amber);
        g.fillRect (area.getX(), std::floor (s.yFor (target.lufs, area.getY(), area.getHeight())), area.getWidth(), 1.0f);
    }

    g.setColour (colours::line);
    g.drawRect (area, 1.0f);
}

void fillColumns (const float* values, int count, double secondsPerEntry, double endAge,
                  double span, float* columns, int width) noexcept
{
    const auto none = -std::numeric_limits<float>::infinity();
    std::fill (columns, columns + juce::jmax (0, width), none);

    if (width <= 0)
        return;

    // Each column shows the loudest entry that falls in it, so short peaks stay visible when
    // hours are squeezed into a few hundred pixels.
    for (int i = 0; i < count; ++i)
    {
        const auto age = endAge + (count - 1 - i) * secondsPerEntry;
        const auto column = juce::jlimit (0, width - 1, (int) xForAge (age, span, 0.0f, (float) width) - 1);
        columns[column] = juce::jmax (columns[column], values[i]);
    }
}

void traceColumns (juce::Path& path, const float* columns, int width, juce::Rectangle<float> area, const Scale& s,
                   int maxGap)
{
    path.clear();
    bool drawing = false;
    int emptyRun = 0;

    for (int x = 0; x < width; ++x)
    {
        const auto v = columns[x];

        if (! std::isfinite (v))
        {
            ++emptyRun;
            continue;
        }

        drawing = drawing && emptyRun <= maxGap;
        emptyRun = 0;

        const auto px = area.getX() + (float) x + 0.5f;
        const auto py = s.yFor (v, area.getY(), area.getHeight());

        if (drawing)
            path.lineTo (px, py);
        else
            path.startNewSubPath (px, py);

        drawing = true;
    }
}

void drawTraces (juce::Graphics& g, juce::Rectangle<int> area, const juce::Path& momentary, const juce::Path& shortTerm)
{
    const juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (area);
    g.setColour (colours::teal.withAlpha (0.45f));
    g.strokePath (momentary, juce::PathStrokeType (1.0f));
    g.setColour (colours::teal);
    g.strokePath (shortTerm, juce::PathStrokeType (1.6f));
}

} // namespace vt::loudnessplot
