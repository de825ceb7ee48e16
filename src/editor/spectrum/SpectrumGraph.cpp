#include "editor/spectrum/SpectrumGraph.h"

#include "core/Processor.h"
#include "editor/sources/Shown.h"

#include "editor/Colours.h"
#include "editor/FontCompat.h"
#include "editor/spectrum/GraphMaths.h"
#include "editor/paint/Layers.h"
#include "editor/Readouts.h"
#include "editor/spectrum/Refresh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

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

    using Frame = SpectrumGraph::Frame;

    /** Vertex i of the polyline through the values: one per display point across the full
        width, held between 40 px above the 0 dB line and the floor. A level that is not a
        number lies on the floor, as silence does. */
    juce::Point<float> curveVertex (const std::vector<float>& values, size_t i, const Frame& frame)
    {
        const auto lastIndex = static_cast<float> (values.size() > 1 ? values.size() - 1 : 1);
        const auto y = frame.yFor (values[i]);
        return { static_cast<float> (i) / lastIndex * frame.width,
                 std::isnan (y) ? frame.floorY : graph::limitLowFirst (y, frame.zeroY - graph::overshoot, frame.floorY) };
    }

    /** Whether two arrays hold the same values bit for bit, so that NaN marks compare equal. */
    bool sameBits (const std::vector<float>& a, const std::vector<float>& b) noexcept
    {
        return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0);
    }

    const std::vector<float> noValues;

    /** A line one device pixel wide at the device column holding x, from top to bottom. */
    void fillDeviceColumn (juce::Graphics& g, const PixelGrid& grid, float x, float top, float bottom)
    {
        g.fillRect (juce::Rectangle<float> (grid.snapX (x), top, grid.pixel(), bottom - top));
    }

    // The fill under the first curve: teal fading towards the graph's bottom edge.
    juce::ColourGradient areaGradient (const SpectrumGraph::Frame& frame, juce::Rectangle<float> bounds)
    {
        return juce::ColourGradient (colours::teal.withAlpha (0.3f), 0.0f, 0.2f * frame.height,
                                     colours::teal.withAlpha (0.02f), 0.0f, bounds.getBottom(), false);
    }

    void paintFrequencyGrid (juce::Graphics& g, const PixelGrid& pixels, const View& view,
                             juce::Rectangle<float> bounds, const juce::Font& font)
    {
        const auto right = bounds.getRight();
        const auto bottom = bounds.getBottom();
        const auto labelY = static_cast<int> (bottom) - 15;
        const auto grid = graph::frequencyGrid (view.minHz, view.maxHz);

        g.setFont (font);

        for (int i = 0; i < grid.count; ++i)
        {
            const auto& line = grid.lines[(size_t) i];
            const auto x = graph::xForFrequency (line.hz, bounds.getWidth(), view.minHz, view.maxHz);

            g.setColour (juce::Colours::white.withAlpha (line.major ? 0.085f : 0.035f));
            fillDeviceColumn (g, pixels, x, 4.0f, bottom - 16.0f);

            if (! line.major)
                continue;

            const auto placement = graph::frequencyLabelPlacement (x, right);
            g.setColour (colours::dim);
            g.drawText (graph::frequencyLabel (line.hz), placement.boxX, labelY, 40, 12,
                        placement.justification, true);
        }
    }

    void paintLevelGrid (juce::Graphics& g, const PixelGrid& pixels, int rangeIndex, const Frame& frame,
                         float right, const juce::Font& font)
    {
        const auto grid = graph::levelGrid (rangeIndex);

        g.setFont (font);

        for (int i = 0; i < grid.count; ++i)
        {
            const auto value = grid.valuesDb[(size_t) i];
            const auto y = frame.yFor (static_cast<float> (value));

            g.setColour (juce::Colours::white.withAlpha (value == 0 ? 0.10f : 0.05f));
            g.fillRect (juce::Rectangle<float> (0.0f, pixels.snapY (y), right, pixels.pixel()));

            g.setColour (colours::dim);
            g.drawText (juce::String (value), 6, static_cast<int> (y) + 2, 34, 11, juce::Justification::centredLeft, true);
        }
    }
} // namespace

/** Everything the graph draws that does not move with the audio: the window's background
    behind the rounded corners, the body, its outline and both grids with their labels. */
