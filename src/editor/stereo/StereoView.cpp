#include "editor/stereo/StereoView.h"

#include "editor/Colours.h"
#include "editor/FontCompat.h"
#include "editor/loudness/LoudnessMaths.h"
#include "files/FileAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace vt
{

namespace
{
    constexpr size_t stripCapacity = 4096;   // entries: 60 s of ticks at 30 Hz, with room for bunched ones
    constexpr float scopeMargin = 14.0f;     // free space round the scope for its labels
    const char* const bandLabels[] { "20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k" };
    constexpr int bandLabelIndex[] { 0, 4, 7, 10, 14, 17, 20, 24, 27, 30 };

    bool isValue (float v) noexcept { return ! std::isnan (v); }

    using LineY = float (*) (float, float, float) noexcept;

    /** Adds a reading's point to its line at x, starting a new piece after a gap (a reading
        without a value). */
    void extendLine (juce::Path& path, bool& drawing, float value, float x, juce::Rectangle<float> plot, LineY yFor)
    {
        if (isValue (value))
        {
            const auto y = yFor (value, plot.getY(), plot.getHeight());
            if (drawing)
                path.lineTo (x, y);
            else
                path.startNewSubPath (x, y);
        }

        drawing = isValue (value);
    }
}

//==============================================================================
StereoView::Layout StereoView::Layout::forBounds (juce::Rectangle<int> bounds) noexcept
{
    Layout layout;
    auto r = bounds;
    const auto side = juce::jmax (0, juce::jmin ((int) ((float) r.getWidth() * 0.42f), r.getHeight() - minReadoutsHeight - gap));

    auto left = r.removeFromLeft (side);
    r.removeFromLeft (gap);
    layout.scope = left.removeFromTop (side);
    left.removeFromTop (gap);
    layout.readouts = left;

    layout.strip = r.removeFromTop (juce::jmax (0, (r.getHeight() - gap) / 2));
    r.removeFromTop (gap);
    layout.bands = r;
    return layout;
}

juce::Rectangle<int> StereoView::Layout::stripPlot() const noexcept
{
    return strip.withTrimmedTop (captionHeight).withTrimmedLeft (axisWidth).withTrimmedRight (axisWidth).withTrimmedBottom (8);
}

juce::Rectangle<int> StereoView::Layout::bandsPlot() const noexcept
{
    return bands.withTrimmedTop (captionHeight).withTrimmedLeft (axisWidth).withTrimmedRight (axisWidth).withTrimmedBottom (axisHeight);
}

juce::Rectangle<int> StereoView::Layout::correlationRow() const noexcept
{
    auto plot = bandsPlot();
    return plot.removeFromTop (plot.getHeight() * 3 / 5);
}

juce::Rectangle<int> StereoView::Layout::widthRow() const noexcept
{
    auto plot = bandsPlot();
    plot.removeFromTop (plot.getHeight() * 3 / 5);
    return plot.withTrimmedTop (juce::jmin (6, plot.getHeight()));
}

juce::Rectangle<int> StereoView::Layout::balanceBar() const noexcept
{
    return readouts.reduced (12, 0).withTrimmedTop (28).withHeight (8);
}

//==============================================================================
const juce::String& StereoView::CachedText::textFor (float value, juce::String (*make) (float))
{
    if (! built || std::memcmp (&value, &shownValue, sizeof (float)) != 0)
    {
        shownValue = value;
        text = make (value);
        built = true;
    }

    return text;
}

StereoView::StereoView (Processor& p, const LiveInput& live)
    : proc (p), meters (live.meters), stereoBands (live.stereoBands), strip (stripCapacity),
      captionFont (makeFont (10.0f, juce::Font::bold)), labelFont (makeFont (10.0f)),
      valueFont (makeFont (13.0f, juce::Font::bold))
{
    setOpaque (true);
    setTitle ("Stereo view");
    // Room for one vertex per entry and the breaks between, so that a tick never grows them.
    correlationPath.preallocateSpace ((int) stripCapacity * 3 + 16);
    monoLossPath.preallocateSpace ((int) stripCapacity * 3 + 16);
}

StereoView::~StereoView() = default;

float StereoView::displayGain() const noexcept
{
    return proc.stereoSettings.autoGain.load() ? autoGain.gain() : 1.0f;
}

double StereoView::stripSpan() const noexcept
{
    const auto index = juce::jlimit (0, (int) stripSeconds.size() - 1, proc.stereoSettings.stripLength.load());
    return stripSeconds[(size_t) index];
}

stereo::ScopeGeometry StereoView::geometry() const noexcept
{
    const auto mode = proc.stereoSettings.scopeMode.load() == (int) ScopeMode::polar ? ScopeMode::polar : ScopeMode::lissajous;
    return stereo::scopeGeometry (Layout::forBounds (getLocalBounds()).scope.toFloat(), mode, scopeMargin);
}

int StereoView::windowHeight() const
{
    const auto* parent = getParentComponent();
    return parent != nullptr ? parent->getHeight() : getHeight();
}

juce::int64 StereoView::layerKey() const noexcept
{
    return (juce::int64) proc.stereoSettings.stripLength.load() | ((juce::int64) windowHeight() << 8)
         | ((juce::int64) getY() << 32) | ((juce::int64) (file != nullptr) << 62);
}

void StereoView::resized()
{
    if (file != nullptr)
        buildFileStripPaths (Layout::forBounds (getLocalBounds()));
    else
        buildStripPaths (Layout::forBounds (getLocalBounds()));

    buildBandBars (Layout::forBounds (getLocalBounds()));
}

void StereoView::settingsChanged()
{
    staticLayer.invalidate();
    scopeBase.invalidate();
    clearScope();
    buildFilePicture();
    resized();
    repaint();
}

//==============================================================================
void StereoView::addSamples (const float* left, const float* right, int n) noexcept
{
    // A file's picture is shown: the live points would only be drawn over it.
    if (n <= 0 || file != nullptr)
        return;

    // The display gain follows the loudest of these samples before they are drawn, so that a
    // sudden loud passage lands inside the scope at once.
    auto peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const auto m = std::max (std::abs (left[i]), std::abs (right[i]));
        peak = m <= std::numeric_limits<float>::max() && m > peak ? m : peak;   // NaN and inf are left out
    }

    autoGain.update (peak, 0.0f);

    if (brightness.empty())
        prepareScope (expectedGrid(), Layout::forBounds (getLocalBounds()));

    if (brightness.empty())
        return;

    const auto gain = displayGain();
    const auto width = (float) scopeWidth, height = (float) scopeHeight;
    const auto& brighter = stereo::pointBrightening();
    const auto stride = (size_t) scopeStride, rowBytes = (size_t) scopeWidth * stride;
    auto* pixels = brightness.data();
    auto* from = litFrom.data();
    auto* to = litTo.data();
    auto top = litTop, bottom = litBottom;

    for (int i = 0; i < n; ++i)
    {
        const auto p = deviceGeometry.pointFor (left[i], right[i], gain);

        // Written as comparisons that NaN fails: a non-finite sample draws nothing.
        if (! (p.x >= 0.0f && p.x < width && p.y >= 0.0f && p.y < height))
            continue;

        const auto x = (int) p.x, y = (int) p.y;
        auto* pixel = pixels + (size_t) y * rowBytes + (size_t) x * stride;
        const auto b = brighter[*pixel];

        for (size_t c = 0; c < stride; ++c)
            pixel[c] = b;

        from[y] = std::min (from[y], x);
        to[y] = std::max (to[y], x + 1);
        top = std::min (top, y);
        bottom = std::max (bottom, y + 1);
    }

    litTop = top;
    litBottom = bottom;
}

