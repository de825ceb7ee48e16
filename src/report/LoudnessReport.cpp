/*
 * Turns a measurement into a picture, a JSON text and a CSV table, and puts the three into a
 * folder as one unit. The picture combines the page layout, the figure rows and the plotted
 * curves; both texts carry the same history. Each part is first written under a temporary name and
 * flushed, then old files are kept under backup names, and only then do renames replace them.
 * Until commit(), a return or an exception makes Replacement's destructor restore the folder.
 * writeReport() returns an empty string on success and an error line otherwise.
 */
#include "report/LoudnessReport.h"

#include "core/LoudnessTargets.h"
#include "editor/Colours.h"
#include "editor/FontCompat.h"
#include "editor/loudness/LoudnessPlot.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <cstdint>
#include <new>
#include <random>
#include <stdexcept>
#include <utility>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt::report
{

namespace
{
    /** The loudest momentary or short-term reading of a history; -inf when it has none. */
    float highestReading (const files::LoudnessCurve& history) noexcept
    {
        auto highest = -std::numeric_limits<float>::infinity();

        for (const auto* values : { &history.momentary, &history.shortTerm })
            for (const auto v : *values)
                if (std::isfinite (v))
                    highest = std::max (highest, v);

        return highest;
    }

    using files::Reading;

    std::string jsonNumberOrNull (float value)
    {
        // JSON has no literal for infinity or NaN, so a reading that does not exist becomes null.
        return std::isfinite (value) ? files::number ((double) value) : std::string ("null");
    }

    juce::String figureText (const Reading& reading, const char* unit)
    {
        if (! reading.value)
            return "--";

        // No "-0.0" for a figure that rounds to nothing, such as a sine's PLR.
        const auto value = std::abs (*reading.value) < 0.05 ? 0.0 : *reading.value;
        return juce::String (value, 1) + " " + unit;
    }

    juce::String targetText (const files::Target& t)
    {
        juce::String limits;
        for (const auto& limit : t.meterLimits)
            limits << ",  " << traitsOf (limit.type).shortName << " <= " << juce::String (limit.highest, 1);

        // Each limit was appended with a leading comma; substring (1) drops the first one, so ",
        // X <= 9.0" follows the name as "Name:  X <= 9.0".
        if (! t.checksLoudness)
            return juce::String (t.name) + ":" + limits.substring (1);

        return juce::String (t.name) + ":  " + juce::String (t.lufs, 1) + " LUFS +/- " + juce::String (t.toleranceLu, 1)
             + " LU,  true peak <= " + juce::String (t.ceilingDbtp, 1) + " dBTP" + (t.shortForm ? ",  short-form" : "") + limits;
    }
}

namespace
{
    // The reference's short-term loudness over the file's history (from the start, cut at the
    // file's length), and the loudness-matched spectrum difference under it: a bar per
    // third-octave band on a +-12 dB scale, teal above 0 (the file has more there), amber below.
    void drawReference (juce::Graphics& g, const ReportLayout& layout, const files::Comparison& c,
                        const loudnessplot::Scale& scale, double span)
    {
        const auto area = layout.plotArea();
        const auto& history = c.reference->history;
        const auto hop = files::LoudnessCurve::hopSeconds;
        // A reference longer than the span is cut to the whole hops that fit in it; a shorter one
        // is taken in full.
        const auto count = (int) std::min<std::size_t> (history.shortTerm.size(), (std::size_t) std::floor (span / hop));

        if (count > 0)
        {
            std::vector<float> columns ((size_t) juce::jmax (1, area.getWidth()));
            // The fourth argument is the time left between the last entry and the right edge, so a
            // shorter reference ends early instead of being stretched. The maximum with 0 guards
            // against rounding in count * hop.
            loudnessplot::fillColumns (history.shortTerm.data(), count, hop, juce::jmax (0.0, span - count * hop), span,
                                       columns.data(), area.getWidth());
            juce::Path path;
            // The last argument is how many pixel columns one entry spans, rounded up: 900 pixels
            // over 600 hops give 2.
            loudnessplot::traceColumns (path, columns.data(), area.getWidth(), area.toFloat(), scale,
                                        (int) std::ceil (area.getWidth() * hop / span));
            const juce::Graphics::ScopedSaveState clip (g);
            g.reduceClipRegion (area);
            g.setColour (colours::violet);
            g.strokePath (path, juce::PathStrokeType (1.4f));
        }

        const auto bars = layout.differenceArea().toFloat();
        const auto range = ReportLayout::differenceRangeDb;
        // Differences beyond the range are held at the box's edge. With a range of 12, +6 dB lies
        // a quarter of the height above the centre line: 6 / 12 * 0.5.
        const auto yOf = [&] (float db) { return bars.getCentreY() - juce::jlimit (-range, range, db) / range * bars.getHeight() * 0.5f; };
        // The factor 1.2 leaves room outside the outer band centres, so that their bars do not
        // start on the box's border. xOf is logarithmic: equal frequency ratios take equal widths.
        const auto lowHz = files::ThirdOctaveBands::centre (0) / 1.2, highHz = files::ThirdOctaveBands::centre (30) * 1.2;
        const auto xOf = [&] (double hz) { return bars.getX() + (float) (std::log (hz / lowHz) / std::log (highHz / lowHz)) * bars.getWidth(); };

        g.setColour (colours::panel2);
        g.fillRect (bars);
        g.setColour (colours::line);
        g.drawRect (bars, 1.0f);

        g.setFont (makeFont (13.0f));
        g.setColour (colours::muted);
        g.drawText ("Spectrum difference from the reference, loudness-matched",
                    layout.difference.toFloat().withTrimmedLeft ((float) ReportLayout::labelWidth).withHeight ((float) ReportLayout::axisHeight),
                    juce::Justification::centredLeft, true);

        g.setFont (makeFont (12.0f));
        for (const auto db : { -range, -6.0f, 0.0f, 6.0f, range })
        {
            const auto y = yOf (db);
            g.setColour (db == 0.0f ? colours::muted : colours::line);
            g.fillRect (bars.getX(), std::floor (y), bars.getWidth(), 1.0f);
            g.setColour (colours::dim);
            g.drawText ((db > 0.0f ? "+" : "") + juce::String ((int) db),
                        juce::Rectangle<float> (bars.getX() - (float) ReportLayout::labelWidth, y - 8.0f, (float) ReportLayout::labelWidth - 6.0f, 16.0f),
                        juce::Justification::centredRight, false);
        }

        for (const auto& [hz, text] : { std::pair { 20.0, "20" }, { 100.0, "100" }, { 1000.0, "1k" }, { 10000.0, "10k" }, { 20000.0, "20k" } })
            g.drawText (text, juce::Rectangle<float> (xOf (hz) - 20.0f, bars.getBottom() + 2.0f, 40.0f, 16.0f),
                        juce::Justification::centred, false);

        const auto width = bars.getWidth() / (float) files::ThirdOctaveBands::count * 0.7f;
        for (int b = 0; b < files::ThirdOctaveBands::count; ++b)
        {
            // A band without a value gets no bar at all, which differs from a difference of 0.
            const auto& value = c.spectrumDifference[(std::size_t) b];
            if (! value)
                continue;

            const auto x = xOf (files::ThirdOctaveBands::centre (b)) - width * 0.5f;
            // The bar runs between the zero line and the value, whichever is higher on the page,
            // and is at least one pixel tall so that a difference of 0 still shows.
            const auto y = yOf ((float) *value), zero = yOf (0.0f);
            g.setColour (*value >= 0.0 ? colours::teal : colours::amber);
            g.fillRect (juce::Rectangle<float> (x, std::min (y, zero), width, std::max (1.0f, std::abs (zero - y))));
        }
    }
}

//==============================================================================
ReportLayout ReportLayout::forSize (int width, int height, bool withReference) noexcept
{
    const auto split = loudnessplot::splitPage (juce::Rectangle<int> (width, height).reduced (margin), headerHeight, 12,
                                                figuresWidth, 16);
    ReportLayout layout { split.top, split.plot, split.figures, {} };

    if (withReference)
    {
        // The difference takes the bottom three tenths of the plot and the gap comes out of what
        // is left: of 700 pixels, 210 go to the difference and the gap is cut from the other 490.
        layout.difference = layout.plot.removeFromBottom (layout.plot.getHeight() * 3 / 10);
        layout.plot.removeFromBottom (differenceGap);
    }

    return layout;
}

juce::Rectangle<int> ReportLayout::differenceArea() const noexcept
{
    // The strip on top holds the caption and the one below holds the frequency labels;
    // drawReference() draws into both. The left inset equals plotArea()'s, which keeps the two
    // boxes aligned.
    return difference.withTrimmedLeft (labelWidth).withTrimmedTop (axisHeight).withTrimmedBottom (axisHeight);
}

juce::Rectangle<int> ReportLayout::plotArea() const noexcept
{
    return plot.withTrimmedLeft (labelWidth).withTrimmedBottom (axisHeight);
}

LoudnessTarget plotTargetFor (const ReportContent& content) noexcept
{
    // A target that sets only meter limits has no loudness to draw, so it is plotted like no
    // target.
    if (! content.target || ! content.target->checksLoudness)
        return loudnessTargets.back();   // "None": no line, no band

    // Bound by reference on purpose: the c_str() pointers below belong to content's own target and
    // stay valid only as long as that does. A local copy would leave them dangling.
    const auto& t = *content.target;
    return { t.name.c_str(), t.name.c_str(), (float) t.lufs, (float) t.toleranceLu, (float) t.ceilingDbtp, true };
}

std::vector<FigureRow> figureRows (const ReportContent& content)
{
    const auto& r = content.result.report;
    // Null also for a target that checks no loudness. The loudness and true peak rows then carry
    // no mark, while the meter rows further down still look at content.target.
    const auto* t = content.target && content.target->checksLoudness ? &*content.target : nullptr;
    std::vector<FigureRow> rows;

    const auto add = [&] (juce::String caption, const Reading& reading, const char* unit, Mark mark)
    {
        // A missing value shows as "--" and its reason travels in the row's third field.
        rows.push_back ({ std::move (caption), figureText (reading, unit), juce::String (reading.reason), mark });
    };

    // A figure that does not exist is judged as the verdict judges it: no integrated loudness
    // fails the target, a missing peak or maximum is under any limit.
    const auto underCeiling = [] (bool applies, const Reading& reading, double ceiling)
    {
        return ! applies || ! reading.value ? Mark::none
             : withinCeiling (*reading.value, ceiling) ? Mark::pass : Mark::fail;
    };

    add ("Integrated", r.integrated, "LUFS",
         t == nullptr ? Mark::none
                      : r.integrated.value && withinTolerance (*r.integrated.value, t->lufs, t->toleranceLu) ? Mark::pass : Mark::fail);
    add ("Loudness range", r.loudnessRange, "LU", Mark::none);

    // Short-form content passes on either maximum; each is marked against its own limit.
    const auto shortForm = t != nullptr && t->shortForm;
    add ("Max momentary", r.maxMomentary, "LUFS", underCeiling (shortForm, r.maxMomentary, shortFormMaxMomentaryLufs));
    add ("Max short-term", r.maxShortTerm, "LUFS", underCeiling (shortForm, r.maxShortTerm, shortFormMaxShortTermLufs));
    // The 0.0 is never compared: without a target the first argument is false and the lambda
    // returns before it looks at the ceiling.
    add ("True peak", r.truePeak, "dBTP", underCeiling (t != nullptr, r.truePeak, t != nullptr ? t->ceilingDbtp : 0.0));

    for (size_t c = 0; c < r.truePeakPerChannel.size(); ++c)
    {
        // The stream may name fewer channels than were measured; the rest are numbered from 1, so
        // index 2 without a name becomes "3".
        const auto name = c < r.stream.channelNames.size() ? juce::String (r.stream.channelNames[c]) : juce::String ((int) c + 1);
        const auto& peak = r.truePeakPerChannel[c];
        add ("  True peak " + name, peak, "dBTP", underCeiling (t != nullptr, peak, t != nullptr ? t->ceilingDbtp : 0.0));
    }

    add ("Sample peak", r.samplePeak, "dBFS", Mark::none);
    add ("PLR", r.peakToLoudness, "LU", Mark::none);

    // Each broadcast meter's highest reading, in its unit with its dBFS beside it, marked
    // against its limit where the target sets one.
    for (const auto& m : r.meterMaxima)
    {
        const auto& traits = traitsOf (m.type);
        // Stays none when the target has no limit for this meter type or the reading is missing.
        // Should a target list the same type twice, the later limit decides.
        auto mark = Mark::none;
        if (content.target)
            for (const auto& limit : content.target->meterLimits)
                if (limit.type == m.type && m.reading.value)
                    mark = files::withinMeterLimit (*m.reading.value, limit.highest) ? Mark::pass : Mark::fail;

        auto text = figureText (m.reading, traits.unit);
        if (m.dbfs.value)
            text += "  (" + figureText (m.dbfs, "dBFS") + ")";
        rows.push_back ({ juce::String ("Max ") + traits.shortName, text, juce::String (m.reading.reason), mark });
    }
    rows.push_back ({ "Duration", loudnessplot::durationText (r.seconds) + juce::String::formatted (" (%.1f s)", r.seconds), {}, Mark::none });
    rows.push_back ({ "Format", juce::String ((int) r.stream.sampleRate) + " Hz, " + juce::String (r.stream.channels) + " ch "
                                   + juce::String (r.stream.layout), {}, Mark::none });

    if (const auto* c = content.result.comparison ? &*content.result.comparison : nullptr)
    {
        // A comparison must come with a reference: the pointer is followed here without a check,
        // as it is in drawReference(). The rows below are for information and are not judged.
        const auto& ref = *c->reference;
        rows.push_back ({ "Reference", juce::String (std::filesystem::path (ref.file).filename().string()), {}, Mark::none });
        add ("  Integrated", ref.integrated, "LUFS", Mark::none);
        add ("  Difference", c->integratedDifference, "LU", Mark::none);
        add ("  LRA difference", c->loudnessRangeDifference, "LU", Mark::none);
        add ("  True peak difference", c->truePeakDifference, "dB", Mark::none);
        add ("  PLR difference", c->plrDifference, "LU", Mark::none);
        add ("  Match gain", c->matchGain, "dB", Mark::none);
    }

    return rows;
}

juce::Image renderReportPicture (const ReportContent& content, int width, int height)
{
    // A size of 0 or less becomes 1, so that an image always exists to draw on. The software image
    // type keeps its pixels in ordinary memory.
    juce::Image image (juce::Image::RGB, juce::jmax (1, width), juce::jmax (1, height), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    const auto* comparison = content.result.comparison ? &*content.result.comparison : nullptr;
    const auto layout = ReportLayout::forSize (image.getWidth(), image.getHeight(), comparison != nullptr);
    const auto& r = content.result.report;
    const auto target = plotTargetFor (content);
    // The scale is fitted to this file's loudest reading alone; the reference's curve is later
    // drawn on the same scale and has no say in it. An empty history passes minus infinity here.
    const auto scale = loudnessplot::scaleFor (loudnessplot::scaleToFit (content.scale, target, highestReading (r.history)), target);

    g.setGradientFill (juce::ColourGradient::vertical (colours::bg, 0.0f, colours::ink, (float) image.getHeight()));
    g.fillAll();

    // Header: title and date at the left, the target and the verdict at the right.
    const auto header = layout.header.toFloat();
    g.setColour (colours::text);
    g.setFont (makeFont (30.0f, juce::Font::bold));
    g.drawText (juce::String (content.title), header.withHeight (40.0f).withTrimmedRight (260.0f), juce::Justification::centredLeft, true);
    g.setFont (makeFont (15.0f));
    g.setColour (colours::muted);
    g.drawText (content.date.toString (true, true, false, true) + (content.live ? "   live measurement" : ""),
                header.withTrimmedTop (44.0f).withHeight (20.0f), juce::Justification::centredLeft, true);

    if (content.target)
    {
        g.drawText (targetText (*content.target), header.withTrimmedTop (44.0f).withHeight (20.0f),
                    juce::Justification::centredRight, true);

        // PASS needs a verdict that passed; a target without any verdict also takes the other
        // branch.
        const auto pass = content.result.verdict && content.result.verdict->pass;
        g.setFont (makeFont (30.0f, juce::Font::bold));
        g.setColour (pass ? colours::teal : colours::red);
        g.drawText (pass ? "PASS" : "FAIL", header.withHeight (40.0f), juce::Justification::centredRight, false);
    }

    // The history: the Loudness view's plot body and traces; a file spans its whole length.
    const auto area = layout.plotArea();
    // The length of the momentary list serves for both curves below, so the short-term list must
    // hold at least as many entries.
    const auto count = (int) r.history.momentary.size();
    const auto hop = files::LoudnessCurve::hopSeconds;
    const auto historySeconds = count * hop;
    // Never 0, since it divides further down: a live plot shows at least 10 seconds, and a file at
    // least one hop. A file's own duration counts too, because its history can end before the file
    // does.
    const auto span = content.live ? juce::jmax (historySeconds, 10.0) : juce::jmax (r.seconds, historySeconds, hop);
    // The age of the newest entry at the right edge. A live history ends right there; a 60 s file
    // whose history covers 59.5 s leaves the last 0.5 s blank.
    const auto endAge = content.live ? 0.0 : juce::jmax (0.0, span - historySeconds);

    loudnessplot::drawPlotBody (g, area.toFloat(), (float) ReportLayout::labelWidth, scale, target, span,
                                content.live ? loudnessplot::TimeAxis::beforeNow : loudnessplot::TimeAxis::fromStart,
                                makeFont (12.0f));

    // shortTermColumns takes its size from the vector declared just before it, so the order within
    // this declaration matters.
    std::vector<float> momentaryColumns ((size_t) juce::jmax (1, area.getWidth())), shortTermColumns (momentaryColumns.size());
    loudnessplot::fillColumns (r.history.momentary.data(), count, hop, endAge, span, momentaryColumns.data(), area.getWidth());
    loudnessplot::fillColumns (r.history.shortTerm.data(), count, hop, endAge, span, shortTermColumns.data(), area.getWidth());
    juce::Path momentaryPath, shortTermPath;
    const auto columnsPerEntry = (int) std::ceil (area.getWidth() * hop / span);
    loudnessplot::traceColumns (momentaryPath, momentaryColumns.data(), area.getWidth(), area.toFloat(), scale, columnsPerEntry);
    loudnessplot::traceColumns (shortTermPath, shortTermColumns.data(), area.getWidth(), area.toFloat(), scale, columnsPerEntry);
    loudnessplot::drawTraces (g, area, momentaryPath, shortTermPath);

    // Drawn after the file's own traces, so the reference's line lies on top where they cross.
    if (comparison != nullptr)
        drawReference (g, layout, *comparison, scale, span);

    // The figures, each with its pass or fail where the target judges it.
    const auto block = layout.figures.toFloat();
    g.setColour (colours::panel2);
    g.fillRect (block);
    g.setColour (colours::line);
    g.drawRect (block, 1.0f);

    auto inner = block.reduced (14.0f, 10.0f);

    // A failed measurement has no figures to list: its message takes the whole block, in at most
    // six lines, and the picture ends here.
    if (! r.error.empty())
    {
        g.setColour (colours::red);
        g.setFont (makeFont (15.0f));
        g.drawFittedText (juce::String (r.error), inner.toNearestInt(), juce::Justification::topLeft, 6);
        return image;
    }

    const auto rows = figureRows (content);
    const auto reasons = content.result.verdict ? content.result.verdict->reasons : std::vector<std::string>();
    // Must equal the number of entry() calls below, as the legend's space is reserved from it: two
    // for the traces, one more each for a target and a reference.
    const auto legendLines = 2 + (content.target ? 1 : 0) + (comparison != nullptr ? 1 : 0);
    // 1.5 is the half-line gap and the verdict's own line, 0.5 the space before the legend. With
    // 14 rows, 2 reasons and 3 legend lines that makes 21 lines, so an inner height of 525 gives
    // rows of 25.
    const auto lines = (float) rows.size() + 1.5f + (float) reasons.size() + 0.5f + (float) legendLines;
    const auto rowHeight = juce::jlimit (13.0f, 30.0f, inner.getHeight() / lines);
    // Text shrinks with its row: from a height of 25 upwards captions have their full 15 and
    // values their full 17, while at 20 they are 12 and 13.6.
    const auto captionFont = makeFont (juce::jmin (15.0f, rowHeight * 0.6f));
    const auto valueFont = makeFont (juce::jmin (17.0f, rowHeight * 0.68f), juce::Font::bold);

    // What the plot's lines are, at the foot of the column: a reader of the picture has no
    // hover read-out to ask.
    {
        // Cut off the bottom before the rows are laid out, so that they fill only what remains
        // above it.
        auto legend = inner.removeFromBottom (rowHeight * (float) legendLines);
        // Each call uses up one line of the legend: drawSample paints the 28 pixel wide sample at
        // the left and the caption follows it.
        const auto entry = [&] (const juce::String& caption, auto drawSample)
        {
            auto line = legend.removeFromTop (rowHeight);
            drawSample (line.removeFromLeft (28.0f).reduced (0.0f, rowHeight * 0.25f));
            g.setFont (captionFont);
            g.setColour (colours::dim);
            g.drawText (caption, line.withTrimmedLeft (8.0f), juce::Justification::centredLeft, true);
        };

        entry ("Short-term loudness (3 s)", [&] (juce::Rectangle<float> sample)
        {
            g.setColour (colours::teal);
            g.drawLine (sample.getX(), sample.getCentreY(), sample.getRight(), sample.getCentreY(), 1.6f);
        });
        entry ("Momentary loudness (0.4 s)", [&] (juce::Rectangle<float> sample)
        {
            g.setColour (colours::teal.withAlpha (0.45f));
            g.drawLine (sample.getX(), sample.getCentreY(), sample.getRight(), sample.getCentreY(), 1.0f);
        });

        if (comparison != nullptr)
            entry ("Reference's short-term loudness", [&] (juce::Rectangle<float> sample)
            {
                // The same colour and thickness as the curve in drawReference(); a change there
                // belongs here too.
                g.setColour (colours::violet);
                g.drawLine (sample.getX(), sample.getCentreY(), sample.getRight(), sample.getCentreY(), 1.4f);
            });

        if (content.target)
            entry ("Target and its tolerance", [&] (juce::Rectangle<float> sample)
            {
                g.setColour (colours::amber.withAlpha (0.12f));
                g.fillRect (sample);
                g.setColour (colours::amber);
                g.fillRect (sample.getX(), std::floor (sample.getCentreY()), sample.getWidth(), 1.0f);
            });
    }

    for (const auto& row : rows)
    {
        auto line = inner.removeFromTop (rowHeight);
        // Taken off even for a row without a mark, so that the values share one right edge.
        const auto markArea = line.removeFromRight (44.0f);
        g.setFont (captionFont);
        g.setColour (colours::dim);
        g.drawText (row.caption, line, juce::Justification::centredLeft, true);
        g.setFont (valueFont);
        g.setColour (row.mark == Mark::fail ? colours::red : colours::text);
        g.drawText (row.value, line, juce::Justification::centredRight, true);

        if (row.mark != Mark::none)
        {
            g.setFont (captionFont);
            g.setColour (row.mark == Mark::pass ? colours::teal : colours::red);
            g.drawText (row.mark == Mark::pass ? "pass" : "fail", markArea, juce::Justification::centredRight, false);
        }
    }

    if (content.result.verdict)
    {
        inner.removeFromTop (rowHeight * 0.5f);
        // A verdict presupposes a target: its name is read below without a check.
        const auto pass = content.result.verdict->pass;
        g.setFont (valueFont);
        g.setColour (pass ? colours::teal : colours::red);
        g.drawText (pass ? "Passes " + juce::String (content.target->name) : "Fails " + juce::String (content.target->name),
                    inner.removeFromTop (rowHeight), juce::Justification::centredLeft, true);
        g.setFont (captionFont);
        g.setColour (colours::text);

        for (const auto& reason : reasons)
            g.drawText (juce::String (reason), inner.removeFromTop (rowHeight), juce::Justification::centredLeft, true);
    }

    return image;
}

std::string reportJson (const ReportContent& content)
{
    const auto& history = content.result.report.history;
    const auto object = files::toJson (content.result, content.target ? &*content.target : nullptr);

    // A failed measurement is written as its object alone, without a history.
    if (! content.result.report.error.empty())
        return "[\n" + object + "\n]\n";

    // toJson closes the object with "\n  }"; the history goes in before that. Built in one
    // string, as a day's history runs to tens of megabytes.
    const auto close = object.rfind ("\n  }");
    std::string out;
    // 40 bytes an entry is an estimate for its time and two readings. If it falls short the string
    // still grows, at the cost of copying.
    out.reserve (object.size() + 200 + history.momentary.size() * 40);
    out += "[\n";
    // Relies on the exact indentation that toJson() ends with. rfind() looks for the last match,
    // so nested objects before it do not count; without a match the append of the tail below would
    // throw.
    out.append (object, 0, close);
    out += ",\n    \"history\": {\n      \"hop_s\": " + files::number (files::LoudnessCurve::hopSeconds)
         + ",\n      \"truncated\": " + (history.truncated ? "true" : "false") + ",\n      \"time_s\": [";

    // An entry is stamped with the end of its hop, so the first is at 0.1 s. Dividing by 10 gives
    // the closest double to 0.3 where 3 * 0.1 would not. The 10 is tied to hopSeconds and has to
    // change with it.
    for (size_t k = 0; k < history.momentary.size(); ++k)
        out += (k == 0 ? "" : ", ") + files::number ((double) (k + 1) / 10.0);

    const auto values = [&] (const char* key, const std::vector<float>& list)
    {
        // Closes the array before it first: the first call ends time_s, the second ends the
        // momentary list, and the line after both calls ends the last one.
        out += "],\n      \"";
        out += key;
        out += "\": [";
        for (size_t k = 0; k < list.size(); ++k)
        {
            if (k > 0)
                out += ", ";
            out += jsonNumberOrNull (list[k]);
        }
    };

    values ("momentary_lufs", history.momentary);
    values ("short_term_lufs", history.shortTerm);
    out += "]\n    }";
    // The tail kept from toJson() closes the object that the history was put into.
    out.append (object, close, std::string::npos);
    out += "\n]\n";
    return out;
}

std::string reportCsv (const files::LoudnessCurve& history)
{
    std::string out = "time_s,momentary_lufs,short_term_lufs\r\n";
    out.reserve (out.size() + history.momentary.size() * 24);

    // A reading that does not exist leaves its field empty, so that such a row reads "0.1,," and
    // keeps its three columns.
    const auto value = [] (float v) { return std::isfinite (v) ? files::number ((double) v) : std::string(); };

    // Both lists are indexed by the momentary one's length, so they must be equally long.
    for (size_t k = 0; k < history.momentary.size(); ++k)
        out += files::number ((double) (k + 1) / 10.0) + "," + value (history.momentary[k]) + "," + value (history.shortTerm[k]) + "\r\n";

    return out;
}

namespace
{
    // A countdown over the steps that can be made to fail: 0 is off, 1 fails the next step, and 3
    // lets two pass before the third fails and the count is back at 0.
    std::atomic<int> stepsBeforeFailure { 0 };
    std::atomic<bool> failureThrows { false };

    /** Whether a test asked this step of a write to fail: then errno is EIO, or it throws. */
    bool injectedFailure()
    {
        auto left = stepsBeforeFailure.load (std::memory_order_relaxed);
        // Takes one off without going below 0, even with several threads writing. A failed
        // exchange reloads left, so afterwards it holds the count before this step, and just the
        // step that saw 1 fails.
        while (left > 0 && ! stepsBeforeFailure.compare_exchange_weak (left, left - 1, std::memory_order_relaxed))
        {
        }

        if (left != 1)
            return false;

        if (failureThrows.load (std::memory_order_relaxed))
            throw std::bad_alloc();

        errno = EIO;
        return true;
    }

    /** A name no other writer picks: short, so that the longest final name still has room
        beside it, and hidden. Creating it with O_EXCL makes it ours. */
    std::string uniqueName()
    {
        // One generator per thread needs no lock. The process id and the clock are mixed in
        // because random_device is allowed to be deterministic, which would give two processes the
        // same names.
        thread_local std::mt19937_64 generator { [] {
            std::random_device device;
            return ((std::uint64_t) device() << 32) ^ device() ^ ((std::uint64_t) ::getpid() << 16)
                 ^ (std::uint64_t) std::chrono::steady_clock::now().time_since_epoch().count();
        }() };
        constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        std::string name = ".vt-";
        auto bits = generator();

        // Ten base 36 digits make about 3.7e15 names, well within 64 bits, and a name of 14
        // characters.
        for (int k = 0; k < 10; ++k, bits /= 36)
            name += digits[bits % 36];

        return name;
    }

    /** A new file of our own in the folder, or -1 with errno set. */
    int createUnique (int folder, std::string& name)
    {
        // A name already taken is tried again with a new one; another error is returned at once.
        // After 100 collisions errno still says EEXIST.
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            name = uniqueName();
            // Opened relative to the folder's descriptor, so the file lands in that same folder
            // even if its path is renamed meanwhile. The process's umask narrows 0666.
            const auto fd = ::openat (folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

            if (fd >= 0 || errno != EEXIST)
                return fd;
        }

        return -1;
    }

    /** Writes all the bytes and makes them durable before the file is named. */
    bool writeDurably (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            // write() may take only part of the data, so the loop goes on from where it stopped. A
            // signal's interruption is retried, and a result of 0 ends as a failure instead of
            // looping.
            const auto written = ::write (fd, data, size);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return false;

            data += written;
            size -= (size_t) written;
        }

        // Without the fsync a crash after the rename could leave the final name on a file whose
        // data never reached the disk.
        return ! injectedFailure() && ::fsync (fd) == 0;
    }

    /** Closes a file descriptor on the way out, also when a step throws. */
    struct Descriptor
    {
        int fd = -1;

        ~Descriptor() { if (fd >= 0) ::close (fd); }

        /** Closes it now: whether the kernel took the last of its data. */
        bool close() noexcept { const auto ok = ::close (std::exchange (fd, -1)) == 0; return ok; }
    };

    /** One of the three files on its way to its final name. */
    struct Part
    {
        std::string final;       // NAME.png ...
        std::string temporary;   // the new bytes until they are renamed into place
        std::string backup;      // a hard link to (or copy of) the old file, while there is one
        bool placed = false;     // the new file is under the final name
    };

    /** The files of one write, in one folder. Until commit() it can put everything back as it
        was: the new files that took a final name give way to the old ones kept under their
        backup names, or go where there was none. Whatever it ends with, it leaves no temporary
        and no backup behind. */
    class Replacement
    {
    public:
        // Takes over the descriptor: the destructor closes it, and the caller must not.
        explicit Replacement (int folderFd) noexcept : folder (folderFd) {}

        ~Replacement()
        {
            // The order counts: undo() needs the backups that the loop below deletes, and both
            // need the folder's descriptor, which is closed last so that the lock covers the whole
            // clean-up.
            if (! committed)
                undo();

            for (const auto& part : parts)
            {
                if (! part.temporary.empty())
                    ::unlinkat (folder, part.temporary.c_str(), 0);
                if (! part.backup.empty())
                    ::unlinkat (folder, part.backup.c_str(), 0);
            }

            ::close (folder);   // ends the lock too
        }

        // A copy would undo the same renames and close the same descriptor a second time.
        Replacement (const Replacement&) = delete;
        Replacement& operator= (const Replacement&) = delete;

        void commit() noexcept { committed = true; }

        int folder;
        std::vector<Part> parts;

    private:
        void undo() noexcept
        {
            auto changed = false;

            // Goes back through the parts from the last. If the picture and the JSON were placed
            // and the CSV's rename failed, the CSV is skipped and the other two are put back.
            for (auto part = parts.rbegin(); part != parts.rend(); ++part)
            {
                if (! part->placed)
                    continue;

                // No backup means no file had the name before, so the new one is deleted.
                // Otherwise renaming the backup puts the old file back in one step, and its name
                // is cleared as nothing is left under it.
                if (part->backup.empty())
                    ::unlinkat (folder, part->final.c_str(), 0);
                else if (::renameat (folder, part->backup.c_str(), folder, part->final.c_str()) == 0)
                    part->backup.clear();

                changed = true;
            }

            // Makes the restored names durable, as the fsync before commit() does for the new
            // ones.
            if (changed)
                ::fsync (folder);
        }

        bool committed = false;
    };

    /** Keeps the old file under a backup name: a hard link, or a copy where the file system has
        none. False with errno set when it cannot. */
    bool keepOld (Replacement& files, Part& part)
    {
        if (injectedFailure())
            return false;

        for (int attempt = 0; attempt < 100; ++attempt)
        {
            auto name = uniqueName();

            // A link leaves the old file under its final name for readers until the rename
            // replaces it; its data then lives on under the backup name.
            if (::linkat (files.folder, part.final.c_str(), files.folder, name.c_str(), 0) == 0)
            {
                part.backup = std::move (name);
                return true;
            }

            if (errno == EEXIST)
                continue;

            // These errors mean that the file system, or this file, takes no further hard link, so
            // a copy is made below. Any other is a real failure.
            if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)
                return false;

            break;
        }

        const Descriptor in { ::openat (files.folder, part.final.c_str(), O_RDONLY | O_CLOEXEC) };

        if (in.fd < 0)
            return false;

        // Kept local until the file has been created: a name in part.backup is deleted by the
        // destructor, and a failed attempt may have named somebody else's file.
        std::string name;
        Descriptor out { createUnique (files.folder, name) };

        if (out.fd < 0)
            return false;

        part.backup = name;   // from here on removed with the rest, copied or not
        std::vector<char> buffer (1 << 16);
        auto ok = true;

        for (;;)
        {
            const auto got = ::read (in.fd, buffer.data(), buffer.size());

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
            {
                // read() gives 0 at the end of the file and a negative number for an error.
                ok = got == 0;
                break;
            }

            if (! writeDurably (out.fd, buffer.data(), (size_t) got))
            {
                ok = false;
                break;
            }
        }

        // Saved because closing may change errno, and the caller reports the cause from there.
        // close() stands before ok in the next condition so that it also runs after a failed copy.
        const auto error = errno;
        ok = out.close() && ok;
        errno = error;
        return ok;
    }

    std::string writeReportFiles (const ReportContent& content, const std::string& folderPath, const std::string& base,
                                  const std::string& name, int width, int height)
    {
        // The index decides what is made below: 0 is the picture, 1 the JSON, 2 the CSV.
        const char* const extensions[] { ".png", ".json", ".csv" };
        const auto failure = [&] (const char* extension, int error)
        {
            return "cannot write " + base + extension + ": " + std::strerror (error);
        };

        const auto folderFd = injectedFailure() ? -1 : ::open (folderPath.empty() ? "." : folderPath.c_str(),
                                                                O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd < 0)
            return failure (extensions[0], errno);

        // From here on the folder's descriptor has an owner, and every early return below cleans
        // up through it.
        Replacement files (folderFd);

        // The final names must fit the folder's limit; the temporary ones are short anyway.
        const auto nameMax = ::fpathconf (folderFd, _PC_NAME_MAX);

        for (const auto* extension : extensions)
        {
            const auto length = name.size() + std::strlen (extension);

            // Checked for all three before anything is written. With a limit of 255, a name of 251
            // bytes fits with ".png" but not with ".json", which makes 256. A folder that reports
            // no limit skips the check.
            if (nameMax > 0 && length > (size_t) nameMax)
                return "cannot write " + base + extension + ": the name is " + std::to_string (length)
                     + " bytes long, more than the folder's limit of " + std::to_string (nameMax);

            files.parts.push_back ({ name + extension, {}, {}, false });
        }

        // Each part is made, written and let go before the next, so that no more than one of
        // them is held in memory at a time.
        for (size_t k = 0; k < files.parts.size(); ++k)
        {
            auto& part = files.parts[k];
            std::string text;
            juce::MemoryOutputStream png;
            // Points into png or text, which both live until the end of this round, past the write
            // that uses them.
            const char* data = nullptr;
            size_t size = 0;

            if (injectedFailure())
                return failure (extensions[k], errno);

            if (k == 0)
            {
                if (! juce::PNGImageFormat().writeImageToStream (renderReportPicture (content, width, height), png))
                    return "cannot encode the report picture";

                data = static_cast<const char*> (png.getData());
                size = png.getDataSize();
            }
            else
            {
                text = k == 1 ? reportJson (content) : reportCsv (content.result.report.history);
                data = text.data();
                size = text.size();
            }

            Descriptor file { injectedFailure() ? -1 : createUnique (files.folder, part.temporary) };

            if (file.fd < 0)
            {
                const auto error = errno;
                // createUnique() leaves the last name it tried here. It is not ours after a
                // failure, and the destructor would delete the file that has it.
                part.temporary.clear();
                return failure (extensions[k], error);
            }

            const auto written = writeDurably (file.fd, data, size);
            // Saved before close() can overwrite it. The file is closed whether or not the write
            // worked, and the message takes this value for a failed write or the current errno for
            // a later step.
            const auto error = errno;

            if (! file.close() || injectedFailure() || ! written)
                return failure (extensions[k], written ? errno : error);
        }

        // One writer at a time replaces files in this folder, so that two writing the same
        // name leave one complete report rather than a mix of both. A file system without
        // locks goes without.
        while (::flock (files.folder, LOCK_EX) != 0 && errno == EINTR)
        {
        }

        // All three old files are examined and kept before the first rename, so that a problem
        // with the last one is found while nothing has been replaced.
        for (size_t k = 0; k < files.parts.size(); ++k)
        {
            auto& part = files.parts[k];
            struct stat old;

            if (injectedFailure() || ::fstatat (files.folder, part.final.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0)
            {
                // No old file: the backup name stays empty, which tells undo() to delete the new
                // file rather than restore one.
                if (errno == ENOENT)
                    continue;
                return failure (extensions[k], errno);
            }

            // The link itself was examined, not what it points to, so a symbolic link is refused
            // here with EEXIST, like a device or a pipe. A directory gives EISDIR.
            if (! S_ISREG (old.st_mode))
                return failure (extensions[k], S_ISDIR (old.st_mode) ? EISDIR : EEXIST);

            if (! keepOld (files, part))
                return failure (extensions[k], errno);
        }

        for (size_t k = 0; k < files.parts.size(); ++k)
        {
            auto& part = files.parts[k];

            // Within one folder a rename replaces the old file in one step, so a reader finds
            // either the old or the new one complete.
            if (injectedFailure() || ::renameat (files.folder, part.temporary.c_str(), files.folder, part.final.c_str()) != 0)
                return failure (extensions[k], errno);

            // The temporary name no longer exists and must not be deleted later; placed tells
            // undo() that this part has to be put back.
            part.temporary.clear();
            part.placed = true;
        }

        // The renames must be on disk before the old files go.
        if (injectedFailure() || ::fsync (files.folder) != 0)
            return "cannot write " + base + ": " + std::strerror (errno);

        // From here on the destructor removes the backups and leaves the new files in place.
        files.commit();
        return {};
    }
}

void injectReportWriteFailure (int step, bool throwBadAlloc) noexcept
{
    failureThrows.store (throwBadAlloc, std::memory_order_relaxed);
    // A step of 0 or less switches the failures off.
    stepsBeforeFailure.store (std::max (0, step), std::memory_order_relaxed);
}

std::string writeReport (const ReportContent& content, const std::string& folder, const std::string& name,
                         int width, int height)
{
    // A failure while making the files (out of memory, a failure inside JUCE's drawing) ends
    // as an error line like any other; the Replacement has put the folder back by then.
    try
    {
        // Only the error messages use this path; the files themselves are opened by name inside
        // the folder.
        const auto base = (folder.empty() || folder.back() == '/' ? folder : folder + "/") + name;

        try
        {
            return writeReportFiles (content, folder, base, name, width, height);
        }
        catch (const std::bad_alloc&)
        {
            return "cannot write " + base + ": out of memory";
        }
        catch (const std::exception& e)
        {
            auto what = std::string (e.what());
            // Keeps the error to a single line whatever the exception's text holds.
            std::replace (what.begin(), what.end(), '\n', ' ');
            return "cannot write " + base + ": " + what;
        }
        catch (...)
        {
            return "cannot write " + base + ": unexpected failure";
        }
    }
    catch (...)
    {
        return "out of memory";   // short enough to need no allocation
    }
}

} // namespace vt::report
