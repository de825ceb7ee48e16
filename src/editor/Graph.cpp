#include "editor/Editor.h"

#include "editor/Colours.h"
#include "editor/FontCompat.h"
#include "editor/GraphMaths.h"

#include <cmath>

namespace vt
{

namespace
{
    const juce::Colour backgroundTop { 0xff0c1318 };
    const juce::Colour backgroundBottom { 0xff090e12 };

    /** The Range choice as the parameter holds it at this moment; the host may change it from
        any thread, so it is read afresh each time. */
    int currentRangeIndex (const Processor& processor)
    {
        const auto* raw = processor.apvts.getRawParameterValue (ids::range);
        return graph::rangeIndexFromRaw (raw != nullptr ? raw->load (std::memory_order_relaxed) : 0.0f);
    }

    float currentRangeDb (const Processor& processor)
    {
        return Processor::ranges[(size_t) currentRangeIndex (processor)];
    }

    /** Geometry of one paint, fixed before anything is drawn. */
    struct Frame
    {
        float width, height, rangeDb, zeroY, floorY;

        float yFor (float dB) const noexcept { return graph::yForLevel (dB, height, rangeDb); }
    };

    /** A polyline through the values, one vertex per display point across the full width,
        held between 40 px above the 0 dB line and the floor. */
    juce::Path curvePath (const std::vector<float>& values, const Frame& frame)
    {
        juce::Path path;
        const auto count = values.size();

        if (count == 0)
            return path;

        path.preallocateSpace (static_cast<int> (count) * 3 + 4);
        const auto lastIndex = static_cast<float> (count > 1 ? count - 1 : 1);

        for (size_t i = 0; i < count; ++i)
        {
            const auto x = static_cast<float> (i) / lastIndex * frame.width;
            const auto y = graph::limitLowFirst (frame.yFor (values[i]),
                                                 frame.zeroY - graph::overshoot, frame.floorY);

            if (i == 0)
                path.startNewSubPath (x, y);
            else
                path.lineTo (x, y);
        }

        return path;
    }

    void paintFrequencyGrid (juce::Graphics& g, const View& view, juce::Rectangle<float> bounds)
    {
        const auto right = bounds.getRight();
        const auto bottom = bounds.getBottom();
        const auto labelY = static_cast<int> (bottom) - 15;
        const auto grid = graph::frequencyGrid (view.minHz, view.maxHz);

        g.setFont (makeFont (10.0f));

        for (int i = 0; i < grid.count; ++i)
        {
            const auto& line = grid.lines[(size_t) i];
            const auto x = graph::xForFrequency (line.hz, bounds.getWidth(), view.minHz, view.maxHz);

            g.setColour (juce::Colours::white.withAlpha (line.major ? 0.085f : 0.035f));
            g.drawVerticalLine (static_cast<int> (x), 4.0f, bottom - 16.0f);

            if (! line.major)
                continue;

            const auto placement = graph::frequencyLabelPlacement (x, right);
            g.setColour (colours::dim);
            g.drawText (graph::frequencyLabel (line.hz), placement.boxX, labelY, 40, 12,
                        placement.justification, true);
        }
    }

    void paintLevelGrid (juce::Graphics& g, int rangeIndex, const Frame& frame, float right)
    {
        const auto grid = graph::levelGrid (rangeIndex);

        g.setFont (makeFont (10.0f));

        for (int i = 0; i < grid.count; ++i)
        {
            const auto value = grid.valuesDb[(size_t) i];
            const auto y = static_cast<int> (frame.yFor (static_cast<float> (value)));

            g.setColour (juce::Colours::white.withAlpha (value == 0 ? 0.10f : 0.05f));
            g.drawHorizontalLine (y, 0.0f, right);

            g.setColour (colours::dim);
            g.drawText (juce::String (value), 6, y + 2, 34, 11, juce::Justification::centredLeft, true);
        }
    }