PixelGrid StereoView::expectedGrid() const noexcept
{
    // Until the first paint tells, the scale of the component's transforms and the desktop's.
    if (paintedGrid.scale > 0.0f)
        return paintedGrid;

    PixelGrid grid;
    grid.scale = juce::Component::getApproximateScaleFactorForComponent (this);
    const auto* top = getTopLevelComponent();
    const auto offset = top != nullptr && top != this ? top->getLocalPoint (this, juce::Point<int>()) : juce::Point<int>();
    grid.origin = offset.toFloat() * grid.scale;
    return grid;
}

void StereoView::tick (float dt) noexcept
{
    const auto layout = Layout::forBounds (getLocalBounds());

    // Persistence: bright points fall quickly to a faint trace, which fades out slowly.
    if (litBottom > litTop)
    {
        fadeScope (stereo::ScopeFade::forTick (dt, traceCarry));
        repaint (layout.scope);
    }

    autoGain.update (0.0f, dt);

    // The strip: one entry per tick.
    clock += dt;
    const auto correlation = meters.correlationValid ? meters.correlation : std::numeric_limits<float>::quiet_NaN();
    monoLoss = proc.loudness.monoLoss.load (std::memory_order_relaxed);
    strip[stripHead] = { clock, correlation, monoLoss };
    stripHead = (stripHead + 1) % strip.size();
    stripCount = std::min (stripCount + 1, strip.size());

    if (isValue (correlation))
        minCorrelation = isValue (minCorrelation) ? std::min (minCorrelation, correlation) : correlation;

    // A file's picture stands still; the live input's readings above go on underneath.
    if (file != nullptr)
        return;

    buildStripPaths (layout);
    repaint (layout.strip);

    // The read-outs change with any of their values (strip entries and bands move anyway).
    const auto newBalance = proc.loudness.balance.load (std::memory_order_relaxed);
    const auto gain = displayGain();
    balance = newBalance;
    shownGain = gain;
    repaint (layout.readouts);

    buildBandBars (layout);
    repaint (layout.bands);

    if (hoverKind == HoverKind::band)
    {
        ++hoverCount;
        if (onHoverChanged != nullptr)
            onHoverChanged();
    }
}

void StereoView::reset() noexcept
{
    stripCount = 0;
    minCorrelation = std::numeric_limits<float>::quiet_NaN();
    buildStripPaths (Layout::forBounds (getLocalBounds()));
    repaint();
}

void StereoView::clearScope() noexcept
{
    // A fade to nothing: what is lit goes dark and shows the base again.
    fadeScope (stereo::ScopeFade::toNothing());
    repaint (Layout::forBounds (getLocalBounds()).scope);
}

//==============================================================================
void StereoView::buildStripPaths (const Layout& layout) noexcept
{
    correlationPath.clear();
    monoLossPath.clear();

    const auto plot = layout.stripPlot().toFloat();

    if (plot.isEmpty())
        return;

    const auto span = stripSpan();
    bool correlationDrawing = false, lossDrawing = false;

    const auto extend = [&plot] (juce::Path& path, bool& drawing, float value, float x, LineY yFor)
    {
        extendLine (path, drawing, value, x, plot, yFor);
    };

    // Newest first; each line breaks where its reading had no value.
    for (size_t k = 0; k < stripCount; ++k)
    {
        const auto& entry = strip[(stripHead + strip.size() - 1 - k) % strip.size()];
        const auto age = clock - entry.time;

        if (age > span)
            break;

        const auto x = stereo::stripX (age, span, plot.getX(), plot.getWidth());

        extend (correlationPath, correlationDrawing, entry.correlation, x, stereo::correlationY);
        extend (monoLossPath, lossDrawing, entry.monoLoss, x, stereo::monoLossY);
    }
}