void SpectrumGraph::paintStaticLayer (juce::Graphics& g, const PixelGrid& pixels, int rangeIndex)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto frame = frameFor (rangeIndex);

    g.setGradientFill (windowBackground (getParentHeight(), getY()));
    g.fillAll();

    g.setGradientFill (juce::ColourGradient (backgroundTop, 0.0f, 0.0f,
                                             backgroundBottom, 0.0f, bounds.getBottom(), false));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (colours::line);
    g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, 1.0f);

    g.reduceClipRegion (getLocalBounds().reduced (1));
    paintFrequencyGrid (g, pixels, data.spectrumView(), bounds, fonts.label);
    paintLevelGrid (g, pixels, rangeIndex, frame, bounds.getRight(), fonts.label);

    if (! frame.comparing())
        return;

    // The difference strip: its own body, its 0 and +-6 dB lines and its scale.
    const juce::Rectangle<float> strip (0.0f, frame.stripTop, bounds.getWidth(), frame.stripBottom - frame.stripTop);
    g.setColour (juce::Colours::black.withAlpha (0.28f));
    g.fillRect (strip);
    g.setColour (colours::line);
    g.fillRect (juce::Rectangle<float> (0.0f, pixels.snapY (frame.stripTop), bounds.getWidth(), pixels.pixel()));
    g.setFont (fonts.label);

    for (const auto dB : { 6.0f, 0.0f, -6.0f })
    {
        const auto y = graph::yForDifference (dB, frame.stripTop, frame.stripBottom, comparison::differenceRangeDb);
        g.setColour (juce::Colours::white.withAlpha (dB == 0.0f ? 0.12f : 0.05f));
        g.fillRect (juce::Rectangle<float> (0.0f, pixels.snapY (y), bounds.getWidth(), pixels.pixel()));
    }

    g.setColour (colours::dim);
    g.drawText ("+12", 6, (int) frame.stripTop + 2, 34, 11, juce::Justification::centredLeft, true);
    g.drawText ("-12", 6, (int) frame.stripBottom - 13, 34, 11, juce::Justification::centredLeft, true);
    g.drawText ("Difference (ours - reference)", (int) bounds.getRight() - 206, (int) frame.stripTop + 2, 200, 11,
                juce::Justification::centredRight, true);

    // The reference's legend lies under the curves, left of the channels' legend: it changes
    // only with the source, and the curves' strips are drawn over the static layer.
    paintComparisonLegend (g, ! data.showingFileSpectrum(),
                           bounds.getRight() - (data.spectrumView().mode == Mode::stereo ? 0.0f : 130.0f));
}

void SpectrumGraph::paintCurve (const Spectrum::Curve& curve, int index, bool showPeaks, bool overGrid, const Frame& frame)
{
    const auto colour = index == 0 ? colours::teal : colours::amber;
    const auto toDevice = frameLayer.deviceTransform();
    const auto scale = std::hypot (toDevice.mat00, toDevice.mat10);
    auto& image = frameLayer.imageToDrawInto();

    const auto toPixels = [&] (const std::vector<float>& values, std::vector<float>& xs, std::vector<float>& ys,
                               juce::Path& path)
    {
        xs.resize (values.size());
        ys.resize (values.size());
        path.clear();
        path.preallocateSpace ((int) values.size() * 3 + 16);

        for (size_t i = 0; i < values.size(); ++i)
        {
            const auto vertex = curveVertex (values, i, frame).transformedBy (toDevice);
            xs[i] = vertex.x;
            ys[i] = vertex.y;

            if (i == 0)
                path.startNewSubPath (vertex);
            else
                path.lineTo (vertex);
        }
    };

    toPixels (curve.levels, deviceXs, deviceYs, areaPath);
    raster.setPolyline (deviceXs.data(), deviceYs.data(), (int) deviceXs.size());

    // The renderer's edge tables give the area's and the peak line's coverage, as its fills
    // would; the pixels are written here, only inside the strips being drawn.
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

    if (index == 0)
    {
        const auto floorY = juce::Point<float> (0.0f, frame.floorY).transformedBy (toDevice).y;
        areaPath.lineTo (deviceXs.back(), floorY);
        areaPath.lineTo (deviceXs.front(), floorY);
        areaPath.closeSubPath();
        const juce::EdgeTable area (image.getBounds(), areaPath, {});

        if (overGrid)
        {
            // The filled layer holds the grids with the gradient laid over all of them; copying
            // it through the area gives what filling the area with the gradient would, row by
            // row instead of blending a gradient into every pixel.
            auto filled = filledLayer.getImage();
            const juce::Image::BitmapData source (filled, juce::Image::BitmapData::readOnly);

            redrawn.forEachSpan (area, [&] (int x, int y, int width, int alpha)
            {
                auto* to = reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (x, y));
                const auto* from = reinterpret_cast<const juce::PixelRGB*> (source.getPixelPointer (x, y));

                if (alpha >= 256)
                    std::memcpy (to, from, (size_t) width * sizeof (juce::PixelRGB));
                else
                    for (int i = 0; i < width; ++i)
                        to[i].blend (from[i], (juce::uint32) alpha);
            });
        }
        else
        {
            // Over another curve the gradient is blended, as it must tint that curve.
            const auto gradient = areaGradient (frame, getLocalBounds().toFloat());
            const auto inverse = toDevice.inverted();
            const auto top = gradient.point1.y, span = gradient.point2.y - gradient.point1.y;

            redrawn.forEachSpan (area, [&] (int x, int y, int width, int alpha)
            {
                const auto logicalY = juce::Point<float> (0.0f, (float) y + 0.5f).transformedBy (inverse).y;
                auto tint = gradient.getColourAtPosition (juce::jlimit (0.0, 1.0, (double) ((logicalY - top) / span)))
                                    .getPixelARGB();

                if (alpha < 256)
                    tint.multiplyAlpha (alpha);

                auto* to = reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (x, y));

                for (int i = 0; i < width; ++i)
                    to[i].blend (tint);
            });
        }
    }

    // Glow and line, with round joints and ends, straight into the pixels.
    for (size_t s = 0; s < redrawn.rows.size(); ++s)
        if (! redrawn.rows[s].isEmpty())
            raster.stroke (image, redrawn.strip (s), glowWidth * scale, colour.withAlpha (0.18f), lineWidth * scale, colour);

    if (showPeaks && ! curve.peaks.empty())
    {
        toPixels (curve.peaks, peakXs, peakYs, peakPath);
        juce::PathStrokeType (peakWidth * scale, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
            .createStrokedPath (peakOutline, peakPath);
        const juce::EdgeTable peaks (image.getBounds(), peakOutline, {});
        const auto peakColour = colour.withAlpha (0.45f).getPixelARGB();

        redrawn.forEachSpan (peaks, [&] (int x, int y, int width, int alpha)
        {
            auto p = peakColour;

            if (alpha < 256)
                p.multiplyAlpha (alpha);

            auto* to = reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (x, y));

            for (int i = 0; i < width; ++i)
                to[i].blend (p);
        });
    }
}

