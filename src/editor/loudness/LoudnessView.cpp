#include "editor/loudness/LoudnessView.h"

#include "analysis/IntegratedLoudness.h"
#include "analysis/LoudnessRange.h"
#include "editor/Colours.h"
#include "editor/FontCompat.h"
#include "editor/Layout.h"

#include <cmath>

namespace vt
{

namespace
{
    constexpr double secondsPerEntry = 0.1;
    const char* const scaleNames[] { "EBU +9", "EBU +18", "EBU +9 LU", "EBU +18 LU" };

    enum RowIndex { lraRow, maxMomentaryRow, maxShortTermRow, truePeakLeftRow, truePeakRightRow, plrRow, timeRow, rowCount };

    juce::String decibelText (float db)
    {
        return std::isfinite (db) ? juce::String (db, 1) : juce::String ("--");
    }
}

//==============================================================================
LoudnessView::Layout LoudnessView::Layout::forBounds (juce::Rectangle<int> bounds) noexcept
{
    Layout layout;
    auto r = bounds;
    layout.controls = r.removeFromTop (controlsHeight);
    r.removeFromTop (6);
    layout.readouts = r.removeFromRight (readoutsWidth);
    r.removeFromRight (10);
    layout.plot = r;
    return layout;
}

juce::Rectangle<int> LoudnessView::Layout::plotArea() const noexcept
{
    return plot.withTrimmedLeft (labelWidth).withTrimmedBottom (axisHeight);
}

//==============================================================================
LoudnessView::LoudnessView (Processor& p)
    : proc (p),
      momentaryHistory ((size_t) LoudnessHistory::capacity),
      shortTermHistory ((size_t) LoudnessHistory::capacity),
      momentaryColumns ((size_t) EditorLayout::maxWidth, 0.0f),
      shortTermColumns ((size_t) EditorLayout::maxWidth, 0.0f),
      captionFont (makeFont (11.0f)), valueFont (makeFont (15.0f, juce::Font::bold)),
      bigFont (makeFont (30.0f, juce::Font::bold)), labelFont (makeFont (10.0f))
{
    setOpaque (true);
    auto& settings = proc.loudnessSettings;

    for (int i = 0; i < (int) loudnessTargets.size(); ++i)
        targetBox.addItem (loudnessTargets[(size_t) i].name, i + 1);
    for (int i = 0; i < loudnessScaleCount; ++i)
        scaleBox.addItem (scaleNames[i], i + 1);
    for (int i = 0; i < (int) historyMinutes.size(); ++i)
        historyBox.addItem (juce::String (historyMinutes[(size_t) i]) + " min", i + 1);

    targetBox.setSelectedId (settings.target.load() + 1, juce::dontSendNotification);
    scaleBox.setSelectedId (settings.scale.load() + 1, juce::dontSendNotification);
    historyBox.setSelectedId (settings.historyLength.load() + 1, juce::dontSendNotification);
    resetOnPlayButton.setToggleState (settings.resetOnTransportStart.load(), juce::dontSendNotification);

    targetBox.setTooltip ("Loudness target");
    scaleBox.setTooltip ("History scale");
    historyBox.setTooltip ("History length");
    resetOnPlayButton.setTooltip ("Reset the measurement when the host starts playing");
    pauseButton.setTooltip ("Pause or continue integrated loudness, range, maxima and history");
    resetButton.setTooltip ("Clear integrated loudness, range, maxima, true peak and history");

    const auto changed = [this] (std::atomic<int>& setting, const juce::ComboBox& box)
    {
        setting = box.getSelectedId() - 1;
        staticLayer.invalidate();
        update();
    };

    targetBox.onChange = [this, changed] { changed (proc.loudnessSettings.target, targetBox); };
    scaleBox.onChange = [this, changed] { changed (proc.loudnessSettings.scale, scaleBox); };
    historyBox.onChange = [this, changed] { changed (proc.loudnessSettings.historyLength, historyBox); };
    resetOnPlayButton.onClick = [this] { proc.loudnessSettings.resetOnTransportStart = resetOnPlayButton.getToggleState(); };

    pauseButton.onClick = [this]
    {
        const auto nowPaused = ! proc.loudness.paused.load();
        proc.loudness.paused = nowPaused;
        pauseButton.setButtonText (nowPaused ? "Continue" : "Pause");
    };

    resetButton.onClick = [this]
    {
        proc.requestReset();
        update();
    };

    pauseButton.setButtonText (proc.loudness.paused.load() ? "Continue" : "Pause");

    rows = { { "LRA", {}, colours::text }, { "Max momentary", {}, colours::text },
             { "Max short-term", {}, colours::text }, { "True peak L", {}, colours::text },
             { "True peak R", {}, colours::text }, { "PLR", {}, colours::text },
             { "Time", {}, colours::text } };
}

LoudnessView::~LoudnessView()
{
    stopTimer();
}

loudnessplot::Scale LoudnessView::scale() const noexcept
{
    const auto index = juce::jlimit (0, loudnessScaleCount - 1, proc.loudnessSettings.scale.load());
    return loudnessplot::scaleFor ((LoudnessScale) index, proc.loudnessSettings.currentTarget());
}

void LoudnessView::resized()
{
    update();
}

void LoudnessView::visibilityChanged()
{
    if (isVisible())
    {
        update();
        startTimerHz (10);
    }
    else
    {
        stopTimer();
    }
}

void LoudnessView::timerCallback()
{
    update();
}

void LoudnessView::mouseMove (const juce::MouseEvent& e)
{
    const auto area = Layout::forBounds (getLocalBounds()).plotArea().toFloat();
    hoverX = area.contains (e.position) ? e.position.x : -1.0f;
    updateHoverText();
    repaint();
}

void LoudnessView::mouseExit (const juce::MouseEvent&)
{
    hoverX = -1.0f;
    hoverText.clear();
    repaint();
}

//==============================================================================
void LoudnessView::update()
{
    const auto& loudness = proc.loudness;
    const auto& settings = proc.loudnessSettings;
    const auto& target = settings.currentTarget();
    const auto s = scale();
    const auto minutes = historyMinutes[(size_t) juce::jlimit (0, (int) historyMinutes.size() - 1, settings.historyLength.load())];

    historyCount = loudness.history.readNewest (momentaryHistory.data(), shortTermHistory.data(), minutes * 600);

    const auto layout = Layout::forBounds (getLocalBounds());
    buildColumns (layout.plotArea().getWidth());

    // Read-outs.
    const auto integrated = integratedLoudness (loudness);
    integratedText = loudnessplot::loudnessText (integrated, s);
    integratedColour = ! std::isfinite (integrated) || ! target.active ? colours::text
                     : (std::abs (integrated - target.lufs) <= target.toleranceLu ? colours::teal : colours::amber);

    const auto seconds = loudness.measuredSeconds.load();
    const auto settled = seconds >= loudnessRangeSettlingSeconds;
    // Before the first short-term value there is no range to show, not a range of 0 LU.
    const auto anyShortTerm = std::isfinite (loudness.maxShortTerm.load());
    rows[lraRow].value = ! anyShortTerm ? juce::String ("--")
                                        : juce::String (loudnessRange (loudness), 1) + (settled ? " LU" : " LU *");
    rows[lraRow].colour = settled ? colours::text : colours::dim;

    const auto maxMomentary = loudness.maxMomentary.load();
    const auto maxShortTerm = loudness.maxShortTerm.load();
    rows[maxMomentaryRow].value = loudnessplot::loudnessText (maxMomentary, s);
    rows[maxShortTermRow].value = loudnessplot::loudnessText (maxShortTerm, s);

    float highestPeak = -std::numeric_limits<float>::infinity();
    for (int c = 0; c < 2; ++c)
    {
        const auto peak = proc.truePeak.maxDb[c].load();
        highestPeak = juce::jmax (highestPeak, peak);
        auto& row = rows[(size_t) (truePeakLeftRow + c)];
        row.value = decibelText (peak) + " dBTP";
        row.colour = target.active && peak > target.ceilingDbtp ? colours::red : colours::text;
    }

    const auto plr = highestPeak - integrated;
    rows[plrRow].value = std::isfinite (plr) ? juce::String (juce::jmax (0.0f, plr), 1) + " LU"  // no "-0.0" for a sine
                                             : juce::String ("--");
    rows[timeRow].value = loudnessplot::durationText (seconds) + (loudness.paused.load() ? "  paused" : "");

    updateHoverText();
    repaint();
}

void LoudnessView::buildColumns (int width)
{
    width = juce::jlimit (0, (int) momentaryColumns.size(), width);
    const auto minutes = historyMinutes[(size_t) juce::jlimit (0, (int) historyMinutes.size() - 1, proc.loudnessSettings.historyLength.load())];
    const auto span = minutes * 60.0;
    const auto none = -std::numeric_limits<float>::infinity();

    std::fill (momentaryColumns.begin(), momentaryColumns.begin() + width, none);
    std::fill (shortTermColumns.begin(), shortTermColumns.begin() + width, none);

    // Each column shows the loudest entry that falls in it, so short peaks stay visible when an
    // hour is squeezed into a few hundred pixels.
    for (int i = 0; i < historyCount; ++i)
    {
        const auto age = (historyCount - 1 - i) * secondsPerEntry;
        const auto column = juce::jlimit (0, juce::jmax (0, width - 1), (int) loudnessplot::xForAge (age, span, 0.0f, (float) width) - 1);
        momentaryColumns[(size_t) column] = juce::jmax (momentaryColumns[(size_t) column], momentaryHistory[(size_t) i]);
        shortTermColumns[(size_t) column] = juce::jmax (shortTermColumns[(size_t) column], shortTermHistory[(size_t) i]);
    }

    const auto area = Layout::forBounds (getLocalBounds()).plotArea().toFloat();
    const auto s = scale();

    const auto trace = [&] (juce::Path& path, const std::vector<float>& columns)
    {
        path.clear();
        bool drawing = false;

        for (int x = 0; x < width; ++x)
        {
            const auto v = columns[(size_t) x];

            if (! std::isfinite (v))
            {
                drawing = false;
                continue;
            }

            const auto px = area.getX() + (float) x + 0.5f;
            const auto py = s.yFor (v, area.getY(), area.getHeight());

            if (drawing)
                path.lineTo (px, py);
            else
                path.startNewSubPath (px, py);

            drawing = true;
        }
    };

    trace (momentaryPath, momentaryColumns);
    trace (shortTermPath, shortTermColumns);
}

void LoudnessView::updateHoverText()
{
    hoverText.clear();

    if (hoverX < 0.0f)
        return;

    const auto area = Layout::forBounds (getLocalBounds()).plotArea();
    const auto column = (int) hoverX - area.getX();

    if (column < 0 || column >= juce::jmin (area.getWidth(), (int) momentaryColumns.size()))
        return;

    const auto minutes = historyMinutes[(size_t) juce::jlimit (0, (int) historyMinutes.size() - 1, proc.loudnessSettings.historyLength.load())];
    const auto age = loudnessplot::ageForX (hoverX, minutes * 60.0, (float) area.getX(), (float) area.getWidth());
    const auto s = scale();
    hoverText = "-" + loudnessplot::durationText (age) + "   M " + loudnessplot::loudnessText (momentaryColumns[(size_t) column], s)
              + "   S " + loudnessplot::loudnessText (shortTermColumns[(size_t) column], s);
}

//==============================================================================
int LoudnessView::windowHeight() const
{
    const auto* parent = getParentComponent();
    return parent != nullptr ? parent->getHeight() : getHeight();
}

void LoudnessView::paintStatic (juce::Graphics& g, const Layout& layout, const loudnessplot::Scale& s)
{
    const auto area = layout.plotArea().toFloat();
    const auto& target = proc.loudnessSettings.currentTarget();

    // The window's background under everything, so that the view is opaque and the editor
    // never paints underneath it.
    g.setGradientFill (windowBackground (windowHeight(), getY()));
    g.fillAll();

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
        g.drawText (label, juce::Rectangle<float> ((float) layout.plot.getX(), y - 6.0f, (float) Layout::labelWidth - 4.0f, 12.0f),
                    juce::Justification::centredRight, false);
    }