void StereoView::buildBandBars (const Layout& layout) noexcept
{
    const auto row = layout.correlationRow().toFloat();
    const auto widths = layout.widthRow().toFloat();
    const auto column = row.getWidth() / (float) StereoBands::bandCount;
    const auto zeroY = stereo::correlationY (0.0f, row.getY(), row.getHeight());

    for (size_t b = 0; b < bandBars.size(); ++b)
    {
        const auto& band = shownBands().bands[b];
        auto& bar = bandBars[b];
        bar.shown = band.present && band.valid;

        if (! bar.shown)
            continue;

        const auto x = row.getX() + column * (float) b + 1.0f;
        const auto w = std::max (1.0f, column - 2.0f);
        const auto y = stereo::correlationY (band.correlation, row.getY(), row.getHeight());
        bar.correlation = { x, std::min (y, zeroY), w, std::max (1.0f, std::abs (y - zeroY)) };
        bar.colour = band.correlation < 0.0f ? colours::red : band.correlation < 0.3f ? colours::amber : colours::teal;

        const auto wy = stereo::widthY (band.widthDb, widths.getY(), widths.getHeight());
        bar.width = { x, wy, w, std::max (1.0f, widths.getBottom() - wy) };
    }

    // The reference's bands share the bars' columns: a mark at its correlation and its width.
    for (size_t b = 0; b < referenceMarks.size(); ++b)
    {
        auto& mark = referenceMarks[b];
        mark.shown = reference != nullptr && reference->stereo.bands[b].valid;

        if (! mark.shown)
            continue;

        const auto& band = reference->stereo.bands[b];
        const auto x = row.getX() + column * (float) b;
        const auto cy = stereo::correlationY (band.correlation, row.getY(), row.getHeight());
        const auto wy = stereo::widthY (band.widthDb, widths.getY(), widths.getHeight());
        mark.correlation = { x + 0.5f, cy - 1.0f, std::max (1.0f, column - 1.0f), 2.0f };
        mark.width = { x + 0.5f, juce::jmin (wy, widths.getBottom() - 1.0f) - 1.0f, std::max (1.0f, column - 1.0f), 2.0f };
    }
}

void StereoView::paintReference (juce::Graphics& g, const Layout& layout)
{
    if (reference == nullptr)
        return;

    g.setColour (colours::reference);

    for (const auto& mark : referenceMarks)
        if (mark.shown)
        {
            g.fillRect (mark.correlation);
            g.fillRect (mark.width);
        }

    g.setFont (captionFont);
    g.drawText (referenceSummary, layout.bands.toFloat().reduced (8.0f, 3.0f).withHeight (14.0f),
                juce::Justification::centredRight, true);
}

//==============================================================================
void StereoView::prepareScope (const PixelGrid& grid, const Layout& layout)
{
    const auto key = (juce::int64) proc.stereoSettings.scopeMode.load() | ((juce::int64) windowHeight() << 8)
                   | ((juce::int64) getY() << 32) | ((juce::int64) (file != nullptr) << 62);

    if (scopeBase.isCurrent (grid, layout.scope, key))
        return;

    scopeBase.rebuild (grid, layout.scope, key, [&] (juce::Graphics& g) { paintScopeBase (g, layout); });
    scopeFrame.rebuild (grid, layout.scope, key, [&] (juce::Graphics& g) { paintScopeBase (g, layout); });

    // Nothing lit on the new frame; the points' colour in the image's own byte order.
    auto frame = scopeFrame.getImage();
    brightness.clear();
    colourRow.clear();
    litFrom.clear();
    litTo.clear();
    litTop = litBottom = 0;
    scopeWidth = scopeHeight = scopeStride = 0;

    if (! frame.isValid() || frame.getBounds() != scopeBase.getImage().getBounds()
        || frame.getFormat() != scopeBase.getImage().getFormat())
        return;

    {
        juce::Image::BitmapData probe (frame, 0, 0, 1, 1, juce::Image::BitmapData::readWrite);
        const auto stride = (size_t) probe.pixelStride;
        std::array<std::uint8_t, 4> saved {};
        std::memcpy (saved.data(), probe.getPixelPointer (0, 0), stride);
        probe.setPixelColour (0, 0, colours::teal);
        colourRow.resize ((size_t) frame.getWidth() * stride);

        for (size_t i = 0; i < colourRow.size(); ++i)
            colourRow[i] = probe.getPixelPointer (0, 0)[i % stride];

        std::memcpy (probe.getPixelPointer (0, 0), saved.data(), stride);
        scopeStride = (int) stride;
    }

    scopeWidth = frame.getWidth();
    scopeHeight = frame.getHeight();
    brightness.assign (colourRow.size() * (size_t) scopeHeight, 0);
    litFrom.assign ((size_t) scopeHeight, scopeWidth);
    litTo.assign ((size_t) scopeHeight, 0);
    litTop = scopeHeight;

    // The same geometry in the layers' device pixels.
    const auto logical = geometry();
    const auto transform = scopeBase.deviceTransform();
    auto centre = juce::Point<float> (logical.centreX, logical.centreY);
    centre.applyTransform (transform);
    deviceGeometry = logical;
    deviceGeometry.centreX = centre.x;
    deviceGeometry.centreY = centre.y;
    deviceGeometry.radius = logical.radius * grid.scale;
}