    void paintCurve (juce::Graphics& g, const Spectrum::Curve& curve, int index, bool showPeaks,
                     const Frame& frame, juce::Rectangle<float> bounds)
    {
        const auto colour = index == 0 ? colours::teal : colours::amber;
        const auto path = curvePath (curve.levels, frame);

        if (index == 0)
        {
            auto area = path;
            area.lineTo (bounds.getRight(), frame.floorY);
            area.lineTo (0.0f, frame.floorY);
            area.closeSubPath();

            g.setGradientFill (juce::ColourGradient (colours::teal.withAlpha (0.3f), 0.0f, 0.2f * frame.height,
                                                     colours::teal.withAlpha (0.02f), 0.0f, bounds.getBottom(),
                                                     false));
            g.fillPath (area);
        }

        const juce::PathStrokeType glow (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        const juce::PathStrokeType line (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

        g.setColour (colour.withAlpha (0.18f));
        g.strokePath (path, glow);
        g.setColour (colour);
        g.strokePath (path, line);

        if (showPeaks && ! curve.peaks.empty())
        {
            g.setColour (colour.withAlpha (0.45f));
            g.strokePath (curvePath (curve.peaks, frame),
                          juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }
    }

    void paintLegend (juce::Graphics& g, Mode mode, float right)
    {
        const bool midSide = mode == Mode::midSide;
        const juce::Colour swatches[] { colours::teal, colours::amber };
        const char* names[] { midSide ? "Mid" : "Left", midSide ? "Side" : "Right" };

        g.setFont (makeFont (11.0f, juce::Font::bold));

        for (int i = 0; i < 2; ++i)
        {
            const auto x = right - 120.0f + 58.0f * static_cast<float> (i);

            g.setColour (swatches[i]);
            g.fillRoundedRectangle (x, 12.0f, 14.0f, 3.0f, 1.5f);
            g.setColour (colours::text);
            g.drawText (names[i], static_cast<int> (x) + 18, 6, 40, 14, juce::Justification::centredLeft, true);
        }
    }

    void paintHoverReadout (juce::Graphics& g, juce::Point<float> hover, const std::vector<float>& levels,
                            const View& view, const Frame& frame, juce::Rectangle<float> bounds)
    {
        const auto lastIndex = static_cast<int> (levels.size()) - 1;

        if (lastIndex < 1)
            return;

        const auto index = graph::hoverPointIndex (hover.x, frame.width, lastIndex);
        const auto hz = graph::pointFrequency (index, lastIndex, view.minHz, view.maxHz);
        const auto level = levels[(size_t) index];
        const auto cursorX = frame.width * (static_cast<float> (index) / static_cast<float> (lastIndex));
        const auto dotY = graph::limitLowFirst (frame.yFor (level), frame.zeroY, frame.floorY);

        g.setColour (juce::Colours::white.withAlpha (0.35f));
        g.drawVerticalLine (static_cast<int> (cursorX), 4.0f, bounds.getBottom() - 16.0f);

        g.setColour (colours::teal);
        g.fillEllipse (cursorX - 3.5f, dotY - 3.5f, 7.0f, 7.0f);

        const auto text = graph::hoverReadout (hz, level, frame.rangeDb);
        const auto font = makeFont (12.0f, juce::Font::bold);
        const auto boxWidth = std::ceil (textWidth (font, text)) + 18.0f;
        const auto corner = graph::readoutBoxPosition (cursorX, dotY, boxWidth, bounds.getRight(), bounds.getBottom());
        const juce::Rectangle<float> box { corner.x, corner.y, boxWidth, 24.0f };

        g.setColour (colours::panel.withAlpha (0.95f));
        g.fillRoundedRectangle (box, 5.0f);
        g.setColour (colours::line.brighter (0.3f));
        g.drawRoundedRectangle (box, 5.0f, 1.0f);
        g.setColour (colours::text);
        g.setFont (font);
        g.drawText (text, box, juce::Justification::centred, true);
    }
} // namespace

Editor::Graph::Graph (Editor& owner) : editor (owner)
{
    setTitle ("Spectrum display");
    setDescription ("Frequency spectrum of the input. Hover to read frequency, note and level. "
                    "Double-click to clear peak hold.");
}

Editor::Graph::~Graph() = default;

void Editor::Graph::mouseMove (const juce::MouseEvent& event)
{
    hover = event.position;
    repaint();
    // The footer shows the same read-out, so it follows the mouse too.
    editor.hoverChanged();
}

void Editor::Graph::mouseExit (const juce::MouseEvent&)
{
    hover = { -1.0f, -1.0f };
    repaint();
    editor.hoverChanged();
}

void Editor::Graph::mouseDoubleClick (const juce::MouseEvent&)
{
    for (auto& curve : editor.spectrum.curves)
        std::fill (curve.peaks.begin(), curve.peaks.end(), Spectrum::floorDb);

    repaint();
}

float Editor::Graph::xFor (double hz) const
{
    return graph::xForFrequency (hz, static_cast<float> (getWidth()), editor.view.minHz, editor.view.maxHz);
}

float Editor::Graph::yFor (float dB) const
{
    return graph::yForLevel (dB, static_cast<float> (getHeight()), currentRangeDb (editor.proc));
}

void Editor::Graph::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    g.setGradientFill (juce::ColourGradient (backgroundTop, 0.0f, 0.0f,
                                             backgroundBottom, 0.0f, bounds.getBottom(), false));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (colours::line);
    g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, 1.0f);

    const juce::Graphics::ScopedSaveState savedState (g);
    g.reduceClipRegion (getLocalBounds().reduced (1));

    // The range is read once so that the grid and the curves agree even if the host changes it mid-paint.
    const auto rangeIndex = currentRangeIndex (editor.proc);
    const auto rangeDb = Processor::ranges[(size_t) rangeIndex];
    const Frame frame { bounds.getWidth(), bounds.getHeight(), rangeDb,
                        graph::yForLevel (0.0f, bounds.getHeight(), rangeDb),
                        graph::yForLevel (-rangeDb, bounds.getHeight(), rangeDb) };

    const auto& view = editor.view;
    const auto& spectrum = editor.spectrum;

    paintFrequencyGrid (g, view, bounds);
    paintLevelGrid (g, rangeIndex, frame, bounds.getRight());

    if (spectrum.filled == 0)
    {
        g.setColour (colours::muted);
        g.setFont (makeFont (14.0f));
        g.drawText ("Waiting for audio", bounds, juce::Justification::centred, true);
        return;
    }

    const auto curveCount = juce::jlimit (0, (int) spectrum.curves.size(), spectrum.curveCount);
    const auto showPeaks = editor.peakHoldButton.getToggleState();

    for (int j = curveCount - 1; j >= 0; --j)
        if (! spectrum.curves[(size_t) j].levels.empty())
            paintCurve (g, spectrum.curves[(size_t) j], j, showPeaks, frame, bounds);

    if (curveCount == 2)
        paintLegend (g, view.mode, bounds.getRight());

    if (hover.x >= 0.0f)
        paintHoverReadout (g, hover, spectrum.curves[0].levels, view, frame, bounds);
}

} // namespace vt