void SpectrumGraph::paintLegend (juce::Graphics& g, Mode mode, float right)
{
    const bool midSide = mode == Mode::midSide;
    const juce::Colour swatches[] { colours::teal, colours::amber };
    const char* names[] { midSide ? "Mid" : "Left", midSide ? "Side" : "Right" };

    g.setFont (fonts.legend);

    for (int i = 0; i < 2; ++i)
    {
        const auto x = right - 120.0f + 58.0f * static_cast<float> (i);

        g.setColour (swatches[i]);
        g.fillRoundedRectangle (x, 12.0f, 14.0f, 3.0f, 1.5f);
        g.setColour (colours::text);
        g.drawText (names[i], static_cast<int> (x) + 18, 6, 40, 14, juce::Justification::centredLeft, true);
    }
}

SpectrumGraph::HoverGeometry SpectrumGraph::hoverGeometry (juce::Point<float> at, const Frame& frame)
{
    HoverGeometry geometry;
    const auto& levels = data.spectrum().curves[0].levels;
    const auto lastIndex = static_cast<int> (levels.size()) - 1;

    if (at.x < 0.0f || lastIndex < 1 || data.spectrum().filled == 0)
        return geometry;

    const auto bounds = getLocalBounds().toFloat();
    // The footer shows the same point through the same two calls.
    const auto point = readouts::hoverPoint (at.x, frame.width, levels, data.spectrumView());
    const auto index = point.index;
    const auto level = point.level;

    geometry.index = index;
    geometry.cursorX = point.cursorX;
    geometry.dotY = graph::limitLowFirst (frame.yFor (level), frame.zeroY, frame.floorY);

    // With a reference, our long-term level (live), the reference's and the difference there.
    const auto over = overlay();
    const auto comparison = comparisonAt (index);

    // The text is built again only when what it says changes.
    if (index != label.index || level != label.level || frame.rangeDb != label.rangeDb
        || std::memcmp (comparison.data(), label.comparison.data(), sizeof (comparison)) != 0)
    {
        auto text = readouts::hoverText (point, frame.rangeDb);

        if (over.comparing())
            text << readouts::comparisonText (comparison[0], comparison[1], comparison[2], frame.rangeDb);

        label = { index, level, frame.rangeDb, comparison, text, 0.0f };
        label.boxWidth = std::ceil (textWidth (fonts.readout, label.text)) + 18.0f;
    }

    const auto corner = graph::readoutBoxPosition (geometry.cursorX, geometry.dotY, label.boxWidth,
                                                   bounds.getRight(), bounds.getBottom());
    geometry.box = { corner.x, corner.y, label.boxWidth, 24.0f };

    // What the read-out touches, with a pixel of room for anti-aliased edges.
    geometry.column = juce::Rectangle<float> (geometry.cursorX - 1.0f, 4.0f, 3.0f, bounds.getBottom() - 20.0f)
                          .getSmallestIntegerContainer();
    geometry.marks = geometry.box.getUnion ({ geometry.cursorX - 3.5f, geometry.dotY - 3.5f, 7.0f, 7.0f })
                         .expanded (1.5f).getSmallestIntegerContainer();
    return geometry;
}