void StereoView::fadeScope (stereo::ScopeFade fade) noexcept
{
    auto base = scopeBase.getImage();
    auto& frame = scopeFrame.imageToDrawInto();

    if (litBottom <= litTop || ! base.isValid() || ! frame.isValid() || base.getBounds() != frame.getBounds()
        || frame.getWidth() != scopeWidth || frame.getHeight() != scopeHeight)
        return;

    const juce::Image::BitmapData from (base, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (frame, juce::Image::BitmapData::readWrite);

    if (from.pixelStride != scopeStride || to.pixelStride != scopeStride)
        return;

    const auto stride = (size_t) scopeStride, rowBytes = (size_t) scopeWidth * stride;
    auto top = scopeHeight, bottom = 0;

    for (int y = litTop; y < litBottom; ++y)
    {
        auto& first = litFrom[(size_t) y];
        auto& end = litTo[(size_t) y];

        if (end <= first)
            continue;

        const auto start = (size_t) first * stride, length = (size_t) (end - first) * stride;
        auto* row = brightness.data() + (size_t) y * rowBytes;

        if (stereo::fadeAndCompose (row + start, from.getLinePointer (y) + start, colourRow.data() + start,
                                    to.getLinePointer (y) + start, (int) length, fade) == 0)
        {
            first = scopeWidth;
            end = 0;
            continue;
        }

        // What is still lit: from the first byte above 0 to the last.
        auto lo = start, hi = start + length;
        while (row[lo] == 0)
            ++lo;
        while (row[hi - 1] == 0)
            --hi;

        first = (int) (lo / stride);
        end = (int) ((hi - 1) / stride) + 1;
        top = std::min (top, y);
        bottom = y + 1;
    }

    litTop = top;
    litBottom = bottom;
}

//==============================================================================
void StereoView::paintScopeBase (juce::Graphics& g, const Layout& layout)
{
    const auto area = layout.scope.toFloat();
    g.setColour (colours::panel2);
    g.fillRect (area);

    const auto geo = geometry();
    const auto c = juce::Point<float> (geo.centreX, geo.centreY);
    const auto r = geo.radius;
    const auto at = [&] (float left, float right) { return geo.pointFor (left, right, 1.0f); };
    const auto faint = colours::line;
    const auto marked = colours::line.brighter (0.35f);

    if (geo.mode == ScopeMode::polar)
    {
        juce::Path outline;
        outline.addCentredArc (c.x, c.y, r, r, 0.0f, -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, true);
        outline.closeSubPath();
        g.setColour (faint);
        g.strokePath (outline, juce::PathStrokeType (1.0f));
        // Half and quarter level.
        for (const auto f : { 0.5f, 0.25f })
        {
            juce::Path ring;
            ring.addCentredArc (c.x, c.y, r * f, r * f, 0.0f, -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, true);
            g.strokePath (ring, juce::PathStrokeType (1.0f));
        }
    }
    else
    {
        juce::Path diamond;
        diamond.startNewSubPath (at (1.0f, 1.0f));
        diamond.lineTo (at (-1.0f, 1.0f));
        diamond.lineTo (at (-1.0f, -1.0f));
        diamond.lineTo (at (1.0f, -1.0f));
        diamond.closeSubPath();
        g.setColour (faint);
        g.strokePath (diamond, juce::PathStrokeType (1.0f));
        g.drawLine ({ at (-1.0f, 1.0f), at (1.0f, -1.0f) }, 1.0f);   // side axis
        g.drawLine ({ at (1.0f, 1.0f), at (-1.0f, -1.0f) }, 1.0f);   // mid axis
    }

    // The +-45 degree lines: left only and right only.
    g.setColour (marked);
    // (In the polar display one channel alone reaches the arc at sqrt 2.)
    const auto reach = geo.mode == ScopeMode::polar ? 1.41421356f : 1.0f;
    g.drawLine ({ c, at (reach, 0.0f) }, 1.0f);
    g.drawLine ({ c, at (0.0f, reach) }, 1.0f);

    if (geo.mode == ScopeMode::lissajous)
    {
        g.drawLine ({ c, at (-1.0f, 0.0f) }, 1.0f);
        g.drawLine ({ c, at (0.0f, -1.0f) }, 1.0f);
    }

    g.setFont (captionFont);
    g.setColour (colours::dim);
    const auto label = [&] (const char* text, juce::Point<float> p, float dx, float dy)
    {
        g.drawText (text, juce::Rectangle<float> (p.x + dx - 8.0f, p.y + dy - 6.0f, 16.0f, 12.0f), juce::Justification::centred, false);
    };
    const auto diagonal = geo.mode == ScopeMode::polar ? 1.41421356f : 1.0f;
    label ("L", at (diagonal, 0.0f), -7.0f, -7.0f);
    label ("R", at (0.0f, diagonal), 7.0f, -7.0f);
    label ("M", at (1.0f, 1.0f), 0.0f, -8.0f);
    g.drawText ("VECTORSCOPE", area.reduced (8.0f, 6.0f).withHeight (12.0f), juce::Justification::centredLeft, false);

    g.setColour (colours::line);
    g.drawRect (area, 1.0f);

    // A file's density over the empty scope, on the scope's own axes: the frame composed from
    // this base shows it with no point lit.
    if (file != nullptr && fileScope.isValid())
    {
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (layout.scope);
        g.drawImage (fileScope, juce::Rectangle<float> (geo.centreX - geo.radius, geo.centreY - geo.radius,
                                                        2.0f * geo.radius, geo.mode == ScopeMode::polar ? geo.radius : 2.0f * geo.radius));
    }
}

void StereoView::paintStatic (juce::Graphics& g, const Layout& layout)
{
    g.setGradientFill (windowBackground (windowHeight(), getY()));
    g.fillAll();

    for (const auto& block : { layout.readouts, layout.strip, layout.bands })
    {
        g.setColour (colours::panel2);
        g.fillRect (block);
        g.setColour (colours::line);
        g.drawRect (block, 1);
    }

    // Correlation strip: the area below 0 and the 0 line in the warning colour.
    const auto plot = layout.stripPlot().toFloat();
    g.setFont (captionFont);
    g.setColour (colours::dim);
    g.drawText (file != nullptr ? "CORRELATION  /  MONO LOSS  -  WHOLE FILE, " + loudnessplot::durationText (file->seconds)
                                : "CORRELATION  /  MONO LOSS  -  " + juce::String ((int) stripSpan()) + " s",
                layout.strip.toFloat().reduced (8.0f, 3.0f).withHeight (14.0f), juce::Justification::centredLeft, false);

    if (! plot.isEmpty())
    {
        const auto zeroY = std::floor (stereo::correlationY (0.0f, plot.getY(), plot.getHeight()));
        g.setColour (colours::red.withAlpha (0.08f));
        g.fillRect (plot.withTop (zeroY));

        g.setFont (labelFont);
        for (const auto v : { 1.0f, 0.5f, -0.5f, -1.0f })
        {
            const auto y = std::floor (stereo::correlationY (v, plot.getY(), plot.getHeight()));
            g.setColour (colours::line);
            g.fillRect (plot.getX(), juce::jmin (y, plot.getBottom() - 1.0f), plot.getWidth(), 1.0f);
        }

        for (const auto v : { 1.0f, 0.0f, -1.0f })
        {
            const auto y = stereo::correlationY (v, plot.getY(), plot.getHeight());
            g.setColour (colours::dim);
            g.drawText (v > 0.0f ? "+1" : v < 0.0f ? "-1" : "0", juce::Rectangle<float> ((float) layout.strip.getX(), y - 6.0f, (float) Layout::axisWidth - 4.0f, 12.0f),
                        juce::Justification::centredRight, false);
        }

        for (const auto lu : { 0.0f, -6.0f, -12.0f })
        {
            const auto y = stereo::monoLossY (lu, plot.getY(), plot.getHeight());
            g.setColour (colours::violet.withAlpha (0.8f));
            g.drawText (juce::String ((int) lu), juce::Rectangle<float> (plot.getRight() + 4.0f, y - 6.0f, (float) Layout::axisWidth - 4.0f, 12.0f),
                        juce::Justification::centredLeft, false);
        }

        g.setColour (colours::red.withAlpha (0.7f));
        g.fillRect (plot.getX(), zeroY, plot.getWidth(), 1.0f);
    }

    // Bands: correlation from -1 to +1 above, width below.
    g.setFont (captionFont);
    g.setColour (colours::dim);
    g.drawText ("CORRELATION AND WIDTH PER BAND", layout.bands.toFloat().reduced (8.0f, 3.0f).withHeight (14.0f),
                juce::Justification::centredLeft, false);

    const auto row = layout.correlationRow().toFloat();
    const auto widths = layout.widthRow().toFloat();

    if (! row.isEmpty())
    {
        g.setFont (labelFont);
        for (const auto v : { 1.0f, 0.0f, -1.0f })
        {
            const auto y = std::floor (stereo::correlationY (v, row.getY(), row.getHeight()));
            g.setColour (v < 0.0f || v > 0.0f ? colours::line : colours::red.withAlpha (0.7f));
            g.fillRect (row.getX(), juce::jmin (y, row.getBottom() - 1.0f), row.getWidth(), 1.0f);
            g.setColour (colours::dim);
            g.drawText (v > 0.0f ? "+1" : v < 0.0f ? "-1" : "0", juce::Rectangle<float> ((float) layout.bands.getX(), y - 6.0f, (float) Layout::axisWidth - 4.0f, 12.0f),
                        juce::Justification::centredRight, false);
        }
    }

    if (! widths.isEmpty())
    {
        for (const auto db : { stereo::widthTopDb, 0.0f, stereo::widthFloorDb })
        {
            const auto y = std::floor (stereo::widthY (db, widths.getY(), widths.getHeight()));
            g.setColour (colours::line);
            g.fillRect (widths.getX(), juce::jmin (y, widths.getBottom() - 1.0f), widths.getWidth(), 1.0f);
            g.setColour (colours::dim);
            g.drawText ((db > 0.0f ? "+" : "") + juce::String ((int) db), juce::Rectangle<float> (widths.getRight() + 4.0f, y - 6.0f, (float) Layout::axisWidth - 4.0f, 12.0f),
                        juce::Justification::centredLeft, false);
        }

        g.setColour (colours::dim);
        g.drawText ("S/M dB", juce::Rectangle<float> ((float) layout.bands.getX() + 2.0f, widths.getCentreY() - 6.0f, (float) Layout::axisWidth, 12.0f),
                    juce::Justification::centredLeft, false);
    }

    const auto column = row.getWidth() / (float) StereoBands::bandCount;
    for (size_t i = 0; i < std::size (bandLabels); ++i)
    {
        const auto x = row.getX() + column * ((float) bandLabelIndex[i] + 0.5f);
        g.drawText (bandLabels[i], juce::Rectangle<float> (x - 16.0f, (float) layout.bandsPlot().getBottom() + 1.0f, 32.0f, 12.0f),
                    juce::Justification::centred, false);
    }

    // Read-out captions.
    const auto block = layout.readouts.toFloat().reduced (12.0f, 0.0f);
    g.setFont (captionFont);
    g.setColour (colours::dim);
    g.drawText ("BALANCE", block.withTrimmedTop (8.0f).withHeight (14.0f), juce::Justification::centredLeft, false);

    const auto bar = layout.balanceBar().toFloat();
    g.setColour (juce::Colour (0xff0a1014));
    g.fillRect (bar);
    g.setColour (colours::line.brighter (0.3f));
    g.fillRect (std::floor (bar.getCentreX()), bar.getY() - 2.0f, 1.0f, bar.getHeight() + 4.0f);
    g.setFont (labelFont);
    g.setColour (colours::dim);
    const auto range = juce::String ((int) stereo::balanceRangeDb);
    const auto labels = bar.withY (bar.getBottom() + 1.0f).withHeight (12.0f);
    g.drawText ("L " + range, labels, juce::Justification::centredLeft, false);
    g.drawText (range + " R", labels, juce::Justification::centredRight, false);
    g.drawText ("0", labels, juce::Justification::centred, false);

    g.setFont (captionFont);
    auto rows = block.withTrimmedTop (54.0f);
    for (const auto* caption : { "MONO LOSS", "CORRELATION MIN", "DISPLAY GAIN" })
        g.drawText (caption, rows.removeFromTop (20.0f), juce::Justification::centredLeft, false);
}

void StereoView::paintReadouts (juce::Graphics& g, const Layout& layout)
{
    const auto block = layout.readouts.toFloat().reduced (12.0f, 0.0f);
    const auto bar = layout.balanceBar().toFloat();

    // A file's readings are those of its whole length.
    const auto shownBalance = file != nullptr ? file->views.balance : balance;
    const auto shownLoss = file != nullptr ? file->views.wholeMonoLoss : monoLoss;
    const auto shownMinimum = file != nullptr ? fileMinCorrelation : minCorrelation;

    g.setFont (valueFont);
    g.setColour (colours::text);
    g.drawText (balanceText.textFor (shownBalance, stereo::balanceText), block.withTrimmedTop (6.0f).withHeight (18.0f),
                juce::Justification::centredRight, false);

    if (isValue (shownBalance))
    {
        const auto x = stereo::balanceX (shownBalance, bar.getX(), bar.getWidth());
        const auto centre = bar.getCentreX();
        g.setColour (std::abs (shownBalance) > 3.0f ? colours::amber : colours::teal);
        g.fillRect (juce::Rectangle<float> (std::min (x, centre), bar.getY() + 1.0f, std::max (1.0f, std::abs (x - centre)), bar.getHeight() - 2.0f));
        g.fillRect (x - 1.0f, bar.getY() - 2.0f, 2.0f, bar.getHeight() + 4.0f);
    }

    auto rows = block.withTrimmedTop (54.0f);
    g.setColour (isValue (shownLoss) && shownLoss < -3.5f ? colours::red : colours::text);
    g.drawText (monoLossText.textFor (shownLoss, stereo::monoLossText), rows.removeFromTop (20.0f), juce::Justification::centredRight, false);
    g.setColour (isValue (shownMinimum) && shownMinimum < 0.0f ? colours::red : colours::text);
    g.drawText (minimumText.textFor (shownMinimum, [] (float v) { return isValue (v) ? juce::String (v, 2) : juce::String ("--"); }),
                rows.removeFromTop (20.0f), juce::Justification::centredRight, false);
    g.setColour (colours::text);
    g.drawText (file != nullptr ? juce::String ("file") : proc.stereoSettings.autoGain.load() ? gainText.textFor (shownGain, stereo::gainText) : juce::String ("off"),
                rows.removeFromTop (20.0f), juce::Justification::centredRight, false);
}

void StereoView::paint (juce::Graphics& g)
{
    const auto layout = Layout::forBounds (getLocalBounds());
    const auto grid = pixelGridFor (g, *this);

    if (! staticLayer.isCurrent (grid, getLocalBounds(), layerKey()))
        staticLayer.rebuild (grid, getLocalBounds(), layerKey(), [&] (juce::Graphics& sg) { paintStatic (sg, layout); });

    // The scope's frame covers its area: where the area's edges lie on whole device pixels,
    // the static layer is copied only round it. (Elsewhere the frame covers the pixels its
    // edges cross whole, over the static layer's.)
    const auto onWholePixels = [&grid] (float x, float y)
    {
        const auto dx = grid.origin.x + x * grid.scale, dy = grid.origin.y + y * grid.scale;
        return dx == std::floor (dx) && dy == std::floor (dy);
    };
    const auto scope = layout.scope;

    if (! scope.isEmpty() && scope.getPosition().isOrigin()
        && onWholePixels (0.0f, 0.0f) && onWholePixels ((float) scope.getRight(), (float) scope.getBottom()))
    {
        staticLayer.drawInto (g, getLocalBounds().withTrimmedLeft (scope.getRight()));
        staticLayer.drawInto (g, getLocalBounds().withWidth (scope.getRight()).withTrimmedTop (scope.getBottom()));
    }
    else
    {
        staticLayer.drawInto (g);
    }

    paintedGrid = grid;
    prepareScope (grid, layout);

    scopeFrame.drawInto (g);

    if (! layout.stripPlot().isEmpty())
    {
        const juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (layout.stripPlot());
        g.setColour (colours::violet.withAlpha (0.85f));
        g.strokePath (monoLossPath, juce::PathStrokeType (1.2f));
        g.setColour (colours::teal);
        g.strokePath (correlationPath, juce::PathStrokeType (1.5f));
    }

    for (const auto& bar : bandBars)
    {
        if (! bar.shown)
            continue;

        g.setColour (bar.colour);
        g.fillRect (bar.correlation);
        g.setColour (colours::muted.withAlpha (0.7f));
        g.fillRect (bar.width);
    }

    paintReference (g, layout);
    paintReadouts (g, layout);

    // Hover read-out in the view.
    const auto text = hoverText();

    if (text.isNotEmpty())
    {
        const auto area = hoverKind == HoverKind::scope ? layout.scope.toFloat()
                        : hoverKind == HoverKind::strip ? layout.stripPlot().toFloat() : layout.bandsPlot().toFloat();

        if (hoverKind == HoverKind::strip)
        {
            g.setColour (colours::text.withAlpha (0.3f));
            g.fillRect (hoverAt.x, area.getY(), 1.0f, area.getHeight());
        }
        else if (hoverKind == HoverKind::band)
        {
            const auto column = area.getWidth() / (float) StereoBands::bandCount;
            g.setColour (colours::text.withAlpha (0.12f));
            g.fillRect (area.getX() + column * (float) hoverBand, area.getY(), column, area.getHeight());
        }
        else
        {
            g.setColour (colours::amber);
            g.fillEllipse (hoverAt.x - 2.5f, hoverAt.y - 2.5f, 5.0f, 5.0f);
        }

        const auto width = std::min (area.getWidth() - 8.0f, 16.0f + textWidth (labelFont, text));
        const auto box = juce::Rectangle<float> (area.getRight() - width - 4.0f, area.getBottom() - 22.0f, width, 18.0f);
        g.setColour (colours::panel);
        g.fillRect (box);
        g.setColour (colours::text);
        g.setFont (labelFont);
        g.drawText (text, box.reduced (6.0f, 0.0f), juce::Justification::centredLeft, false);
    }
}

//==============================================================================
juce::String StereoView::hoverText() const
{
    if (hoverKind == HoverKind::scope)
    {
        const auto reading = geometry().readingAt (hoverAt, displayGain());
        const auto angle = juce::roundToInt (reading.angleDegrees);
        const auto side = angle < 0 ? "L " : angle > 0 ? "R " : "";
        return juce::String (side) + juce::String (std::abs (angle)) + juce::String::fromUTF8 ("\xc2\xb0") + "   "
             + (std::isfinite (reading.levelDb) ? juce::String (reading.levelDb, 1) + " dBFS" : juce::String ("-inf dBFS"));
    }

    if (hoverKind == HoverKind::strip && file != nullptr)
    {
        const auto& views = file->views;
        const auto column = fileColumnAt (hoverAt.x);

        if (column < 0)
            return {};

        const auto at = [column] (const std::vector<float>& values) { return values[(size_t) column]; };
        // The time under the mouse, from 0:00 at the strip's left; the readings of its column.
        const auto plot = Layout::forBounds (getLocalBounds()).stripPlot().toFloat();
        const auto seconds = juce::jlimit (0.0, file->seconds, (double) ((hoverAt.x - plot.getX()) / plot.getWidth()) * file->seconds);
        const auto correlation = at (views.correlation);
        return loudnessplot::durationText (seconds) + "   corr " + (isValue (correlation) ? juce::String (correlation, 2) : juce::String ("--"))
             + "   mono loss " + stereo::monoLossText (at (views.monoLoss));
    }

    if (hoverKind == HoverKind::band && hoverBand >= 0)
    {
        const auto& band = shownBands().bands[(size_t) hoverBand];
        auto text = stereo::bandRangeText (band.lowHz, band.highHz);

        if (! band.present)
            return text + "   above half the sample rate";

        if (! band.valid)
            return text + "   --";

        return text + "   corr " + juce::String (band.correlation, 2) + "   width "
             + (band.widthDb >= 0.0f ? "+" : "") + juce::String (band.widthDb, 1) + " dB";
    }

    return {};
}

void StereoView::setHover (juce::Point<float> position)
{
    const auto layout = Layout::forBounds (getLocalBounds());
    const auto plot = layout.bandsPlot().toFloat();
    auto kind = HoverKind::none;
    auto band = -1;

    if (geometry().contains (position))
    {
        kind = HoverKind::scope;
    }
    else if (file != nullptr && layout.stripPlot().toFloat().contains (position))
    {
        kind = HoverKind::strip;
        band = fileColumnAt (position.x);
    }
    else if (plot.contains (position))
    {
        kind = HoverKind::band;
        band = juce::jlimit (0, StereoBands::bandCount - 1,
                             (int) ((position.x - plot.getX()) / plot.getWidth() * (float) StereoBands::bandCount));
    }

    if (kind == hoverKind && band == hoverBand && (kind != HoverKind::scope || position == hoverAt))
        return;

    hoverKind = kind;
    hoverBand = band;
    hoverAt = position;
    ++hoverCount;
    repaint (layout.scope);
    repaint (layout.bands);
    repaint (layout.strip);

    if (onHoverChanged != nullptr)
        onHoverChanged();
}

void StereoView::mouseMove (const juce::MouseEvent& e)
{
    setHover (e.position);
}

void StereoView::mouseExit (const juce::MouseEvent&)
{
    setHover ({ -1.0f, -1.0f });
}

void StereoView::visibilityChanged()
{
    if (! isVisible())
        return;

    stripCount = 0;
    clearScope();
    resized();
}

void StereoView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (Layout::forBounds (getLocalBounds()).scope.contains (e.getPosition()))
        clearScope();
}

