/*
 * Reduces a series of loudness readings to one value per pixel column, turns those values into
 * paths, and paints them over a grid with loudness and time labels. A caller passes its readings
 * to fillColumns, hands the filled array to traceColumns and gives the resulting paths to
 * drawTraces, after drawPlotBody has painted the background. Grid and traces line up when both get
 * the same area, span and Scale. The functions keep nothing between calls, so the arrays and paths
 * belong to the caller.
 */
#include "editor/loudness/LoudnessPlot.h"

#include "editor/Colours.h"

#include <cmath>
#include <limits>

namespace vt::loudnessplot
{

namespace
{
    constexpr float timeLabelWidth = 60.0f;

    /** Live: ten divisions of the span, every other one labelled with its age, "now" at the right. */
    void drawTimeBeforeNow (juce::Graphics& g, juce::Rectangle<float> area, double span)
    {
        for (int k = 0; k <= 10; ++k)
        {
            // k counts from the oldest edge: with a span of 300 s, k = 4 gives an age of 300 * 6 /
            // 10 = 180 s.
            const auto age = span * (10 - k) / 10.0;
            const auto x = std::floor (xForAge (age, span, area.getX(), area.getWidth()));
            g.setColour (colours::line);
            // The line for age 0 would start on the right edge, one pixel outside area, so it is
            // pulled back inside.
            g.fillRect (juce::jmin (x, area.getRight() - 1.0f), area.getY(), 1.0f, area.getHeight());

            if (k % 2 == 0)
            {
                g.setColour (colours::dim);
                const auto text = k == 10 ? juce::String ("now") : "-" + durationText (age);
                // Centred on its line, so the first and last labels reach 30 pixels past the sides
                // of area.
                g.drawText (text, juce::Rectangle<float> (x - timeLabelWidth / 2, area.getBottom() + 3.0f, timeLabelWidth, 12.0f),
                            juce::Justification::centred, false);
            }
        }
    }