void SpectrumGraph::paintHoverReadout (juce::Graphics& g, const HoverGeometry& geometry, const PixelGrid& pixels,
                                       juce::Rectangle<float> bounds)
{
    g.setColour (juce::Colours::white.withAlpha (0.35f));
    fillDeviceColumn (g, pixels, geometry.cursorX, 4.0f, bounds.getBottom() - 16.0f);

    g.setColour (colours::teal);
    g.fillEllipse (geometry.cursorX - 3.5f, geometry.dotY - 3.5f, 7.0f, 7.0f);

    g.setColour (colours::panel.withAlpha (0.95f));
    g.fillRoundedRectangle (geometry.box, 5.0f);
    g.setColour (colours::line.brighter (0.3f));
    g.drawRoundedRectangle (geometry.box, 5.0f, 1.0f);
    g.setColour (colours::text);
    g.setFont (fonts.readout);
    g.drawText (label.text, geometry.box, juce::Justification::centred, true);
}

juce::int64 SpectrumGraph::layerKeyFor (int rangeIndex) const noexcept
{
    const auto& shownView = data.spectrumView();
    return (juce::int64) rangeIndex
         | ((juce::int64) getParentHeight() << 8)
         | ((juce::int64) juce::roundToInt (shownView.minHz * 16.0f) << 24)
         | ((juce::int64) juce::roundToInt (shownView.maxHz) << 40)
         | (data.comparing() ? ((juce::int64) 1 << 62) | ((juce::int64) shownView.mode << 56)
                                 | ((juce::int64) (data.showingFileSpectrum() ? 1 : 0) << 61)
                             : 0);
}

void SpectrumGraph::spectrumChanged()
{
    // Hidden behind the Loudness view: showing it again repaints it whole.
    if (! isVisible())
        return;

    const auto showPeaks = peakHold.getToggleState();
    const auto mode = data.spectrumView().mode;
    const auto rangeIndex = currentRangeIndex (proc);

    // The frame's strips are known only for a layer drawn at this size and with these settings
    // and curves; otherwise the next paint draws it whole.
    if (! frameLayer.isCurrent (getLocalBounds(), layerKeyFor (rangeIndex))
        || ! shown.sameShape (data.spectrum(), overlay(), showPeaks, mode))
    {
        repaint();
        return;
    }

    if (shown.matches (data.spectrum(), overlay(), showPeaks, mode))
        return;

    // The read-out shows the level under the mouse and moves with the curve; where it will be
    // is known only once its text is built, which allocates, so the graph is repainted whole.
    if (hover.x >= 0.0f)
    {
        repaint();
        return;
    }

    const auto frame = frameFor (rangeIndex);
    findChangedPixels (frame, showPeaks, false);
    const auto toComponent = frameLayer.deviceTransform().inverted();

    for (const auto& strip : redrawnRectangles)
        repaint (strip.toFloat().transformedBy (toComponent).getSmallestIntegerContainer());

    if (frame.comparing() && ! sameBits (shown.difference, overlay().difference))
        repaint (juce::Rectangle<float> (0.0f, frame.stripTop, frame.width, frame.stripBottom - frame.stripTop)
                     .getSmallestIntegerContainer().expanded (1));
}

SpectrumGraph::Frame SpectrumGraph::frameFor (int rangeIndex) const noexcept
{
    const auto bounds = getLocalBounds().toFloat();
    const auto rangeDb = Processor::ranges[(size_t) rangeIndex];

    if (! data.comparing())
        return { bounds.getWidth(), bounds.getHeight(), rangeDb,
                 graph::yForLevel (0.0f, bounds.getHeight(), rangeDb),
                 graph::yForLevel (-rangeDb, bounds.getHeight(), rangeDb) };

    // The spectrum gives the strip under it the room it needs.
    const auto strip = graph::differenceStrip (bounds.getHeight());
    return { bounds.getWidth(), strip.spectrumHeight, rangeDb,
             graph::yForLevel (0.0f, strip.spectrumHeight, rangeDb),
             graph::yForLevel (-rangeDb, strip.spectrumHeight, rangeDb), strip.top, strip.bottom };
}

std::array<float, 3> SpectrumGraph::comparisonAt (int index) const noexcept
{
    const auto over = overlay();
    constexpr auto none = std::numeric_limits<float>::quiet_NaN();
    const auto valueAt = [index] (const std::vector<float>& values)
    {
        return index >= 0 && index < (int) values.size() ? values[(size_t) index] : none;
    };

    return { over.longTerm.empty() ? none : valueAt (over.longTerm), valueAt (over.reference), valueAt (over.difference) };
}

SpectrumGraph::Overlay SpectrumGraph::overlay() const noexcept
{
    if (! data.comparing())
        return { noValues, noValues, noValues };

    const auto& reference = data.reference();
    return { reference.levels(), data.showingFileSpectrum() ? noValues : reference.ours(), reference.difference() };
}

SpectrumGraph::SpectrumGraph (Shown& shownSource, Processor& processor, const juce::Button& peakHoldButton)
    : data (shownSource), proc (processor), peakHold (peakHoldButton),
      fonts { makeFont (10.0f), makeFont (11.0f, juce::Font::bold), makeFont (12.0f, juce::Font::bold), makeFont (14.0f) }
{
    setTitle ("Spectrum display");
    setDescription ("Frequency spectrum of the input. Hover to read frequency, note and level. "
                    "Double-click to clear peak hold.");
    // Every pixel is painted, the window's background included, so nothing is drawn under it.
    setOpaque (true);
}