//==============================================================================
const StereoBands& StereoView::shownBands() const noexcept
{
    return file != nullptr ? fileBands : stereoBands;
}

void StereoView::showFile (std::shared_ptr<const files::FileReport> report)
{
    if (report != nullptr && report->views.columns == 0)
        report = nullptr;

    if (report == file)
        return;

    file = std::move (report);
    fileScopeMode = -1;
    fileMinCorrelation = std::numeric_limits<float>::quiet_NaN();

    if (file != nullptr)
    {
        for (const auto c : file->views.correlation)
            if (isValue (c))
                fileMinCorrelation = isValue (fileMinCorrelation) ? std::min (fileMinCorrelation, c) : c;

        // The bands of the file's finest long-term spectrum: its mid and side powers give the
        // cross power, |M|^2 - |S|^2 = Re (L R*).
        fileBands.restart();
        const auto& spectrum = file->spectrum;

        for (int order = files::LongTermSpectrum::maxOrder; order >= files::LongTermSpectrum::minOrder; --order)
        {
            const auto* data = spectrum.forOrder (order);

            if (data == nullptr)
                continue;

            using Signal = files::LongTermSpectrum::Signal;
            const auto& mid = data->mean[Signal::mid];
            const auto& side = data->mean[Signal::side];
            std::vector<float> cross (mid.size());

            for (size_t k = 0; k < cross.size(); ++k)
                cross[k] = mid[k] - side[k];

            fileBands.measurePowers (order, spectrum.sampleRate, data->mean[Signal::left].data(),
                                     data->mean[Signal::right].data(), cross.data());
            break;
        }
    }

    hoverKind = HoverKind::none;
    hoverBand = -1;
    ++hoverCount;
    buildFilePicture();
    staticLayer.invalidate();
    scopeBase.invalidate();   // which holds the file's density
    resized();
    repaint();

    if (onHoverChanged != nullptr)
        onHoverChanged();
}

