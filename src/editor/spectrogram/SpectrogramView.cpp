/*
 * Shows the live input's scrolling spectrogram or an analysed file's still one, with axes, grid,
 * choice boxes and a hover readout. Live frames arrive in spectrumAnalysed(), which passes them to
 * the ring and repaints; paint() then lays down the static layer, the live ring, the grid and the
 * crosshair in that order. The boxes write to the processor's settings, from which updateFormat()
 * and followColours() bring the ring up to date. `file` selects the picture, axis and readout in
 * use, while the ring goes on recording underneath.
 */
#include "editor/spectrogram/SpectrogramView.h"

#include "editor/Colours.h"
#include "editor/FontCompat.h"
#include "editor/Editor.h"
#include "editor/paint/ImageCopy.h"
#include "editor/spectrum/GraphMaths.h"
#include "editor/loudness/LoudnessMaths.h"
#include "files/FileAnalysis.h"

#include <cmath>

namespace vt
{

namespace
{
    // The same colour as the palette map's lowest stop, so silence in that map merges with the top
    // of the body.
    const juce::Colour bodyTop { 0xff0c1318 };
    const juce::Colour bodyBottom { 0xff090e12 };

    /** The curve names the curve box shows for a mode. */
    std::pair<const char*, const char*> curveNames (Mode mode)
    {
        switch (mode)
        {
            case Mode::midSide:   return { "Mid", "Side" };
            case Mode::leftRight: return { "Left", "Right" };
            case Mode::stereo:    break;
        }

        // Both items stay in the box in stereo, so ids 1 and 2 remain valid; the box is disabled
        // then and the choice has no effect.
        return { "Stereo", "Stereo" };
    }

    const char* colourMapName (SpectrogramColours map)
    {
        switch (map)
        {
            case SpectrogramColours::magma:   return "Magma";
            case SpectrogramColours::grey:    return "Grey";
            case SpectrogramColours::palette: break;
        }

        return "Teal";
    }

    SpectrogramColours chosenMap (const SpectrogramSettings& settings) noexcept
    {
        // The setting is a plain integer, so it is limited before the cast: a negative value
        // becomes map 0 rather than an enum value without a name.
        return (SpectrogramColours) juce::jlimit (0, spectrogramColourCount - 1, settings.colours.load());
    }