    // Time axis: ten divisions of the history length, "now" at the right.
    const auto minutes = historyMinutes[(size_t) juce::jlimit (0, (int) historyMinutes.size() - 1, proc.loudnessSettings.historyLength.load())];
    const auto span = minutes * 60.0;

    for (int k = 0; k <= 10; ++k)
    {
        const auto age = span * (10 - k) / 10.0;
        const auto x = std::floor (loudnessplot::xForAge (age, span, area.getX(), area.getWidth()));
        g.setColour (colours::line);
        g.fillRect (juce::jmin (x, area.getRight() - 1.0f), area.getY(), 1.0f, area.getHeight());

        if (k % 2 == 0)
        {
            g.setColour (colours::dim);
            const auto text = k == 10 ? juce::String ("now") : "-" + loudnessplot::durationText (age);
            g.drawText (text, juce::Rectangle<float> (x - 30.0f, area.getBottom() + 3.0f, 60.0f, 12.0f),
                        juce::Justification::centred, false);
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

    // Read-out captions.
    const auto block = layout.readouts.toFloat();
    g.setColour (colours::panel2);
    g.fillRect (block);
    g.setColour (colours::line);
    g.drawRect (block, 1.0f);
    g.setFont (captionFont);
    g.setColour (colours::dim);
    g.drawText (s.relative ? "INTEGRATED  LU" : "INTEGRATED  LUFS", block.reduced (12.0f, 8.0f).withHeight (14.0f),
                juce::Justification::centredLeft, false);

    auto rowArea = block.reduced (12.0f, 8.0f).withTrimmedTop (58.0f);
    for (const auto& row : rows)
        g.drawText (row.caption, rowArea.removeFromTop (24.0f), juce::Justification::centredLeft, false);
}

void LoudnessView::paintReadouts (juce::Graphics& g, const Layout& layout)
{
    const auto block = layout.readouts.toFloat().reduced (12.0f, 8.0f);

    g.setFont (bigFont);
    g.setColour (integratedColour);
    g.drawText (integratedText, block.withTrimmedTop (16.0f).withHeight (38.0f), juce::Justification::centredLeft, false);

    g.setFont (valueFont);
    auto rowArea = block.withTrimmedTop (58.0f);

    for (const auto& row : rows)
    {
        g.setColour (row.colour);
        g.drawText (row.value, rowArea.removeFromTop (24.0f), juce::Justification::centredRight, false);
    }
}

void LoudnessView::paint (juce::Graphics& g)
{
    const auto layout = Layout::forBounds (getLocalBounds());
    const auto s = scale();
    const auto grid = pixelGridFor (g, *this);
    const auto& settings = proc.loudnessSettings;
    const auto key = (juce::int64) settings.target.load() | ((juce::int64) settings.scale.load() << 8)
                   | ((juce::int64) settings.historyLength.load() << 16) | ((juce::int64) windowHeight() << 24)
                   | ((juce::int64) getY() << 40);

    if (! staticLayer.isCurrent (grid, getLocalBounds(), key))
        staticLayer.rebuild (grid, getLocalBounds(), key, [&] (juce::Graphics& sg) { paintStatic (sg, layout, s); });

    staticLayer.drawInto (g);

    {
        const juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (layout.plotArea());
        g.setColour (colours::teal.withAlpha (0.45f));
        g.strokePath (momentaryPath, juce::PathStrokeType (1.0f));
        g.setColour (colours::teal);
        g.strokePath (shortTermPath, juce::PathStrokeType (1.6f));
    }

    paintReadouts (g, layout);

    if (hoverX >= 0.0f && hoverText.isNotEmpty())
    {
        const auto area = layout.plotArea().toFloat();
        g.setColour (colours::muted);
        g.fillRect (std::floor (hoverX), area.getY(), 1.0f, area.getHeight());

        const auto box = juce::Rectangle<float> (juce::jmin (hoverX + 8.0f, area.getRight() - 230.0f), area.getY() + 6.0f, 222.0f, 18.0f);
        g.setColour (colours::panel);
        g.fillRect (box);
        g.setColour (colours::text);
        g.setFont (captionFont);
        g.drawText (hoverText, box.reduced (6.0f, 0.0f), juce::Justification::centredLeft, false);
    }
}

} // namespace vt