float SpectrumGraph::Frame::yFor (float dB) const noexcept
{
    return graph::yForLevel (dB, height, rangeDb);
}

SpectrumGraph::~SpectrumGraph() = default;

void SpectrumGraph::mouseMove (const juce::MouseEvent& event)
{
    moveHover (event.position);
}

void SpectrumGraph::mouseExit (const juce::MouseEvent&)
{
    moveHover ({ -1.0f, -1.0f });
}

void SpectrumGraph::moveHover (juce::Point<float> position)
{
    const bool wasInside = hover.x >= 0.0f;
    const bool inside = position.x >= 0.0f;
    hover = position;

    // The read-out shows one display point; within a point nothing on screen changes.
    const auto index = inside ? readouts::hoverPoint (position.x, static_cast<float> (getWidth()),
                                                      data.spectrum().curves[0].levels, data.spectrumView()).index
                              : -1;

    if (wasInside == inside && index == hoverPoint)
        return;

    hoverPoint = index;

    const auto geometry = hoverGeometry (hover, frameFor (currentRangeIndex (proc)));
    repaint (drawnHover.column);
    repaint (drawnHover.marks);
    repaint (geometry.column);
    repaint (geometry.marks);
    drawnHover = geometry;

    // The footer shows the same read-out, so it follows the mouse too.
    if (onHoverChanged != nullptr)
        onHoverChanged (wasInside != inside);
}

void SpectrumGraph::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu() || onMenu == nullptr)
        return;

    juce::PopupMenu menu;
    onMenu (menu);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition());
}

void SpectrumGraph::mouseDoubleClick (const juce::MouseEvent&)
{
    // A file's peak line is its measured maximum, not a hold that builds up: it stays. The live
    // peaks are not on screen then, so they are left alone too.
    if (data.showingFileSpectrum())
        return;

    clearSpectrumPeaks (data.live().spectrum);

    repaint();
}

float SpectrumGraph::xFor (double hz) const
{
    return graph::xForFrequency (hz, static_cast<float> (getWidth()), data.spectrumView().minHz, data.spectrumView().maxHz);
}

float SpectrumGraph::yFor (float dB) const
{
    return graph::yForLevel (dB, static_cast<float> (getHeight()), Processor::ranges[(size_t) currentRangeIndex (proc)]);
}

float SpectrumGraph::deviceScale() const noexcept
{
    return paintedScale > 0.0f ? paintedScale : juce::Component::getApproximateScaleFactorForComponent (this);
}

bool SpectrumGraph::ShownCurves::matches (const Spectrum& source, const Overlay& over, bool withPeaks, Mode shownMode) const noexcept
{
    if (waiting != (source.filled == 0) || curveCount != source.curveCount || showPeaks != withPeaks || mode != shownMode)
        return false;

    if (comparing != over.comparing() || ! sameBits (reference, over.reference) || ! sameBits (longTerm, over.longTerm)
        || ! sameBits (difference, over.difference))
        return false;

    for (size_t c = 0; c < levels.size(); ++c)
        if (levels[c] != source.curves[c].levels || (withPeaks && peaks[c] != source.curves[c].peaks))
            return false;

    return true;
}

bool SpectrumGraph::ShownCurves::sameShape (const Spectrum& source, const Overlay& over, bool withPeaks, Mode shownMode) const noexcept
{
    if (waiting || source.filled == 0 || curveCount != source.curveCount || showPeaks != withPeaks || mode != shownMode)
        return false;

    if (comparing != over.comparing() || reference.size() != over.reference.size() || longTerm.size() != over.longTerm.size()
        || difference.size() != over.difference.size())
        return false;

    // A curve that appears or disappears changes the area fill's way of drawing.
    for (size_t c = 0; c < levels.size(); ++c)
        if (levels[c].empty() != source.curves[c].levels.empty())
            return false;

    return true;
}

