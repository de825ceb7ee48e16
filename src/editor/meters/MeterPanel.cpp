#include "editor/meters/MeterPanel.h"

#include "core/Processor.h"
#include "editor/sources/LiveInput.h"

#include "analysis/IntegratedLoudness.h"
#include "editor/Colours.h"
#include "editor/FontCompat.h"
#include "editor/meters/MeterMaths.h"
#include "editor/meters/MeterScales.h"
#include "editor/Readouts.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vt
{

namespace
{
    const juce::Colour trackColour { 0xff0a1014 };
    constexpr int scaleMarksDb[] { 0, -6, -12, -24, -36, -48, -60 };
    const char* const channelLetters[] { "L", "R" };

    float levelYFor (const meter::Layout& layout, float dB)
    {
        return meter::levelY (dB, layout.barTop, layout.barHeight);
    }

    float correlationCentreX (const meter::Layout& layout)
    {
        const auto bar = layout.correlationBar;
        return static_cast<float> (static_cast<int> (bar.getX() + bar.getWidth() / 2.0f));
    }

    juce::Rectangle<float> barFill (const meter::Layout& layout, int channel, float dB)
    {
        const auto bar = layout.bars[channel];
        const auto top = levelYFor (layout, dB);
        const auto bottom = layout.barTop + layout.barHeight;
        return { bar.getX(), top, bar.getWidth(), juce::jmax (0.0f, bottom - top) };
    }

    float readingYFor (const meter::Layout& layout, BroadcastMeterType type, double reading)
    {
        return meter::readingY (type, reading, layout.barTop, layout.barHeight);
    }

    // The static layers' key: the window's height, and which scale the panel draws.
    juce::int64 layerKey (int editorHeight, std::optional<BroadcastMeterType> shown)
    {
        return (juce::int64) editorHeight + ((juce::int64) (shown ? 1 + (int) *shown : 0) << 32);
    }

    juce::String dbfsText (BroadcastMeterType, double dbfs)
    {
        return meter::levelText ((float) dbfs);
    }

    // The right-click menu of the level meter: which meter, and the alignment level the
    // analogue-style scales sit on.
    void showMeterMenu (MeterPanel& panel)
    {
        auto& settings = panel.proc.meterSettings;
        juce::PopupMenu menu;
        menu.addSectionHeader ("Meter");
        for (int choice = 0; choice < meterChoiceCount; ++choice)
            menu.addItem (1 + choice, meterChoiceName (choice), true, settings.meter.load() == choice);

        menu.addSectionHeader ("Alignment");
        for (int i = 0; i < (int) meterAlignmentsDbfs.size(); ++i)
            menu.addItem (100 + i, alignmentChoiceName (i), true, settings.alignment.load() == i);

        juce::Component::SafePointer<MeterPanel> safe (&panel);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&panel), [safe] (int result)
        {
            if (safe == nullptr || result == 0)
                return;

            auto& s = safe->proc.meterSettings;
            if (result >= 100)
                s.alignment = result - 100;
            else
                s.meter = result - 1;

            safe->live.broadcastMeter.follow (s, safe->proc.sampleRate.load());
            safe->repaint();
        });
    }
} // namespace

const juce::String& MeterPanel::CachedText::textFor (float value, juce::String (*make) (float))
{
    // Rebuilt only when the value changes; a quiet or steady input allocates nothing.
    if (! built || std::memcmp (&value, &shownValue, sizeof (float)) != 0)
    {
        shownValue = value;
        text = make (value);
        built = true;
    }

    return text;
}

MeterPanel::MeterPanel (LiveInput& input, Processor& processor)
    : live (input), proc (processor),
      fonts { makeFont (10.0f, juce::Font::bold), makeFont (9.5f), makeFont (11.5f), makeFont (13.0f, juce::Font::bold),
              makeFont (20.0f, juce::Font::bold), makeFont (10.0f), makeFont (11.5f, juce::Font::bold) }
{
    setTitle ("Level, loudness and correlation meters");
    // Every pixel is painted, the window's background included, so nothing is drawn under it.
    setOpaque (true);
}

MeterPanel::~MeterPanel() = default;

void MeterPanel::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        showMeterMenu (*this);
        return;
    }

    // Only the held peaks: the next refresh tick refills them from the decaying peaks.
    live.heldPeak[0] = -std::numeric_limits<float>::infinity();
    live.heldPeak[1] = -std::numeric_limits<float>::infinity();
    repaint();
}

void MeterPanel::drawCaption (juce::Graphics& g, const char* text, juce::Rectangle<float> box) const
{
    g.setColour (colours::dim);
    g.setFont (fonts.caption);
    g.drawText (text, box, juce::Justification::centredLeft, true);
}

void MeterPanel::drawValue (juce::Graphics& g, const juce::String& value, juce::Rectangle<float> row,
                                    const juce::Font& font, juce::Colour colour) const
{
    g.setColour (colour);
    g.setFont (font);
    g.drawText (value, row, juce::Justification::centredRight, true);
}