void StereoView::buildFilePicture()
{
    if (file == nullptr)
    {
        fileScope = {};
        return;
    }

    const auto mode = proc.stereoSettings.scopeMode.load();

    if (mode == fileScopeMode && fileScope.isValid())
        return;

    fileScopeMode = mode;
    const auto polar = mode == (int) ScopeMode::polar;
    constexpr auto size = files::FileViews::scopeSize;
    const auto& counts = file->views.scope;

    if (counts.size() != (size_t) size * size)
    {
        fileScope = {};
        return;
    }

    // The polar display shows a pair and its negation at one place: the lower half of the
    // grid is turned onto the upper one.
    const auto rows = polar ? size / 2 : size;
    std::vector<std::uint64_t> grid ((size_t) rows * size, 0);

    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const auto upper = ! polar || y < size / 2;
            const auto toY = upper ? y : size - 1 - y, toX = upper ? x : size - 1 - x;
            grid[(size_t) (toY * size + toX)] += counts[(size_t) (y * size + x)];
        }

    const auto most = *std::max_element (grid.begin(), grid.end());
    fileScope = juce::Image (juce::Image::ARGB, size, rows, true);

    if (most == 0)
        return;

    // How often each point was visited, on a log scale: a point visited once is faint, the
    // most visited one full.
    const auto scale = 1.0 / std::log1p ((double) most);
    juce::Image::BitmapData pixels (fileScope, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < size; ++x)
        {
            const auto count = grid[(size_t) (y * size + x)];

            if (count == 0)
                continue;

            const auto v = (float) (std::log1p ((double) count) * scale);
            pixels.setPixelColour (x, y, colours::teal.interpolatedWith (colours::amber, v * v).withAlpha (0.3f + 0.7f * v));
        }
}