void SpectrumGraph::findChangedPixels (const Frame& frame, bool showPeaks, bool whole)
{
    constexpr auto stripWidth = StripRegion::stripWidth;
    const auto bounds = frameLayer.getImage().getBounds();
    const auto toDevice = frameLayer.deviceTransform();
    const auto scale = std::hypot (toDevice.mat00, toDevice.mat10);
    const auto inner = getLocalBounds().reduced (1).toFloat().transformedBy (toDevice).toNearestIntEdges();
    // Everything a curve draws lies within this distance of its polyline: the glow's half
    // width and its soft edge, and a pixel more for the peak line's mitered joints, which
    // reach three line widths beyond a vertex.
    const auto reach = std::max ((0.5f * glowWidth + 0.5f) * scale, 3.0f * peakWidth * scale) + 2.0f;

    stripRows.assign ((size_t) ((bounds.getWidth() + stripWidth - 1) / stripWidth), {});

    if (whole)
        std::fill (stripRows.begin(), stripRows.end(), juce::Range<float> (0.0f, (float) bounds.getHeight()));

    // The rows a segment's drawing can touch, added to the strips it crosses.
    const auto widenSegment = [&] (juce::Point<float> from, juce::Point<float> to)
    {
        const auto left = std::floor ((std::min (from.x, to.x) - reach) / (float) stripWidth);
        const auto right = std::floor ((std::max (from.x, to.x) + reach) / (float) stripWidth);
        const juce::Range<float> rows (std::min (from.y, to.y) - reach, std::max (from.y, to.y) + reach);

        for (auto s = std::max (0, (int) left); s <= std::min ((int) stripRows.size() - 1, (int) right); ++s)
        {
            auto& strip = stripRows[(size_t) s];
            strip = strip.isEmpty() ? rows : strip.getUnionWith (rows);
        }
    };

    // A segment whose two levels are the same in the shown curve and the new one draws the same
    // pixels; only the others, where they were and where they go, change the picture. (A
    // joint's drawing lies within reach of the changed segment beside it.)
    const auto widenChanged = [&] (const std::vector<float>& shownValues, const std::vector<float>& newValues)
    {
        const auto sameGrid = shownValues.size() == newValues.size();

        for (const auto* values : { &shownValues, &newValues })
        {
            juce::Point<float> previous;

            for (size_t i = 0; i < values->size(); ++i)
            {
                const auto vertex = curveVertex (*values, i, frame).transformedBy (toDevice);
                const auto from = i == 0 ? vertex : previous;
                previous = vertex;

                const auto before = i == 0 ? i : i - 1;
                const auto unchanged = sameGrid && shownValues[before] == newValues[before] && shownValues[i] == newValues[i];

                if (! unchanged)
                    widenSegment (from, vertex);
            }
        }
    };

    for (size_t c = 0; ! whole && c < shown.levels.size() && (int) c < shown.curveCount; ++c)
    {
        widenChanged (shown.levels[c], data.spectrum().curves[c].levels);

        if (showPeaks)
            widenChanged (shown.peaks[c], data.spectrum().curves[c].peaks);
    }

    // The difference has a strip of its own, clear of the curves: findDifferencePixels.
    if (! whole && shown.comparing)
    {
        const auto over = overlay();
        widenChanged (shown.reference, over.reference);
        widenChanged (shown.longTerm, over.longTerm);
    }

    redrawn.rows.resize (stripRows.size());
    redrawn.columns = { inner.getX(), inner.getRight() };
    redrawnRectangles.clear();

    for (size_t s = 0; s < stripRows.size(); ++s)
    {
        const auto rows = stripRows[s].isEmpty() ? juce::Rectangle<int>()
                                                 : juce::Rectangle<int> ((int) s * stripWidth, (int) std::floor (stripRows[s].getStart()), stripWidth,
                                                                         (int) std::ceil (stripRows[s].getEnd()) - (int) std::floor (stripRows[s].getStart()))
                                                       .getIntersection (inner);

        // Strips keep their place on the grid of strips, so a strip's columns are always the same.
        redrawn.rows[s] = { rows.getY(), rows.getBottom() };

        if (! rows.isEmpty())
            redrawnRectangles.addWithoutMerging (rows);
    }
}

void SpectrumGraph::findDifferencePixels (const Frame& frame)
{
    constexpr auto stripWidth = StripRegion::stripWidth;
    const auto toDevice = frameLayer.deviceTransform();
    const auto inner = getLocalBounds().reduced (1).toFloat().transformedBy (toDevice).toNearestIntEdges();
    const auto strip = juce::Rectangle<float> (0.0f, frame.stripTop, frame.width, frame.stripBottom - frame.stripTop)
                           .transformedBy (toDevice).getSmallestIntegerContainer().getIntersection (inner);

    redrawn.rows.assign ((size_t) ((frameLayer.getImage().getWidth() + stripWidth - 1) / stripWidth), strip.getVerticalRange());
    redrawn.columns = { inner.getX(), inner.getRight() };
    redrawnRectangles.clear();
    redrawnRectangles.addWithoutMerging (strip);
}

void SpectrumGraph::paintDifference (const Frame& frame)
{
    for (size_t s = 0; s < redrawn.rows.size(); ++s)
        if (! redrawn.strip (s).isEmpty())
            staticLayer.copyPixels (frameLayer.imageToDrawInto(), redrawn.strip (s));

    strokeValues (overlay().difference, frame,
                  [&] (float dB) { return graph::yForDifference (dB, frame.stripTop, frame.stripBottom, comparison::differenceRangeDb); },
                  0.0f, {}, lineWidth, colours::difference);
}

void SpectrumGraph::ShownCurves::take (const Spectrum& source, const Overlay& over, bool withPeaks, Mode shownMode)
{
    comparing = over.comparing();
    reference.assign (over.reference.begin(), over.reference.end());
    longTerm.assign (over.longTerm.begin(), over.longTerm.end());
    difference.assign (over.difference.begin(), over.difference.end());
    waiting = source.filled == 0;
    curveCount = source.curveCount;
    showPeaks = withPeaks;
    mode = shownMode;

    // assign() keeps the vectors' storage once they have grown to the point count.
    for (size_t c = 0; c < levels.size(); ++c)
    {
        levels[c].assign (source.curves[c].levels.begin(), source.curves[c].levels.end());
        peaks[c].assign (source.curves[c].peaks.begin(), source.curves[c].peaks.end());
    }
}

