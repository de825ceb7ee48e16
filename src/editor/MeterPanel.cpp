/*
 * Paints the panel of level bars, loudness rows and correlation bar, and clears the held peaks on
 * a click. Painting derives the layout from the current bounds, then passes it with the meter
 * values to one drawing helper per section. The panel keeps no readings of its own: it reads the
 * editor's meters and held peaks and the processor's loudness, so it shows whatever these hold at
 * the moment of the repaint.
 */
#include "editor/Editor.h"

#include "editor/Colours.h"
#include "editor/FontCompat.h"
#include "editor/MeterMaths.h"
#include "editor/Readouts.h"

namespace vt
{

namespace
{
    const juce::Colour trackColour { 0xff0a1014 };
    constexpr int scaleMarksDb[] { 0, -6, -12, -24, -36, -48, -60 };

    void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box)
    {
        g.setColour (colours::dim);
        g.setFont (makeFont (10.0f, juce::Font::bold));
        g.drawText (text, box, juce::Justification::centredLeft, true);
    }

    /** A muted label on the left and a value on the right of one row. */
    void drawRow (juce::Graphics& g, const juce::String& label, const juce::String& value,
                  juce::Rectangle<float> row, const juce::Font& valueFont, juce::Colour valueColour)
    {
        g.setColour (colours::muted);
        g.setFont (makeFont (11.5f));
        g.drawText (label, row, juce::Justification::centredLeft, true);

        g.setColour (valueColour);
        g.setFont (valueFont);
        g.drawText (value, row, juce::Justification::centredRight, true);
    }

    // Draws back to front: scale, track, faint peak fill, solid RMS fill, held-peak line, and the
    // 0 dB line over both bars at the end. Another order could hide the thin marks under the
    // fills.
    void drawLevelBars (juce::Graphics& g, const meter::Layout& layout, const Meters& meters, const float* held)
    {
        const auto y = [&layout] (float dB) { return meter::levelY (dB, layout.barTop, layout.barHeight); };
        const auto barBottom = layout.barTop + layout.barHeight;

        g.setColour (colours::dim);
        g.setFont (makeFont (9.5f));

        for (auto mark : scaleMarksDb)
            g.drawText (juce::String (mark), static_cast<int> (layout.meterArea.getX()),
                        static_cast<int> (y (static_cast<float> (mark))) - 6, 22, 12,
                        juce::Justification::centredRight, true);

        // One gradient spans both bars so that equal levels look equal: red at 0 dBFS, amber
        // at -7.5, teal from -30 down.
        juce::ColourGradient levelGradient (colours::red, 0.0f, y (0.0f), colours::teal, 0.0f, y (-30.0f), false);
        // The position is a fraction of the way from 0 to -30 dB: a quarter of 30 dB is 7.5 dB.
        levelGradient.addColour (0.25, colours::amber);

        const char* const letters[] { "L", "R" };

        for (int c = 0; c < 2; ++c)
        {
            const auto bar = layout.bars[c];
            // Fills run from the level's y down to the bar's bottom; the limit keeps a level below
            // the bottom from giving a negative height.
            const auto fillFrom = [&] (float dB)
            {
                const auto top = y (dB);
                return juce::Rectangle<float> (bar.getX(), top, bar.getWidth(), juce::jmax (0.0f, barBottom - top));
            };

            g.setColour (trackColour);
            g.fillRoundedRectangle (bar, 3.0f);

            g.setGradientFill (levelGradient);
            g.setOpacity (0.35f);
            g.fillRect (fillFrom (meters.peak[c]));

            // Setting the gradient again restores full opacity; otherwise the RMS fill would keep
            // the 0.35 of the peak fill and the two would no longer stand apart.
            g.setGradientFill (levelGradient);
            g.fillRect (fillFrom (meters.rms[c]));

            g.setColour (colours::text);
            g.fillRect (bar.getX(), y (held[c]) - 1.0f, bar.getWidth(), 2.0f);

            g.setColour (colours::muted);
            g.setFont (makeFont (10.0f, juce::Font::bold));
            g.drawText (letters[c], static_cast<int> (bar.getX()), static_cast<int> (barBottom) + 2,
                        static_cast<int> (bar.getWidth()), 12, juce::Justification::centred, true);
        }

        g.setColour (juce::Colours::white.withAlpha (0.25f));
        g.drawHorizontalLine (static_cast<int> (y (0.0f)), layout.barsLeft + 2.0f, layout.barsLeft + layout.barsWidth);
    }