void MeterPanel::paintStaticLayer (juce::Graphics& g, const meter::Layout& layout)
{
    const auto bounds = getLocalBounds().toFloat();

    g.setGradientFill (windowBackground (getParentHeight(), getY()));
    g.fillAll();

    g.setColour (colours::panel2);
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (colours::line);
    g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, 1.0f);

    const auto shown = live.broadcastMeter.shown();

    if (shown)
    {
        // A broadcast meter's own scale: its numbered marks, in its unit.
        const auto caption = juce::String ("LEVEL  ") + traitsOf (*shown).shortName;
        drawCaption (g, caption.toRawUTF8(), layout.levelCaption);

        g.setColour (colours::dim);
        g.setFont (fonts.scale);

        for (const auto& mark : meter::scaleMarks (*shown))
            g.drawText (mark.label, static_cast<int> (layout.meterArea.getX()) - 4,
                        static_cast<int> (readingYFor (layout, *shown, mark.reading)) - 6, 26, 12,
                        juce::Justification::centredRight, false);
    }
    else
    {
        drawCaption (g, "LEVEL  dBFS", layout.levelCaption);

        g.setColour (colours::dim);
        g.setFont (fonts.scale);

        for (auto mark : scaleMarksDb)
            g.drawText (juce::String (mark), static_cast<int> (layout.meterArea.getX()),
                        static_cast<int> (levelYFor (layout, static_cast<float> (mark))) - 6, 22, 12,
                        juce::Justification::centredRight, true);
    }

    const auto barBottom = layout.barTop + layout.barHeight;

    for (int c = 0; c < 2; ++c)
    {
        const auto bar = layout.bars[c];
        g.setColour (trackColour);
        g.fillRoundedRectangle (bar, 3.0f);

        g.setColour (colours::muted);
        g.setFont (fonts.caption);
        g.drawText (channelLetters[c], static_cast<int> (bar.getX()), static_cast<int> (barBottom) + 2,
                    static_cast<int> (bar.getWidth()), 12, juce::Justification::centred, true);
    }

    const std::pair<const char*, juce::Rectangle<float>> rowLabels[] {
        { shown ? traitsOf (*shown).shortName : "Peak", layout.peakRow }, { shown ? "dBFS" : "RMS", layout.rmsRow },
        { "Momentary", layout.momentaryRow },
        { "Short-term", layout.shortTermRow }, { "Integrated", layout.integratedRow } };

    for (const auto& [text, row] : rowLabels)
    {
        g.setColour (colours::muted);
        g.setFont (fonts.row);
        g.drawText (text, row, juce::Justification::centredLeft, true);
    }

    drawCaption (g, "LOUDNESS  LUFS", layout.loudnessCaption);
    drawCaption (g, "CORRELATION", layout.correlationCaption);

    const auto bar = layout.correlationBar;
    g.setColour (trackColour);
    g.fillRoundedRectangle (bar, 3.0f);

    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.drawVerticalLine (static_cast<int> (correlationCentreX (layout)), bar.getY(), bar.getBottom());

    g.setColour (colours::dim);
    g.setFont (fonts.small);
    g.drawText ("-1", layout.correlationLabels, juce::Justification::centredLeft, true);
    g.drawText ("+1", layout.correlationLabels, juce::Justification::centredRight, true);
}

void MeterPanel::paintLevels (juce::Graphics& g, const meter::Layout& layout)
{
    if (const auto shown = live.broadcastMeter.shown())
    {
        // The broadcast meter's bars in its zones' colours, no held peak (the meters it stands
        // for have none), and its reading in its unit and in dBFS.
        auto& broadcast = live.broadcastMeter;
        const auto type = *shown;
        const auto bottom = layout.barTop + layout.barHeight;
        const auto amberY = readingYFor (layout, type, meter::amberFrom (type));
        const auto redY = readingYFor (layout, type, meter::redFrom (type));

        for (int c = 0; c < 2; ++c)
        {
            const auto bar = layout.bars[c];
            const auto top = readingYFor (layout, type, broadcast.reading (c));
            const std::pair<float, juce::Colour> zones[] { { bottom, colours::teal }, { amberY, colours::amber }, { redY, colours::red } };

            for (size_t z = 0; z < std::size (zones); ++z)
            {
                const auto zoneBottom = zones[z].first;
                const auto zoneTop = z + 1 < std::size (zones) ? zones[z + 1].first : layout.barTop;
                const auto from = juce::jmax (top, zoneTop);
                if (zoneBottom > from)
                {
                    g.setColour (zones[z].second);
                    g.fillRect (bar.getX(), from, bar.getWidth(), zoneBottom - from);
                }
            }
        }

        const auto reading = juce::jmax (broadcast.reading (0), broadcast.reading (1));
        drawValue (g, broadcast.readingText.textFor (reading, type, meter::readingText), layout.peakRow, fonts.row, colours::text);
        drawValue (g, broadcast.dbfsText.textFor (broadcast.highestDbfs(), type, dbfsText), layout.rmsRow, fonts.row, colours::text);
        return;
    }

    const auto& levels = live.meters;
    const auto* held = live.heldPeak;

    for (int c = 0; c < 2; ++c)
    {
        const auto bar = layout.bars[c];
        const auto peak = barFill (layout, c, levels.peak[c]);
        const auto rms = barFill (layout, c, levels.rms[c]);

        // The peak bar at 0.35 of the gradient, then the RMS bar over it at full, so that their
        // soft edges blend as the gradient's would.
        dimBarsLayer.drawThrough (g, peak);
        litBarsLayer.drawThrough (g, rms);

        g.setColour (colours::text);
        g.fillRect (bar.getX(), levelYFor (layout, held[c]) - 1.0f, bar.getWidth(), 2.0f);
    }

    g.setColour (juce::Colours::white.withAlpha (0.25f));
    g.drawHorizontalLine (static_cast<int> (levelYFor (layout, 0.0f)), layout.barsLeft + 2.0f,
                          layout.barsLeft + layout.barsWidth);

    const auto peak = juce::jmax (held[0], held[1]);
    const auto rms = juce::jmax (levels.rms[0], levels.rms[1]);

    drawValue (g, peakText.textFor (peak, meter::levelText), layout.peakRow, fonts.row, meter::peakColour (peak));
    drawValue (g, rmsText.textFor (rms, meter::levelText), layout.rmsRow, fonts.row, colours::text);
}