    /** A file: a line and a label at every round step from its start, and its length at the
        right edge, where it ends. A step's label that would run into the length's is left out. */
    void drawTimeFromStart (juce::Graphics& g, juce::Rectangle<float> area, double span)
    {
        const auto step = timeStepFor (span, area.getWidth(), timeLabelSpacing);
        const auto labelY = area.getBottom() + 3.0f;

        // Strictly below span, because the end is labelled with the file's length instead. k *
        // step is computed afresh each time, so no rounding error builds up along the axis.
        for (int k = 0; k * step < span; ++k)
        {
            // xForAge counts back from the right edge, so a time from the start is turned round:
            // 20 s into a 100 s file has age 80 s.
            const auto x = std::floor (xForAge (span - k * step, span, area.getX(), area.getWidth()));
            g.setColour (colours::line);
            g.fillRect (x, area.getY(), 1.0f, area.getHeight());

            // Keeps labels whose line is at least 72 pixels from the right edge: in an area ending
            // at 500, a line at 428 gets one and a line at 429 does not. The line itself is drawn
            // either way.
            if (x + timeLabelWidth / 2 + 12.0f <= area.getRight() - timeLabelWidth / 2)
            {
                g.setColour (colours::dim);
                g.drawText (durationText (k * step), juce::Rectangle<float> (x - timeLabelWidth / 2, labelY, timeLabelWidth, 12.0f),
                            juce::Justification::centred, false);
            }
        }

        g.setColour (colours::dim);
        g.drawText (durationText (span), juce::Rectangle<float> (area.getRight() - timeLabelWidth, labelY, timeLabelWidth, 12.0f),
                    juce::Justification::centredRight, false);
    }
}

void drawPlotBody (juce::Graphics& g, juce::Rectangle<float> area, float labelWidth, const Scale& s,
                   const LoudnessTarget& target, double span, TimeAxis axis, const juce::Font& labelFont)
{
    // The layers go on from back to front, so moving a step changes what covers what. The labels
    // fall outside area, so the clip of g must leave room to the left and below.
    g.setColour (colours::panel2);
    g.fillRect (area);

    // Tolerance band and target line.
    if (target.active)
    {
        // Higher loudness lies further up: a target of -23 with a tolerance of 1 gives a band from
        // -22 at the top to -24 at the bottom.
        const auto top = s.yFor (target.lufs + target.toleranceLu, area.getY(), area.getHeight());
        const auto bottom = s.yFor (target.lufs - target.toleranceLu, area.getY(), area.getHeight());
        g.setColour (colours::amber.withAlpha (0.12f));
        g.fillRect (area.getX(), top, area.getWidth(), bottom - top);
    }

    // Loudness grid with labels at the left.
    g.setFont (labelFont);

    // The small margin keeps the top grid line when repeated float additions end slightly above
    // topLu. gridStepLu must be positive or the loop would not end.
    for (auto lu = s.bottomLu; lu <= s.topLu + 0.01f; lu += s.gridStepLu)
    {
        const auto y = std::floor (s.yFor (s.reference + lu, area.getY(), area.getHeight()));
        g.setColour (colours::line);
        g.fillRect (area.getX(), y, area.getWidth(), 1.0f);
        g.setColour (colours::dim);
        // With a reference of -23, the line at lu = 9 reads "+9" on a relative scale and "-14" on
        // an absolute one.
        const auto label = s.relative ? (lu > 0.0f ? "+" : "") + juce::String ((int) lu) : juce::String ((int) (s.reference + lu));
        g.drawText (label, juce::Rectangle<float> (area.getX() - labelWidth, y - 6.0f, labelWidth - 4.0f, 12.0f),
                    juce::Justification::centredRight, false);
    }

    if (axis == TimeAxis::fromStart)
        drawTimeFromStart (g, area, span);
    else
        drawTimeBeforeNow (g, area, span);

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
    // Minus infinity loses against any finite reading in jmax, and traceColumns takes it as an
    // empty column.
    const auto none = -std::numeric_limits<float>::infinity();
    std::fill (columns, columns + juce::jmax (0, width), none);

    if (width <= 0)
        return;

    // Each column shows the loudest entry that falls in it, so short peaks stay visible when
    // hours are squeezed into a few hundred pixels.
    for (int i = 0; i < count; ++i)
    {
        // Entries run from oldest to newest: three entries 0.1 s apart with endAge 0 have ages
        // 0.2, 0.1 and 0.
        const auto age = endAge + (count - 1 - i) * secondsPerEntry;
        // Age 0 lies at x = width, so one is subtracted to land in the last column. Entries older
        // than span are not dropped but gather in column 0, so callers should pass no more than
        // the span holds.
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

        // With maxGap 2, values in columns 0 and 3 are joined across the two empty ones, while 0
        // and 4 start separate lines.
        drawing = drawing && emptyRun <= maxGap;
        emptyRun = 0;

        // The middle of the pixel column.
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
    // Restores the caller's clip region on return, so the narrowing below does not affect later
    // drawing.
    const juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (area);
    g.setColour (colours::teal.withAlpha (0.45f));
    g.strokePath (momentary, juce::PathStrokeType (1.0f));
    g.setColour (colours::teal);
    g.strokePath (shortTerm, juce::PathStrokeType (1.6f));
}

PageSplit splitPage (juce::Rectangle<int> area, int topHeight, int topGap, int figuresWidth, int figuresGap) noexcept
{
    // The cuts are taken in order from the local copy of area, so the top band gets the full width
    // and the figures start below it. An 800 x 400 area with 30, 6, 200 and 10 gives a top of 800
    // x 30, figures of 200 x 364 and a plot of 590 x 364.
    PageSplit split;
    split.top = area.removeFromTop (topHeight);
    area.removeFromTop (topGap);
    split.figures = area.removeFromRight (figuresWidth);
    area.removeFromRight (figuresGap);
    split.plot = area;
    return split;
}

} // namespace vt::loudnessplot