int StereoView::fileColumnAt (float x) const noexcept
{
    if (file == nullptr || file->views.columns <= 0 || file->seconds <= 0.0)
        return -1;

    const auto plot = Layout::forBounds (getLocalBounds()).stripPlot().toFloat();

    if (plot.getWidth() <= 0.0f || x < plot.getX() || x >= plot.getRight())
        return -1;

    // The strip runs from 0:00 at the left to the file's end at the right.
    const auto& views = file->views;
    const auto seconds = (double) (x - plot.getX()) / plot.getWidth() * file->seconds;
    const auto column = (int) (seconds * views.sampleRate / (double) views.columnSamples);
    return juce::jlimit (0, views.columns - 1, column);
}

void StereoView::buildFileStripPaths (const Layout& layout) noexcept
{
    correlationPath.clear();
    monoLossPath.clear();

    const auto plot = layout.stripPlot().toFloat();

    if (plot.isEmpty() || file == nullptr || file->seconds <= 0.0)
        return;

    const auto& views = file->views;
    bool correlationDrawing = false, lossDrawing = false;

    const auto extend = [&plot] (juce::Path& path, bool& drawing, float value, float x, LineY yFor)
    {
        extendLine (path, drawing, value, x, plot, yFor);
    };

    // Each column at its middle's time, from 0:00 at the left.
    for (int c = 0; c < views.columns; ++c)
    {
        const auto seconds = std::min (file->seconds, views.secondsAt (c + 0.5));
        const auto x = plot.getX() + (float) (seconds / file->seconds) * plot.getWidth();
        extend (correlationPath, correlationDrawing, views.correlation[(size_t) c], x, stereo::correlationY);
        extend (monoLossPath, lossDrawing, views.monoLoss[(size_t) c], x, stereo::monoLossY);
    }
}

void StereoView::showReference (std::shared_ptr<const ReferenceMeasurement> measurement)
{
    reference = std::move (measurement);
    referenceSummary.clear();

    if (reference != nullptr)
    {
        const auto& image = reference->stereo;
        referenceSummary << "REFERENCE  correlation "
                         << (image.correlation ? juce::String (*image.correlation, 2) : juce::String ("--"))
                         << "  mono loss "
                         << (image.monoLossLu ? stereo::monoLossText (*image.monoLossLu) : juce::String ("--"));
    }

    buildBandBars (Layout::forBounds (getLocalBounds()));
    repaint();
}

} // namespace vt