void SpectrumGraph::paintCurves (juce::Graphics& g, const Frame& frame, bool showPeaks)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto& analysed = data.spectrum();

    if (analysed.filled == 0)
    {
        staticLayer.drawInto (g);
        g.reduceClipRegion (getLocalBounds().reduced (1));
        g.setColour (colours::muted);
        g.setFont (fonts.waiting);
        g.drawText ("Waiting for audio", bounds, juce::Justification::centred, true);

        // A reference shows while there is no audio yet, so that loading one shows at once.
        if (const auto over = overlay(); over.comparing())
            paintOverlay (over, frame);

        return;
    }

    // The curves are drawn in the layer's own pixels, where the grid layer lies pixel on pixel.
    for (size_t s = 0; s < redrawn.rows.size(); ++s)
        if (! redrawn.rows[s].isEmpty())
            staticLayer.copyPixels (frameLayer.imageToDrawInto(), redrawn.strip (s));

    const auto curveCount = juce::jlimit (0, (int) analysed.curves.size(), analysed.curveCount);

    bool overGrid = true;   // nothing drawn over the grids yet

    for (int j = curveCount - 1; j >= 0; --j)
        if (! analysed.curves[(size_t) j].levels.empty())
        {
            paintCurve (analysed.curves[(size_t) j], j, showPeaks, overGrid, frame);
            overGrid = false;
        }

    const auto over = overlay();

    if (over.comparing())
        paintOverlay (over, frame);

    if (curveCount == 2)
    {
        g.reduceClipRegion (getLocalBounds().reduced (1));
        paintLegend (g, data.spectrumView().mode, bounds.getRight());
    }
}

template <typename YOf>
void SpectrumGraph::strokeValues (const std::vector<float>& values, const Frame& frame, YOf&& yOf, float glow,
                                  juce::Colour glowColour, float line, juce::Colour lineColour, bool hairline)
{
    if (values.size() < 2)
        return;

    const auto toDevice = frameLayer.deviceTransform();
    const auto scale = std::hypot (toDevice.mat00, toDevice.mat10);
    const auto lastIndex = (float) (values.size() - 1);
    deviceXs.resize (values.size());
    deviceYs.resize (values.size());

    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto y = yOf (values[i]);
        const auto vertex = juce::Point<float> ((float) i / lastIndex * frame.width, std::isnan (y) ? 0.0f : y).transformedBy (toDevice);
        deviceXs[i] = vertex.x;
        deviceYs[i] = std::isnan (y) ? std::numeric_limits<float>::quiet_NaN() : vertex.y;
    }

    if (! hairline)
        raster.setPolyline (deviceXs.data(), deviceYs.data(), (int) deviceXs.size());

    auto& image = frameLayer.imageToDrawInto();

    // The rows this curve can touch in each strip: a strip drawn again for another curve's
    // sake is stroked only where this one lies, not over all the rows being drawn.
    constexpr auto stripWidth = StripRegion::stripWidth;
    const auto reach = (0.5f * std::max (glow, line) + 0.5f) * scale + 2.0f;
    overlayRows.assign (redrawn.rows.size(), {});

    for (size_t i = 1; i < deviceXs.size(); ++i)
    {
        const auto y0 = deviceYs[i - 1], y1 = deviceYs[i];

        if (std::isnan (y0) || std::isnan (y1))
            continue;

        const juce::Range<float> rows (std::min (y0, y1) - reach, std::max (y0, y1) + reach);
        const auto first = std::max (0, (int) std::floor ((deviceXs[i - 1] - reach) / (float) stripWidth));
        const auto last = std::min ((int) overlayRows.size() - 1, (int) std::floor ((deviceXs[i] + reach) / (float) stripWidth));

        for (auto s = first; s <= last; ++s)
        {
            auto& strip = overlayRows[(size_t) s];
            strip = strip.isEmpty() ? rows : strip.getUnionWith (rows);
        }
    }

    for (size_t s = 0; s < redrawn.rows.size(); ++s)
    {
        if (redrawn.rows[s].isEmpty() || overlayRows[s].isEmpty())
            continue;

        const auto strip = redrawn.strip (s);
        const auto rows = juce::Range<int> ((int) std::floor (overlayRows[s].getStart()), (int) std::ceil (overlayRows[s].getEnd()))
                              .getIntersectionWith (strip.getVerticalRange());

        if (rows.isEmpty())
            continue;

        const auto area = strip.withY (rows.getStart()).withHeight (rows.getLength());

        if (hairline)
            strokeHairline (image, area, deviceXs.data(), deviceYs.data(), (int) deviceXs.size(), lineColour);
        else
            raster.stroke (image, area, glow * scale, glowColour, line * scale, lineColour);
    }
}