    // The rows show the louder of the two channels. Peak takes the held values, matching the lines
    // on the bars, while RMS takes the current ones.
    void drawLevelReadouts (juce::Graphics& g, const meter::Layout& layout, const Meters& meters, const float* held)
    {
        const auto peak = juce::jmax (held[0], held[1]);
        const auto rms = juce::jmax (meters.rms[0], meters.rms[1]);
        const auto font = makeFont (11.5f);

        drawRow (g, "Peak", meter::levelText (peak), layout.peakRow, font, meter::peakColour (peak));
        drawRow (g, "RMS", meter::levelText (rms), layout.rmsRow, font, colours::text);
    }

    void drawLoudness (juce::Graphics& g, const meter::Layout& layout, const Loudness& loudness)
    {
        // All three rows come from one call, so a pending reset blanks them together.
        const auto [momentary, shortTerm, integrated] = readouts::loudnessReadings (loudness);

        drawCaption (g, "LOUDNESS  LUFS", layout.loudnessCaption);
        drawRow (g, "Momentary", meter::loudnessText (momentary), layout.momentaryRow,
                 makeFont (13.0f, juce::Font::bold), colours::text);
        drawRow (g, "Short-term", meter::loudnessText (shortTerm), layout.shortTermRow,
                 makeFont (13.0f, juce::Font::bold), colours::text);
        drawRow (g, "Integrated", meter::loudnessText (integrated), layout.integratedRow,
                 makeFont (20.0f, juce::Font::bold), colours::amber);
    }

    void drawCorrelation (juce::Graphics& g, const meter::Layout& layout, const Meters& meters)
    {
        const auto bar = layout.correlationBar;
        // Cut to a whole pixel so that the fill starts exactly at the centre line: a bar at x 10
        // and 101 wide gives 60.5, hence 60.
        const auto centreX = static_cast<float> (static_cast<int> (bar.getX() + bar.getWidth() / 2.0f));

        drawCaption (g, "CORRELATION", layout.correlationCaption);

        g.setColour (trackColour);
        g.fillRoundedRectangle (bar, 3.0f);

        g.setColour (juce::Colours::white.withAlpha (0.18f));
        g.drawVerticalLine (static_cast<int> (centreX), bar.getY(), bar.getBottom());

        // Without a valid correlation only the track, centre line and labels are drawn, and the
        // text in the middle gets the same flag.
        if (meters.correlationValid)
        {
            const auto x = meter::correlationX (meters.correlation, bar.getX(), bar.getWidth());
            const auto colour = meter::correlationColour (meters.correlation);

            g.setColour (colour.withAlpha (0.35f));
            // The fill spans the gap between centre and marker on either side: centre 60 and x 40
            // give a box from 40, 20 wide.
            g.fillRect (juce::jmin (centreX, x), bar.getY() + 2.0f,
                        std::abs (x - centreX), juce::jmax (0.0f, bar.getHeight() - 4.0f));

            g.setColour (colour);
            g.fillRoundedRectangle (x - 2.0f, bar.getY() - 1.0f, 4.0f, bar.getHeight() + 2.0f, 2.0f);
        }

        const auto labels = layout.correlationLabels;

        g.setColour (colours::dim);
        g.setFont (makeFont (10.0f));
        g.drawText ("-1", labels, juce::Justification::centredLeft, true);
        g.drawText ("+1", labels, juce::Justification::centredRight, true);

        g.setColour (colours::text);
        g.setFont (makeFont (11.5f, juce::Font::bold));
        g.drawText (meter::correlationText (meters.correlationValid, meters.correlation), labels,
                    juce::Justification::centred, true);
    }
} // namespace

// The title names the panel for screen readers, as its contents are painted and are not separate
// components. The panel works on the editor's own data, so the editor must outlive it.
Editor::MeterPanel::MeterPanel (Editor& owner) : editor (owner)
{
    setTitle ("Level, loudness and correlation meters");
}

Editor::MeterPanel::~MeterPanel() = default;

// A press anywhere on the panel counts. Both channels are cleared together, since the Peak row
// shows the higher of the two and one left over would keep it up.
void Editor::MeterPanel::mouseDown (const juce::MouseEvent&)
{
    // Only the held peaks: the next refresh tick refills them from the decaying peaks.
    editor.heldPeak[0] = -std::numeric_limits<float>::infinity();
    editor.heldPeak[1] = -std::numeric_limits<float>::infinity();
    repaint();
}

// The background fills the whole panel and so has to go first. The layout is worked out anew on
// every paint, so no stored positions can go stale after a resize.
void Editor::MeterPanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto layout = meter::layoutFor (bounds);

    g.setColour (colours::panel2);
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (colours::line);
    g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, 1.0f);

    drawCaption (g, "LEVEL  dBFS", layout.levelCaption);
    drawLevelBars (g, layout, editor.meters, editor.heldPeak);
    drawLevelReadouts (g, layout, editor.meters, editor.heldPeak);
    drawLoudness (g, layout, editor.proc.loudness);
    drawCorrelation (g, layout, editor.meters);
}

} // namespace vt