    /** The place of value in choices, or 0 when it is none of them. */
    template <typename T, size_t n>
    int positionOf (const std::array<T, n>& choices, T value) noexcept
    {
        for (size_t i = 0; i < n; ++i)
            if (choices[i] == value)
                return (int) i;

        return 0;
    }
}

//==============================================================================
SpectrogramView::Layout SpectrogramView::Layout::forBounds (juce::Rectangle<int> bounds) noexcept
{
    Layout layout;
    auto r = bounds;
    layout.controls = r.removeFromTop (controlsHeight);
    r.removeFromTop (6);
    layout.body = r;
    // The right and bottom edges are held at or beyond the left and top ones, so a very small view
    // gives an empty picture, not one of negative size.
    layout.picture = juce::Rectangle<int>::leftTopRightBottom (r.getX() + labelWidth, r.getY() + inset,
                                                               juce::jmax (r.getX() + labelWidth, r.getRight() - inset),
                                                               juce::jmax (r.getY() + inset, r.getBottom() - axisHeight));

    auto c = layout.controls;
    layout.history = c.removeFromLeft (80);
    c.removeFromLeft (6);
    layout.curve = c.removeFromLeft (90);
    c.removeFromLeft (6);
    // From here on the boxes share what is left. In a view 300 wide, 118 remain: the colours take
    // 90, the gap 6, the top box the last 22, and the span box is left with no width.
    layout.colours = c.removeFromLeft (juce::jmin (90, juce::jmax (0, c.getWidth())));
    c.removeFromLeft (juce::jmin (6, c.getWidth()));
    layout.top = c.removeFromLeft (juce::jmin (96, juce::jmax (0, c.getWidth())));
    c.removeFromLeft (juce::jmin (6, c.getWidth()));
    layout.span = c.removeFromLeft (juce::jmin (96, juce::jmax (0, c.getWidth())));
    return layout;
}

//==============================================================================
SpectrogramView::SpectrogramView (Processor& p)
    : proc (p), labelFont (makeFont (10.0f)), readoutFont (makeFont (12.0f))
{
    // JUCE then paints nothing behind this view, so paint() has to cover its whole area;
    // paintStatic() does so with its first fill.
    setOpaque (true);
    auto& settings = proc.spectrogramSettings;

    // Item ids are the position plus 1, since JUCE keeps id 0 for "nothing selected". The handlers
    // below subtract the 1 again.
    for (int i = 0; i < (int) spectrogramSeconds.size(); ++i)
        historyBox.addItem (juce::String (spectrogramSeconds[(size_t) i]) + " s", i + 1);

    const auto names = curveNames (proc.view().mode);
    curveBox.addItem (names.first, 1);
    curveBox.addItem (names.second, 2);
    // The box lists the maps in spectrogramColourOrder, which need not be the enum's order.
    // Positions are therefore translated through that array both here and in onChange, and the
    // setting holds the enum value.
    for (size_t i = 0; i < spectrogramColourOrder.size(); ++i)
        coloursBox.addItem (colourMapName (spectrogramColourOrder[i]), (int) i + 1);
    for (size_t i = 0; i < spectrogramTopsDb.size(); ++i)
        topBox.addItem ("Top " + juce::String (spectrogramTopsDb[i]) + " dB", (int) i + 1);
    for (size_t i = 0; i < spectrogramSpansDb.size(); ++i)
        spanBox.addItem ("Span " + juce::String (spectrogramSpansDb[i]) + " dB", (int) i + 1);

    // The boxes take over the stored settings without a notification, so opening the view does not
    // write anything back.
    historyBox.setSelectedId (juce::jlimit (0, (int) spectrogramSeconds.size() - 1, settings.history.load()) + 1, juce::dontSendNotification);
    curveBox.setSelectedId (juce::jlimit (0, 1, settings.curve.load()) + 1, juce::dontSendNotification);
    coloursBox.setSelectedId (positionOf (spectrogramColourOrder, chosenMap (settings)) + 1, juce::dontSendNotification);
    topBox.setSelectedId (positionOf (spectrogramTopsDb, settings.topDb.load()) + 1, juce::dontSendNotification);
    spanBox.setSelectedId (positionOf (spectrogramSpansDb, settings.spanDb.load()) + 1, juce::dontSendNotification);

    historyBox.setTitle ("Spectrogram history");
    historyBox.setTooltip ("History shown across the spectrogram");
    curveBox.setTitle ("Spectrogram curve");
    curveBox.setTooltip ("Which curve the spectrogram shows in Mid / Side and Left / Right");
    coloursBox.setTitle ("Spectrogram colours");
    coloursBox.setTooltip ("Colour map: magma, whose hue and lightness both rise with the level; the teal palette; or grey for reading without colour");
    topBox.setTitle ("Spectrogram top");
    topBox.setTooltip ("The level shown in the lightest colour; louder points take it too");
    spanBox.setTitle ("Spectrogram span");
    spanBox.setTooltip ("How far below the top the colours reach: quieter points take the darkest colour");

    historyBox.onChange = [this]
    {
        proc.spectrogramSettings.history = historyBox.getSelectedId() - 1;
        updateFormat();   // another column rate: the picture starts over
        // The time labels belong to the static layer and change with the history.
        staticLayer.invalidate();
        repaint();
    };
    // Takes effect with the next frame, when spectrumAnalysed() reads the setting. Columns already
    // in the ring keep the curve they were recorded from, as their codes hold one curve's levels.
    curveBox.onChange = [this] { proc.spectrogramSettings.curve = curveBox.getSelectedId() - 1; };
    coloursBox.onChange = [this]
    {
        // With nothing selected the id is 0 and the position -1, which the limit turns into the
        // first map.
        const auto position = juce::jlimit (0, spectrogramColourCount - 1, coloursBox.getSelectedId() - 1);
        proc.spectrogramSettings.colours = (int) spectrogramColourOrder[(size_t) position];
        followColours();
    };
    topBox.onChange = [this]
    {
        // The setting stores the level in dB, not the position, so the list of choices can be
        // reordered without changing what a stored value means.
        proc.spectrogramSettings.topDb = spectrogramTopsDb[(size_t) juce::jlimit (0, (int) spectrogramTopsDb.size() - 1, topBox.getSelectedId() - 1)];
        followColours();
    };
    spanBox.onChange = [this]
    {
        proc.spectrogramSettings.spanDb = spectrogramSpansDb[(size_t) juce::jlimit (0, (int) spectrogramSpansDb.size() - 1, spanBox.getSelectedId() - 1)];
        followColours();
    };

    for (auto* box : { &historyBox, &curveBox, &coloursBox, &topBox, &spanBox })
    {
        // A buffered box is drawn from its cached image when the view repaints around it, which
        // happens often while the picture scrolls.
        box->setBufferedToImage (true);
        addAndMakeVisible (box);
    }

    curveBox.setEnabled (proc.view().mode != Mode::stereo);
}

SpectrogramView::~SpectrogramView() = default;

float SpectrogramView::deviceScale() const noexcept
{
    // The scale of the last paint is the exact one. Before the first paint JUCE's estimate stands
    // in, and paint() calls updateFormat() again if it turns out different.
    if (paintedScale > 0.0f)
        return paintedScale;

    const auto scale = juce::Component::getApproximateScaleFactorForComponent (this);
    // A zero, infinite or NaN scale would give the ring a meaningless size, so it counts as 1.
    return scale > 0.0f && std::isfinite (scale) ? scale : 1.0f;
}

int SpectrogramView::windowHeight() const
{
    // The background gradient is worked out for the parent's height and this view's y in it, so
    // that the view's part lines up with its surroundings. Without a parent the view's own height
    // serves.
    const auto* parent = getParentComponent();
    return parent != nullptr ? parent->getHeight() : getHeight();
}

void SpectrogramView::resized()
{
    const auto layout = Layout::forBounds (getLocalBounds());
    historyBox.setBounds (layout.history);
    curveBox.setBounds (layout.curve);
    coloursBox.setBounds (layout.colours);
    topBox.setBounds (layout.top);
    spanBox.setBounds (layout.span);
    // The ring's size follows from the bounds, so a resize that changes the picture's device
    // pixels starts it over.
    updateFormat();
}

void SpectrogramView::updateFormat()
{
    const auto picture = Layout::forBounds (getLocalBounds()).picture;
    const auto scale = deviceScale();

    SpectrogramRing::Format format;
    // The ring has one column per device pixel: a picture 600 wide at scale 1.5 gets 900 columns.
    format.width = juce::roundToInt ((float) picture.getWidth() * scale);
    format.height = juce::roundToInt ((float) picture.getHeight() * scale);
    format.seconds = proc.spectrogramSettings.seconds();
    format.sampleRate = shownView.sampleRate;
    format.order = shownView.order;

    if (ring.setFormat (format))
        repaint (picture);

    // Runs whether or not the format changed. A new ring has built its colour table from its own
    // default levels, and this replaces them with the chosen ones.
    followColours();
}

void SpectrogramView::followColours()
{
    const auto& settings = proc.spectrogramSettings;

    // This also serves a file's picture: the repaint leads to paint(), where updateFilePicture()
    // compares the settings for itself.
    if (ring.setColours (chosenMap (settings), settings.floor(), settings.top()))
        repaint (Layout::forBounds (getLocalBounds()).picture);
}

void SpectrogramView::spectrumAnalysed (const Spectrum& spectrum, const View& view, std::int64_t samples, bool frame)
{
    // A new rate or FFT size makes the columns' times or levels another picture: it starts over.
    shownView = view;
    updateFormat();

    // The mode is not part of the ring's format, so columns recorded in the former mode stay.
    // Renaming the items in place keeps their ids and with them the selection.
    if (view.mode != shownMode)
    {
        shownMode = view.mode;
        const auto names = curveNames (view.mode);
        curveBox.changeItemText (1, names.first);
        curveBox.changeItemText (2, names.second);
        curveBox.setEnabled (view.mode != Mode::stereo);
    }

    // The skipped samples are older than this frame, so they must go in first; the other way round
    // the frame would land too early and the empty columns after it.
    auto written = ring.skip (skipped);
    skipped = 0;

    // A spectrum with a single curve has no second one to choose, whatever the setting says.
    const auto curve = spectrum.curveCount > 1 ? (size_t) juce::jlimit (0, 1, proc.spectrogramSettings.curve.load()) : 0;
    const auto& levels = spectrum.curves[curve].levels;
    // The ring interpolates between neighbouring points and so needs two. An unusable frame is
    // passed as null below: its samples still move the clock, and the next good frame fills the
    // columns.
    const auto usable = frame && spectrum.filled > 0 && levels.size() >= 2;

    written += ring.add (samples, usable ? levels.data() : nullptr, (int) levels.size());

    // A file's picture stands still: the live ring records underneath, out of sight.
    if (written > 0 && file == nullptr)
    {
        repaint (Layout::forBounds (getLocalBounds()).picture);

        // The picture moves under a resting pointer, so the level there can change without a mouse
        // event.
        if (hover.x >= 0.0f)
            updateReadout();
    }
}

void SpectrogramView::visibilityChanged()
{
    // Showing the view starts an empty picture, so no column from before it was hidden stands
    // beside the new ones.
    if (isVisible())
        clear();
}

void SpectrogramView::clear()
{
    ring.clear();
    // The ring's clock restarts at 0; samples left over from before would open the new picture
    // with empty columns.
    skipped = 0;
    repaint();

    if (hover.x >= 0.0f)
        updateReadout();
}

//==============================================================================
void SpectrogramView::mouseMove (const juce::MouseEvent& e)
{
    setHover (e.position);
}

void SpectrogramView::mouseExit (const juce::MouseEvent&)
{
    // A negative x is the mark for "no pointer in the picture", which the other methods test as
    // hover.x < 0.
    setHover ({ -1.0f, -1.0f });
}

void SpectrogramView::mouseDoubleClick (const juce::MouseEvent&)
{
    // Empties the live ring. A file on show stays as it is, with the ring cleared beneath it.
    clear();
}

void SpectrogramView::setHover (juce::Point<float> position)
{
    const auto picture = Layout::forBounds (getLocalBounds()).picture.toFloat();
    const auto inside = picture.contains (position);
    const auto wasInside = hover.x >= 0.0f;
    hover = inside ? position : juce::Point<float> { -1.0f, -1.0f };

    // Leaving needs a repaint as well, to take the old crosshair and box away.
    if (inside || wasInside)
        repaint (picture.toNearestIntEdges());

    const auto before = hoverSerial;
    updateReadout();

    // The serial tells whether updateReadout() changed the text. The callback's argument is true
    // when the pointer entered or left the picture, false when just the text changed.
    if (onReadoutChanged != nullptr && (hoverSerial != before || inside != wasInside))
        onReadoutChanged (inside != wasInside);
}

void SpectrogramView::updateReadout()
{
    if (hover.x < 0.0f)
    {
        if (hoverText.isNotEmpty())
        {
            hoverText.clear();
            hoverKey = {};
            ++hoverSerial;
        }

        return;
    }

    const auto picture = Layout::forBounds (getLocalBounds()).picture.toFloat();

    if (file != nullptr)
    {
        updateFileReadout (picture);
        return;
    }

    const auto& format = ring.format();
    // Device pixels per logical one, from the ring's real width. It turns the pointer's position
    // into a ring column and row; both are limited, as rounding could put the far edge one beyond
    // the last.
    const auto scale = format.width > 0 ? (float) format.width / picture.getWidth() : 1.0f;
    const auto x = juce::jlimit (0, juce::jmax (0, format.width - 1), (int) std::floor ((hover.x - picture.getX()) * scale));
    const auto y = juce::jlimit (0, juce::jmax (0, format.height - 1), (int) std::floor ((hover.y - picture.getY()) * scale));
    const HoverKey key { x, y, ring.codeAt (x, y), proc.spectrogramSettings.floor() };

    // Moves within one device pixel, with the same level and floor, keep the text, which saves
    // building the strings and leaves the serial alone.
    if (key == hoverKey && hoverText.isNotEmpty())
        return;

    hoverKey = key;

    // The row's centre and the column's age: the newest column is the one filling now.
    const auto hz = spectrogram::frequencyAtY (((float) y + 0.5f) / scale, picture.getHeight(),
                                               axis().minHz, axis().maxHz);
    // At 600 columns for 10 s, column 599 has age 0 and reads "now"; column 299 has 300 * 10 / 600
    // = 5 s.
    const auto age = format.width > 0 ? (double) (format.width - 1 - x) * format.seconds / format.width : 0.0;
    const juce::String separator (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
    hoverText = spectrogram::ageReadout (age) + separator + graph::frequencyReadout (hz) + separator + noteName (hz);

    // An empty column or a point without a level shows just the time, frequency and note.
    if (key.code != spectrogram::noLevel)
        hoverText << separator << graph::levelReadout (spectrogram::levelForCode (key.code), -key.floorDb);

    ++hoverSerial;
}

//==============================================================================
void SpectrogramView::paintStatic (juce::Graphics& g, const Layout& layout)
{
    const auto body = layout.body.toFloat();
    const auto picture = layout.picture.toFloat();

    // Fills the whole view first, since the body's rounded corners leave some of it uncovered.
    g.setGradientFill (windowBackground (windowHeight(), getY()));
    g.fillAll();

    g.setGradientFill (juce::ColourGradient (bodyTop, 0.0f, body.getY(), bodyBottom, 0.0f, body.getBottom(), false));
    g.fillRoundedRectangle (body, 6.0f);
    g.setColour (colours::line);
    // Half a pixel inwards, so that the 1-pixel outline lies inside the body and is not cut at the
    // view's edge.
    g.drawRoundedRectangle (body.reduced (0.5f), 6.0f, 1.0f);

    g.setFont (labelFont);
    g.setColour (colours::dim);

    // Frequency labels of the graph's major lines, upright: at the left of the picture.
    const auto grid = graph::frequencyGrid (axis().minHz, axis().maxHz);

    for (int i = 0; i < grid.count; ++i)
    {
        const auto& line = grid.lines[(size_t) i];

        if (! line.major)
            continue;

        const auto y = picture.getY() + spectrogram::yForFrequency (line.hz, picture.getHeight(), axis().minHz, axis().maxHz);
        // Centres the 12-pixel label on its line but keeps it beside the picture: with the
        // picture's top at 40, a line at 42 would put the label at 36, and it moves to 40.
        const auto labelY = juce::jlimit (picture.getY(), picture.getBottom() - 12.0f, y - 6.0f);
        g.drawText (graph::frequencyLabel (line.hz), juce::Rectangle<float> (body.getX() + 4.0f, labelY, (float) Layout::labelWidth - 8.0f, 12.0f),
                    juce::Justification::centredRight, false);
    }

    // A file's time labels: 0:00 at the left, its quarters and its end at the right.
    if (file != nullptr)
    {
        for (int quarter = 0; quarter <= 4; ++quarter)
        {
            const auto x = picture.getX() + picture.getWidth() * (float) quarter / 4.0f;
            // The first box starts at its mark and the last one ends there, so neither sticks out
            // past the picture; the three between are centred. A file of 200 s gets labels at 0,
            // 50, 100, 150 and 200 s.
            const auto box = juce::Rectangle<float> (quarter == 0 ? x : quarter == 4 ? x - 56.0f : x - 28.0f, picture.getBottom() + 4.0f, 56.0f, 12.0f);
            g.drawText (loudnessplot::durationText (file->seconds * quarter / 4.0), box,
                        quarter == 0 ? juce::Justification::centredLeft : quarter == 4 ? juce::Justification::centredRight
                                                                                        : juce::Justification::centred, false);
        }

        return;
    }

    // Time labels under the picture, "now" at its right edge.
    const auto seconds = proc.spectrogramSettings.seconds();
    const auto step = spectrogram::timeStep (seconds);

    // Both ends are included: a history of 30 s has step 5 and gets seven labels, from "now" to
    // "-30 s".
    for (int age = 0; age <= seconds; age += step)
    {
        const auto x = picture.getRight() - picture.getWidth() * (float) age / (float) seconds;
        const auto box = juce::Rectangle<float> (x - 24.0f, picture.getBottom() + 4.0f, 48.0f, 12.0f);
        const auto justification = age == 0 ? juce::Justification::centredRight
                                 : age == seconds ? juce::Justification::centredLeft : juce::Justification::centred;
        g.drawText (spectrogram::timeLabel (age),
                    age == 0 ? box.withX (x - 48.0f) : age == seconds ? box.withX (x) : box, justification, false);
    }
}

void SpectrogramView::paintGrid (juce::Graphics& g, const Layout& layout, const PixelGrid& pixels)
{
    const auto picture = layout.picture.toFloat();
    const auto grid = graph::frequencyGrid (axis().minHz, axis().maxHz);

    for (int i = 0; i < grid.count; ++i)
    {
        const auto& line = grid.lines[(size_t) i];
        const auto y = picture.getY() + spectrogram::yForFrequency (line.hz, picture.getHeight(), axis().minHz, axis().maxHz);

        // A line at minHz falls exactly on the bottom edge, outside the picture's last row, and is
        // left out too.
        if (y < picture.getY() || y >= picture.getBottom())
            continue;

        g.setColour (juce::Colours::white.withAlpha (line.major ? 0.10f : 0.04f));
        // One device pixel thick and snapped to the device grid, so the line stays sharp at
        // fractional scales.
        g.fillRect (juce::Rectangle<float> (picture.getX(), pixels.snapY (y), picture.getWidth(), pixels.pixel()));
    }

    g.setColour (juce::Colours::white.withAlpha (0.07f));

    if (file != nullptr)
    {
        for (int quarter = 1; quarter < 4; ++quarter)
            g.fillRect (juce::Rectangle<float> (pixels.snapX (picture.getX() + picture.getWidth() * (float) quarter / 4.0f),
                                                picture.getY(), pixels.pixel(), picture.getHeight()));
        return;
    }

    const auto seconds = proc.spectrogramSettings.seconds();
    const auto step = spectrogram::timeStep (seconds);

    // Age 0 and the full history are the picture's edges and need no line, unlike the labels,
    // which include both.
    for (int age = step; age < seconds; age += step)
    {
        const auto x = picture.getRight() - picture.getWidth() * (float) age / (float) seconds;
        g.fillRect (juce::Rectangle<float> (pixels.snapX (x), picture.getY(), pixels.pixel(), picture.getHeight()));
    }
}

void SpectrogramView::drawPicture (juce::Graphics& g, juce::Rectangle<int> picture)
{
    const auto& image = ring.image();

    if (! image.isValid())
        return;

    // The ring in two parts: from the oldest column to the ring's end at the left, then from
    // the ring's start to the newest column. Device pixel for device pixel, nothing resampled.
    const auto width = image.getWidth();
    const auto oldest = ring.oldestX();
    // The ring's width over the picture's is the device scale; its inverse brings ring pixels to
    // logical ones. An empty picture has no valid image and has already returned.
    const auto toLogical = 1.0f / ((float) width / (float) picture.getWidth());
    const auto place = [&] (int part, int from, int to)
    {
        if (to <= from)
            return;

        // Read in order: shift the part to its place in ring pixels, scale to logical pixels, then
        // move to the picture's corner. Shifting after scaling would need the offset in logical
        // pixels.
        const auto t = juce::AffineTransform::translation ((float) (part - from), 0.0f)
                           .scaled (toLogical, (float) picture.getHeight() / (float) image.getHeight())
                           .translated (picture.getPosition().toFloat());
        const auto area = juce::Rectangle<int> (from, 0, to - from, image.getHeight());

        if (copyOpaqueImagePart (g, image, t, area, 256, true))
            return;

        const juce::Graphics::ScopedSaveState saved (g);
        // Reached when the direct copy was not possible. The whole image is drawn here, so the
        // clip has to hide the columns that belong to the other part.
        g.reduceClipRegion (area.toFloat().transformedBy (t).getSmallestIntegerContainer());
        drawOpaqueImage (g, image, t, true);
    };

    // With 600 columns and the oldest at 35, ring columns 35 to 599 go to 0 to 564, and 0 to 34 to
    // 565 to 599. With the oldest at 0 the first call draws the whole ring and the second returns
    // at once.
    place (0, oldest, width);
    place (width - oldest, 0, oldest);
}

void SpectrogramView::paint (juce::Graphics& g)
{
    const auto layout = Layout::forBounds (getLocalBounds());
    const auto pixels = pixelGridFor (g, *this);

    // The picture holds device pixels: a new display scale is a new picture.
    if (pixels.scale != paintedScale)
    {
        // Set before updateFormat(), which reads it through deviceScale().
        paintedScale = pixels.scale;
        updateFormat();
    }

    // Values whose change must redraw the static layer, packed side by side: the history from bit
    // 0, the axis top from bit 8, the parent's height from 32, y from 48 and the file flag at 62.
    // The history must stay below 256 or it runs into the axis top. Two files can share a key, so
    // showFile() invalidates the layer itself.
    const auto key = (juce::int64) proc.spectrogramSettings.seconds() | ((juce::int64) axis().maxHz << 8)
                   | ((juce::int64) windowHeight() << 32) | ((juce::int64) getY() << 48) | ((juce::int64) (file != nullptr) << 62);

    // A file's picture stands still: it is part of the static layer, drawn again only when
    // its colours, the size or the scale change.
    updateFilePicture();

    // Asked after updateFilePicture(), which invalidates the layer when it colours the image anew;
    // asked earlier, the old colours would stay for this paint.
    if (! staticLayer.isCurrent (pixels, getLocalBounds(), key))
        staticLayer.rebuild (pixels, getLocalBounds(), key, [&] (juce::Graphics& sg)
        {
            paintStatic (sg, layout);

            if (file != nullptr)
                drawFilePicture (sg, layout.picture);
        });

    staticLayer.drawInto (g);

    if (file == nullptr)
        drawPicture (g, layout.picture);
    // Drawn over the picture at every paint: in the static layer the live picture would cover it.
    paintGrid (g, layout, pixels);

    if (hover.x < 0.0f || hoverText.isEmpty())
        return;

    const auto picture = layout.picture.toFloat();
    g.setColour (colours::muted.withAlpha (0.6f));
    g.fillRect (juce::Rectangle<float> (pixels.snapX (hover.x), picture.getY(), pixels.pixel(), picture.getHeight()));
    g.fillRect (juce::Rectangle<float> (picture.getX(), pixels.snapY (hover.y), picture.getWidth(), pixels.pixel()));

    // The 16 are the 8 pixels of margin that the text is drawn with on either side.
    const auto boxWidth = textWidth (readoutFont, hoverText) + 16.0f;
    // The position is worked out relative to the picture, so its corner is subtracted here and
    // added back for the box.
    const auto corner = graph::readoutBoxPosition (hover.x - picture.getX(), hover.y - picture.getY(), boxWidth,
                                                   picture.getWidth(), picture.getHeight());
    const auto box = juce::Rectangle<float> (picture.getX() + corner.x, picture.getY() + corner.y, boxWidth, 22.0f);
    g.setColour (colours::panel);
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (colours::line);
    g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.0f);
    g.setColour (colours::text);
    g.setFont (readoutFont);
    g.drawText (hoverText, box.reduced (8.0f, 0.0f), juce::Justification::centredLeft, false);
}

//==============================================================================
const View& SpectrogramView::axis() const noexcept
{
    return file != nullptr ? fileAxis : shownView;
}

void SpectrogramView::showFile (std::shared_ptr<const files::FileReport> report)
{
    // A report without columns has nothing to draw and counts as no file: the live picture
    // returns.
    if (report != nullptr && report->views.columns == 0)
        report = nullptr;

    if (report == file)
        return;

    file = std::move (report);
    // The image has one pixel per column of the file, so it cannot be kept for another file. An
    // invalid image also makes updateFilePicture() run whatever the colours are.
    fileImage = {};
    fileColours = {};

    if (file != nullptr)
    {
        // The graph's axis for the file's rate: from the lowest frequency shown to its Nyquist
        // frequency or 20 kHz.
        fileAxis = proc.view();
        fileAxis.sampleRate = file->views.sampleRate;
        const auto top = topDisplayHz (fileAxis.sampleRate);
        // The log axis needs a top above its bottom. At a rate too low for that the view's own top
        // stays.
        fileAxis.maxHz = top > fileAxis.minHz ? top : fileAxis.maxHz;
        updateFilePicture();
    }

    staticLayer.invalidate();
    hoverKey = {};
    updateReadout();
    // updateReadout() leaves the serial alone when there is no text before or after, so this makes
    // a change of file count in that case too.
    ++hoverSerial;
    repaint();

    if (onReadoutChanged != nullptr)
        onReadoutChanged (false);
}

void SpectrogramView::updateFilePicture()
{
    if (file == nullptr)
        return;

    const auto& settings = proc.spectrogramSettings;
    const FileColours wanted { settings.colours.load(), settings.floor(), settings.top() };

    // Called at every paint, so it ends here unless a setting changed or the image is missing.
    if (wanted == fileColours && fileImage.isValid())
        return;

    fileColours = wanted;
    staticLayer.invalidate();   // which holds the picture
    const auto& views = file->views;
    constexpr auto rows = files::FileViews::spectrogramRows;

    // The loops below index columns * rows values, so a report of another size draws no picture.
    if (views.columns <= 0 || views.spectrogram.size() != (size_t) views.columns * rows)
        return;

    if (! fileImage.isValid())
        fileImage = juce::Image (juce::Image::RGB, views.columns, rows, false);

    // The same limit as in chosenMap(), applied to the value that was compared above, so the image
    // matches fileColours even if the setting changes meanwhile.
    const auto map = (SpectrogramColours) juce::jlimit (0, spectrogramColourCount - 1, wanted.map);
    juce::Image::BitmapData pixels (fileImage, juce::Image::BitmapData::writeOnly);

    for (int c = 0; c < views.columns; ++c)
        for (int r = 0; r < rows; ++r)
        {
            const auto power = views.spectrogram[(size_t) c * rows + (size_t) r];
            // The file stores power, hence 10 and not 20: a power of 0.001 is -30 dB. Zero has no
            // logarithm and becomes -inf, which gets the floor's colour.
            const auto dB = power > 0.0f ? 10.0f * std::log10 (power) : -std::numeric_limits<float>::infinity();
            // Row 0 is the lowest frequency but the image's y runs downwards, so the rows are
            // turned over.
            pixels.setPixelColour (c, rows - 1 - r, spectrogram::colourFor (map, spectrogram::levelFraction (dB, wanted.floorDb, wanted.topDb)));
        }
}

void SpectrogramView::drawFilePicture (juce::Graphics& g, juce::Rectangle<int> picture)
{
    if (! fileImage.isValid() || file->seconds <= 0.0)
        return;

    // Column c holds the samples from c * columnSamples on, row r the 1/24 octave from
    // rowLowHz (r): both axes are linear in the image's pixels, so one transform places it.
    const auto& views = file->views;
    constexpr auto rows = files::FileViews::spectrogramRows;
    const auto area = picture.toFloat();
    // A column's share of the file's length, in logical pixels: 4800 samples at 48 kHz are 0.1 s,
    // which in a 60 s file on a picture 600 wide makes 1 pixel.
    const auto columnWidth = (float) ((double) views.columnSamples / views.sampleRate / file->seconds) * area.getWidth();
    // rowLowHz (rows) is the upper edge of the top row. It may lie above the axis, which makes
    // yTop negative.
    const auto yTop = spectrogram::yForFrequency (files::FileViews::rowLowHz (rows), area.getHeight(), fileAxis.minHz, fileAxis.maxHz);
    const auto yBottom = spectrogram::yForFrequency (files::FileViews::rowLowHz (0), area.getHeight(), fileAxis.minHz, fileAxis.maxHz);
    const auto t = juce::AffineTransform::scale (columnWidth, (yBottom - yTop) / (float) rows)
                       .translated (area.getX(), area.getY() + yTop);

    const juce::Graphics::ScopedSaveState saved (g);
    // Cuts off rows beyond the axis at either end and whatever part of the last column reaches
    // past the file's end.
    g.reduceClipRegion (picture);
    // In JUCE this means nearest neighbour: cells keep their own colours and are not blended into
    // levels that were not measured.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (fileImage, t, false);
}

void SpectrogramView::updateFileReadout (juce::Rectangle<float> picture)
{
    const auto& views = file->views;
    constexpr auto rows = files::FileViews::spectrogramRows;
    // Halfway across a file of 200 s this gives 100 s. The limit keeps rounding at the edges from
    // leaving the file.
    const auto seconds = juce::jlimit (0.0, file->seconds, (double) (hover.x - picture.getX()) / picture.getWidth() * file->seconds);
    const auto hz = spectrogram::frequencyAtY (hover.y - picture.getY(), picture.getHeight(), fileAxis.minHz, fileAxis.maxHz);
    // At the right edge the time equals the file's length and could give the column after the
    // last, so it is limited.
    const auto column = juce::jlimit (0, juce::jmax (0, views.columns - 1), (int) (seconds * views.sampleRate / (double) views.columnSamples));
    // One octave above lowestHz is row rowsPerOctave. floor() matters below lowestHz: a cast alone
    // would turn -0.5 into row 0, where floor() gives -1 and so no level.
    const auto row = (int) std::floor (std::log2 (hz / files::FileViews::lowestHz) * files::FileViews::rowsPerOctave);
    // The axis can reach beyond the rows the file has; there the readout gives time and frequency
    // without a level.
    const auto inRows = row >= 0 && row < rows && (size_t) column * rows + (size_t) row < views.spectrogram.size();
    const auto power = inRows ? views.spectrogram[(size_t) column * rows + (size_t) row] : 0.0f;
    // Through the ring's code the level is rounded to 0.01 dB, so the key compares integers and
    // both readouts share one format.
    const auto code = power > 0.0f ? spectrogram::codeForLevel (10.0f * std::log10 (power)) : spectrogram::noLevel;

    // The key follows the column, the row and the level shown.
    const HoverKey key { column, inRows ? row : -1, code, proc.spectrogramSettings.floor() };

    if (key == hoverKey && hoverText.isNotEmpty())
        return;

    hoverKey = key;
    const juce::String separator (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
    hoverText = loudnessplot::durationText (seconds) + separator + graph::frequencyReadout (hz) + separator + noteName (hz);

    if (code != spectrogram::noLevel)
        hoverText << separator << graph::levelReadout (spectrogram::levelForCode (code), -key.floorDb);

    ++hoverSerial;
}

} // namespace vt