void SpectrumGraph::paintOverlay (const Overlay& over, const Frame& frame)
{
    const auto spectrumY = [&] (float dB)
    {
        const auto y = frame.yFor (dB);
        return std::isnan (y) ? frame.floorY : graph::limitLowFirst (y, frame.zeroY - graph::overshoot, frame.floorY);
    };

    // Ours over the long term beside the live curve, then the reference over both, then the
    // difference in its strip.
    strokeValues (over.longTerm, frame, spectrumY, 0.0f, {}, 1.0f, colours::longTerm.withAlpha (0.9f), true);
    strokeValues (over.reference, frame, spectrumY, 0.0f, {}, lineWidth, colours::reference);
    strokeValues (over.difference, frame,
                  [&] (float dB) { return graph::yForDifference (dB, frame.stripTop, frame.stripBottom, comparison::differenceRangeDb); },
                  0.0f, {}, lineWidth, colours::difference);
}


void SpectrumGraph::paintComparisonLegend (juce::Graphics& g, bool withLongTerm, float right)
{
    g.setFont (fonts.legend);
    auto x = right - 92.0f;

    const auto item = [&] (juce::Colour colour, const char* name, float width)
    {
        g.setColour (colour);
        g.fillRoundedRectangle (x, 12.0f, 14.0f, 3.0f, 1.5f);
        g.setColour (colours::text);
        g.drawText (name, static_cast<int> (x) + 18, 6, (int) width, 14, juce::Justification::centredLeft, true);
    };

    item (colours::reference, "Reference", 70.0f);

    if (withLongTerm)
    {
        x -= 86.0f;
        item (colours::longTerm, "Long-term", 66.0f);
    }
}

void SpectrumGraph::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto pixels = pixelGridFor (g, *this);
    paintedScale = pixels.scale;

    // The range is read once so that the grid and the curves agree even if the host changes it mid-paint.
    const auto rangeIndex = currentRangeIndex (proc);
    const auto& shownView = data.spectrumView();
    const auto layerKey = layerKeyFor (rangeIndex);

    if (! staticLayer.isCurrent (pixels, getLocalBounds(), layerKey))
    {
        staticLayer.rebuild (pixels, getLocalBounds(), layerKey,
                             [&] (juce::Graphics& layer) { paintStaticLayer (layer, pixels, rangeIndex); });

        filledLayer.rebuild (pixels, getLocalBounds(), layerKey, [&] (juce::Graphics& layer)
        {
            staticLayer.drawInto (layer);
            layer.reduceClipRegion (getLocalBounds().reduced (1));
            layer.setGradientFill (areaGradient (frameFor (rangeIndex), bounds));
            layer.fillAll();
        });
    }

    // Curves, legend and the waiting text go into a second layer that is drawn again only when
    // what it shows changed, so that a mouse move copies it back instead of drawing the curves.
    const auto showPeaks = peakHold.getToggleState();
    const auto frame = frameFor (rangeIndex);

    // Where only the levels changed, only the strips of the layer that the old or the new
    // curves touch are drawn again; everything else in it is the same.
    if (! frameLayer.isCurrent (pixels, getLocalBounds(), layerKey))
    {
        shown.take (data.spectrum(), overlay(), showPeaks, shownView.mode);
        frameLayer.rebuild (pixels, getLocalBounds(), layerKey, [&] (juce::Graphics& layer)
        {
            staticLayer.drawInto (layer);
            findChangedPixels (frame, showPeaks, true);
            paintCurves (layer, frame, showPeaks);
        });
    }
    else if (! shown.matches (data.spectrum(), overlay(), showPeaks, shownView.mode))
    {
        const auto whole = ! shown.sameShape (data.spectrum(), overlay(), showPeaks, shownView.mode);
        const auto differenceMoved = ! whole && ! sameBits (shown.difference, overlay().difference);
        findChangedPixels (frame, showPeaks, whole);
        shown.take (data.spectrum(), overlay(), showPeaks, shownView.mode);
        frameLayer.redraw (redrawnRectangles, [&] (juce::Graphics& layer) { paintCurves (layer, frame, showPeaks); });

        // Only the difference's own strip, apart from the curves' strips: their rows joined
        // would span the whole graph.
        // Copied and stroked straight into the layer's pixels, as the curves' strips are.
        if (differenceMoved)
        {
            findDifferencePixels (frame);
            paintDifference (frame);
        }
    }

    frameLayer.drawInto (g);

    const juce::Graphics::ScopedSaveState savedState (g);
    g.reduceClipRegion (getLocalBounds().reduced (1));

    if (data.spectrum().filled == 0)
    {
        drawnHover = {};
        return;
    }

    // Remembered as painted, so that the next mouse move repaints exactly what this one drew.
    drawnHover = hoverGeometry (hover, frame);

    if (drawnHover.index >= 0)
        paintHoverReadout (g, drawnHover, pixels, bounds);
}

} // namespace vt