void MeterPanel::paintLoudness (juce::Graphics& g, const meter::Layout& layout)
{
    const auto& loudness = proc.loudness;
    const auto [momentary, shortTerm, integrated] = readouts::loudnessReadings (loudness);

    drawValue (g, momentaryText.textFor (momentary, meter::loudnessText), layout.momentaryRow, fonts.value, colours::text);
    drawValue (g, shortTermText.textFor (shortTerm, meter::loudnessText), layout.shortTermRow, fonts.value, colours::text);
    drawValue (g, integratedText.textFor (integrated, meter::loudnessText), layout.integratedRow, fonts.integrated,
               colours::amber);
}

void MeterPanel::paintCorrelation (juce::Graphics& g, const meter::Layout& layout)
{
    const auto& levels = live.meters;
    const auto bar = layout.correlationBar;
    const auto centreX = correlationCentreX (layout);

    if (levels.correlationValid)
    {
        const auto x = meter::correlationX (levels.correlation, bar.getX(), bar.getWidth());
        const auto colour = meter::correlationColour (levels.correlation);

        g.setColour (colour.withAlpha (0.35f));
        g.fillRect (juce::jmin (centreX, x), bar.getY() + 2.0f,
                    std::abs (x - centreX), juce::jmax (0.0f, bar.getHeight() - 4.0f));

        g.setColour (colour);
        g.fillRoundedRectangle (x - 2.0f, bar.getY() - 1.0f, 4.0f, bar.getHeight() + 2.0f, 2.0f);
    }

    // NaN stands for "no valid correlation", so the text follows validity as well as value.
    const auto shown = levels.correlationValid ? levels.correlation : std::numeric_limits<float>::quiet_NaN();
    g.setColour (colours::text);
    g.setFont (fonts.correlation);
    g.drawText (correlationText.textFor (shown, [] (float c) { return meter::correlationText (! std::isnan (c), c); }),
                layout.correlationLabels, juce::Justification::centred, true);
}

void MeterPanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto layout = meter::layoutFor (bounds);
    const auto pixels = pixelGridFor (g, *this);

    const auto key = layerKey (getParentHeight(), live.broadcastMeter.shown());

    if (! staticLayer.isCurrent (pixels, getLocalBounds(), key))
    {
        staticLayer.rebuild (pixels, getLocalBounds(), key,
                             [&] (juce::Graphics& layer) { paintStaticLayer (layer, layout); });

        // One gradient spans both bars so that equal levels look equal: red at 0 dBFS, amber
        // at -7.5, teal from -30 down.
        juce::ColourGradient levelGradient (colours::red, 0.0f, levelYFor (layout, 0.0f),
                                            colours::teal, 0.0f, levelYFor (layout, -30.0f), false);
        levelGradient.addColour (0.25, colours::amber);

        for (const auto& lit : { std::pair (&dimBarsLayer, 0.35f), std::pair (&litBarsLayer, 1.0f) })
        {
            lit.first->rebuild (pixels, getLocalBounds(), key, [&] (juce::Graphics& bars)
            {
                staticLayer.drawInto (bars);
                bars.setGradientFill (levelGradient);
                bars.setOpacity (lit.second);

                // Lit a little beyond the bars, so that a bar's soft edges come from its
                // outline alone when it is copied.
                for (int c = 0; c < 2; ++c)
                    bars.fillRect (barFill (layout, c, meter::scaleTopDb).expanded (2.0f));
            });
        }
    }

    staticLayer.drawInto (g);
    paintLevels (g, layout);
    paintLoudness (g, layout);
    paintCorrelation (g, layout);
}

} // namespace vt
