/*
 * Turns one measurement into a report of three files: a picture, a JSON document and a CSV
 * history. writeReport() drives it: it has each part made in turn by renderReportPicture(),
 * reportJson() and reportCsv(), writes each under a temporary name, and renames them once all are
 * complete. The three parts read the same ReportContent and share no other state. The momentary
 * and short-term lists of its history are walked by one index or count in the picture and the CSV,
 * so they must be equally long.
 */
#include "report/LoudnessReport.h"

#include "editor/Colours.h"
#include "editor/FontCompat.h"
#include "editor/loudness/LoudnessPlot.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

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

    // JSON has no notation for infinity or NaN, so a history entry without a finite reading
    // becomes null.
    std::string jsonNumberOrNull (float value)
    {
        return std::isfinite (value) ? files::number ((double) value) : std::string ("null");
    }

    // A missing figure is "--" without its unit; -23.04 with "LUFS" becomes "-23.0 LUFS".
    juce::String figureText (const Reading& reading, const char* unit)
    {
        if (! reading.value)
            return "--";

        // No "-0.0" for a figure that rounds to nothing, such as a sine's PLR.
        const auto value = std::abs (*reading.value) < 0.05 ? 0.0 : *reading.value;
        return juce::String (value, 1) + " " + unit;
    }

    // The value none is for rows that the target does not judge, and for every row when there is
    // no target.
    enum class Mark { none, pass, fail };

    struct Row
    {
        juce::String caption, value, note;
        Mark mark = Mark::none;
    };

    Mark markFor (bool applies, bool pass)
    {
        return ! applies ? Mark::none : pass ? Mark::pass : Mark::fail;
    }

    // Builds the rows of the figures column in the order they are drawn: nine fixed ones and one
    // more per channel with a true peak.
    std::vector<Row> rowsFor (const ReportContent& content)
    {
        const auto& r = content.result.report;
        const auto* t = content.target ? &*content.target : nullptr;
        std::vector<Row> rows;

        const auto add = [&] (juce::String caption, const Reading& reading, const char* unit, Mark mark)
        {
            rows.push_back ({ std::move (caption), figureText (reading, unit), juce::String (reading.reason), mark });
        };

        // A reading without a value is not within any limit, so a judged row with a missing figure
        // is marked as failed.
        const auto within = [] (const Reading& reading, double limit) { return reading.value && *reading.value <= limit; };

        // Arguments are evaluated before markFor() runs, so its first argument does not protect
        // the second: the repeated null test is what keeps t from being dereferenced without a
        // target.
        add ("Integrated", r.integrated, "LUFS",
             markFor (t != nullptr, t != nullptr && r.integrated.value && std::abs (*r.integrated.value - t->lufs) <= t->toleranceLu + 1e-9));
        add ("Loudness range", r.loudnessRange, "LU", Mark::none);

        // Short-form content passes on either maximum; each is marked against its own limit.
        const auto shortForm = t != nullptr && t->shortForm;
        add ("Max momentary", r.maxMomentary, "LUFS", markFor (shortForm, within (r.maxMomentary, -15.0)));
        add ("Max short-term", r.maxShortTerm, "LUFS", markFor (shortForm, within (r.maxShortTerm, -18.0)));
        add ("True peak", r.truePeak, "dBTP", markFor (t != nullptr, t != nullptr && within (r.truePeak, t->ceilingDbtp)));

        for (size_t c = 0; c < r.truePeakPerChannel.size(); ++c)
        {
            // The name list may be shorter than the list of peaks; a channel without a name gets
            // its number counted from 1, so index 2 reads "3".
            const auto name = c < r.stream.channelNames.size() ? juce::String (r.stream.channelNames[c]) : juce::String ((int) c + 1);
            const auto& peak = r.truePeakPerChannel[c];
            add ("  True peak " + name, peak, "dBTP", markFor (t != nullptr, t != nullptr && within (peak, t->ceilingDbtp)));
        }

        add ("Sample peak", r.samplePeak, "dBFS", Mark::none);
        add ("PLR", r.peakToLoudness, "LU", Mark::none);
        rows.push_back ({ "Duration", loudnessplot::durationText (r.seconds) + juce::String::formatted (" (%.1f s)", r.seconds), {}, Mark::none });
        rows.push_back ({ "Format", juce::String ((int) r.stream.sampleRate) + " Hz, " + juce::String (r.stream.channels) + " ch "
                                       + juce::String (r.stream.layout), {}, Mark::none });
        return rows;
    }

    juce::String targetText (const files::Target& t)
    {
        return juce::String (t.name) + ":  " + juce::String (t.lufs, 1) + " LUFS +/- " + juce::String (t.toleranceLu, 1)
             + " LU,  true peak <= " + juce::String (t.ceilingDbtp, 1) + " dBTP" + (t.shortForm ? ",  short-form" : "");
    }

    // One file's bytes, to a temporary name; false with errorText set when it fails.
    bool writeWhole (const std::string& path, const void* data, size_t size, std::string& errorText)
    {
        auto* file = std::fopen (path.c_str(), "wb");

        if (file == nullptr)
        {
            errorText = "cannot create " + path + ": " + std::strerror (errno);
            return false;
        }

        // stdio buffers the data, so a full disk may show only at the flush or the close. All
        // three results have to be good before the file counts as written.
        const auto written = std::fwrite (data, 1, size, file);
        const auto flushed = std::fflush (file) == 0;
        // Read before fclose, which may set errno itself. If it is zero although a step failed,
        // the message falls back to EIO.
        const auto error = errno;
        const auto closed = std::fclose (file) == 0;

        if (written != size || ! flushed || ! closed)
        {
            errorText = "cannot write " + path + ": " + std::strerror (error != 0 ? error : EIO);
            // The incomplete file is removed here, so the caller has to clean up only the files
            // that were written successfully.
            std::remove (path.c_str());
            return false;
        }

        return true;
    }
}

//==============================================================================
ReportLayout ReportLayout::forSize (int width, int height) noexcept
{
    // The margin comes off all four sides before the page is split into header, plot and figures.
    const auto split = loudnessplot::splitPage (juce::Rectangle<int> (width, height).reduced (margin), headerHeight, 12,
                                                figuresWidth, 16);
    return { split.top, split.plot, split.figures };
}

juce::Rectangle<int> ReportLayout::plotArea() const noexcept
{
    // Leaves room inside the plot rectangle for the level labels at the left and the time axis
    // below; the traces are drawn only in what remains.
    return plot.withTrimmedLeft (labelWidth).withTrimmedBottom (axisHeight);
}

LoudnessTarget plotTargetFor (const ReportContent& content) noexcept
{
    // This relies on the "None" entry staying last in the table.
    if (! content.target)
        return loudnessTargets.back();   // "None": no line, no band

    const auto& t = *content.target;
    // The name is passed as a pointer into content.target, so content must stay alive and
    // unchanged while the result is in use.
    return { t.name.c_str(), t.name.c_str(), (float) t.lufs, (float) t.toleranceLu, (float) t.ceilingDbtp, true };
}

// Draws from the top down: header, plot, then the figures column. The requested size is raised to
// at least 1 x 1 pixel, and the layout follows the image's real size. Font and colour are state of
// the graphics context and carry over from one text to the next until they are set again.
juce::Image renderReportPicture (const ReportContent& content, int width, int height)
{
    juce::Image image (juce::Image::RGB, juce::jmax (1, width), juce::jmax (1, height), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    const auto layout = ReportLayout::forSize (image.getWidth(), image.getHeight());
    const auto& r = content.result.report;
    const auto target = plotTargetFor (content);
    // The highest reading takes part in the choice of scale, so that the plot can make room for
    // it; it is -inf when the history has no finite entry.
    const auto scale = loudnessplot::scaleFor (loudnessplot::scaleToFit (content.scale, target, highestReading (r.history)), target);

    g.setGradientFill (juce::ColourGradient::vertical (colours::bg, 0.0f, colours::ink, (float) image.getHeight()));
    g.fillAll();

    // Header: title and date at the left, the target and the verdict at the right.
    const auto header = layout.header.toFloat();
    g.setColour (colours::text);
    g.setFont (makeFont (30.0f, juce::Font::bold));
    // The 260 pixels kept free at the right are for the verdict, which is drawn in the same strip
    // of 40 pixels.
    g.drawText (juce::String (content.title), header.withHeight (40.0f).withTrimmedRight (260.0f), juce::Justification::centredLeft, true);
    g.setFont (makeFont (15.0f));
    g.setColour (colours::muted);
    g.drawText (content.date.toString (true, true, false, true) + (content.live ? "   live measurement" : ""),
                header.withTrimmedTop (44.0f).withHeight (20.0f), juce::Justification::centredLeft, true);

    if (content.target)
    {
        // Shares its strip, font and colour with the date line, which is aligned to the other
        // side.
        g.drawText (targetText (*content.target), header.withTrimmedTop (44.0f).withHeight (20.0f),
                    juce::Justification::centredRight, true);

        // A target without a verdict shows as FAIL.
        const auto pass = content.result.verdict && content.result.verdict->pass;
        g.setFont (makeFont (30.0f, juce::Font::bold));
        g.setColour (pass ? colours::teal : colours::red);
        g.drawText (pass ? "PASS" : "FAIL", header.withHeight (40.0f), juce::Justification::centredRight, false);
    }

    // The history: the Loudness view's plot body and traces; a file spans its whole length.
    const auto area = layout.plotArea();
    const auto count = (int) r.history.momentary.size();
    const auto hop = files::LoudnessCurve::hopSeconds;
    const auto historySeconds = count * hop;
    // A live plot covers at least 10 s and ends at the newest entry. A file's plot covers its full
    // length, and endAge is the stretch after the last entry: 60.05 s of audio with 60.0 s of
    // history gives a span of 60.05 and an endAge of 0.05. Including hop in the maximum keeps the
    // span above zero for the division below, even for an empty file.
    const auto span = content.live ? juce::jmax (historySeconds, 10.0) : juce::jmax (r.seconds, historySeconds, hop);
    const auto endAge = content.live ? 0.0 : juce::jmax (0.0, span - historySeconds);

    loudnessplot::drawPlotBody (g, area.toFloat(), (float) ReportLayout::labelWidth, scale, target, span,
                                content.live ? loudnessplot::TimeAxis::beforeNow : loudnessplot::TimeAxis::fromStart,
                                makeFont (12.0f));

    // One value per pixel column. The vectors hold at least one element even when the area has no
    // width, while the calls below pass the real width.
    std::vector<float> momentaryColumns ((size_t) juce::jmax (1, area.getWidth())), shortTermColumns (momentaryColumns.size());
    loudnessplot::fillColumns (r.history.momentary.data(), count, hop, endAge, span, momentaryColumns.data(), area.getWidth());
    loudnessplot::fillColumns (r.history.shortTerm.data(), count, hop, endAge, span, shortTermColumns.data(), area.getWidth());
    juce::Path momentaryPath, shortTermPath;
    // How many pixel columns one history entry covers, rounded up: with a hop of 0.1 s, 60 s
    // across 1000 pixels is 1.67 columns per entry, so 2.
    const auto columnsPerEntry = (int) std::ceil (area.getWidth() * hop / span);
    loudnessplot::traceColumns (momentaryPath, momentaryColumns.data(), area.getWidth(), area.toFloat(), scale, columnsPerEntry);
    loudnessplot::traceColumns (shortTermPath, shortTermColumns.data(), area.getWidth(), area.toFloat(), scale, columnsPerEntry);
    loudnessplot::drawTraces (g, area, momentaryPath, shortTermPath);

    // The figures, each with its pass or fail where the target judges it.
    const auto block = layout.figures.toFloat();
    g.setColour (colours::panel2);
    g.fillRect (block);
    g.setColour (colours::line);
    g.drawRect (block, 1.0f);

    auto inner = block.reduced (14.0f, 10.0f);

    // A file that could not be measured has no figures to show: its error message takes their
    // place, on up to six lines, and the picture ends here with header and plot already drawn.
    if (! r.error.empty())
    {
        g.setColour (colours::red);
        g.setFont (makeFont (15.0f));
        g.drawFittedText (juce::String (r.error), inner.toNearestInt(), juce::Justification::topLeft, 6);
        return image;
    }

    const auto rows = rowsFor (content);
    const auto reasons = content.result.verdict ? content.result.verdict->reasons : std::vector<std::string>();
    const auto legendLines = content.target ? 3 : 2;
    // Height of the column in rows. The 1.5 stands for the half-row gap and the verdict line, the
    // 0.5 for the space above the legend. A passing stereo file with a target has 11 + 1.5 + 0 +
    // 0.5 + 3 = 16 lines, so 400 pixels give rows of 25. Anything added to the column below has to
    // be counted here too.
    const auto lines = (float) rows.size() + 1.5f + (float) reasons.size() + 0.5f + (float) legendLines;
    const auto rowHeight = juce::jlimit (13.0f, 30.0f, inner.getHeight() / lines);
    // Text shrinks with the rows: at a height of 25 the sizes are 15 and 17, their upper limits,
    // and at 20 they are 12 and 13.6.
    const auto captionFont = makeFont (juce::jmin (15.0f, rowHeight * 0.6f));
    const auto valueFont = makeFont (juce::jmin (17.0f, rowHeight * 0.68f), juce::Font::bold);

    // What the plot's lines are, at the foot of the column: a reader of the picture has no
    // hover read-out to ask.
    {
        // Taken off the bottom before the rows are laid out, so that these fill only the space
        // above it.
        auto legend = inner.removeFromBottom (rowHeight * (float) legendLines);
        // Draws one legend line: drawSample gets a box 28 pixels wide at the left, and the caption
        // follows. The colours and widths of the samples are set by hand in the calls below, so
        // they have to be kept in step with how the plot itself is drawn.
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
        // Cut off for every row, marked or not, so that the values line up at one right edge.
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
        const auto pass = content.result.verdict->pass;
        g.setFont (valueFont);
        g.setColour (pass ? colours::teal : colours::red);
        // A verdict is taken to come with a target: the name is read without another test.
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

    // With an error the object is complete as it is, and no history is added.
    if (! content.result.report.error.empty())
        return "[\n" + object + "\n]\n";

    // toJson closes the object with "\n  }"; the history goes in before that. Built in one
    // string, as a day's history runs to tens of megabytes.
    const auto close = object.rfind ("\n  }");
    std::string out;
    // An estimate that spares repeated reallocation: a day at ten entries a second is 864000
    // entries, about 35 MB at 40 bytes each.
    out.reserve (object.size() + 200 + history.momentary.size() * 40);
    out += "[\n";
    out.append (object, 0, close);
    out += ",\n    \"history\": {\n      \"hop_s\": " + files::number (files::LoudnessCurve::hopSeconds)
         + ",\n      \"truncated\": " + (history.truncated ? "true" : "false") + ",\n      \"time_s\": [";

    // Each entry carries the time at which its step ends: the first is 0.1, the tenth is 1. The
    // fixed tenth of a second has to agree with hopSeconds, which is written as hop_s.
    for (size_t k = 0; k < history.momentary.size(); ++k)
        out += (k == 0 ? "" : ", ") + files::number ((double) (k + 1) / 10.0);

    // Each call first closes the array before it, so the first one ends time_s, and the last array
    // is closed after both calls. A further list has to be added between the existing calls and
    // that closing text.
    const auto values = [&] (const char* key, const std::vector<float>& list)
    {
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
    out.append (object, close, std::string::npos);
    out += "\n]\n";
    return out;
}

// One row per history entry, with the same time stamps as the JSON. A reading that is not finite
// leaves its field empty, so a first entry without readings is "0.1,,".
std::string reportCsv (const files::LoudnessCurve& history)
{
    std::string out = "time_s,momentary_lufs,short_term_lufs\r\n";
    out.reserve (out.size() + history.momentary.size() * 24);

    const auto value = [] (float v) { return std::isfinite (v) ? files::number ((double) v) : std::string(); };

    for (size_t k = 0; k < history.momentary.size(); ++k)
        out += files::number ((double) (k + 1) / 10.0) + "," + value (history.momentary[k]) + "," + value (history.shortTerm[k]) + "\r\n";

    return out;
}

// Returns an empty string on success and otherwise a message for the user. Nothing gets its final
// name until all three parts are completely on disk under ".partial" names.
std::string writeReport (const ReportContent& content, const std::string& folder, const std::string& name,
                         int width, int height)
{
    // An empty folder leaves a path relative to the working directory, and a slash is added only
    // where the folder does not end in one.
    const auto base = (folder.empty() || folder.back() == '/' ? folder : folder + "/") + name;
    const char* const extensions[] { ".png", ".json", ".csv" };
    std::vector<std::string> temporaries;
    std::string error;

    const auto removeTemporaries = [&]
    {
        for (const auto& t : temporaries)
            std::remove (t.c_str());
    };

    // Each part is made, written and let go before the next, so that no more than one of them
    // is held in memory at a time.
    for (const auto* extension : extensions)
    {
        std::string text;
        juce::MemoryOutputStream png;
        // Points into png or text, so both have to live until the write is done; being local to
        // the loop body, they are released before the next part is made.
        const void* data = nullptr;
        size_t size = 0;

        // Comparing pointers is enough here, as the loop hands out the very pointers stored in the
        // array.
        if (extension == extensions[0])
        {
            if (! juce::PNGImageFormat().writeImageToStream (renderReportPicture (content, width, height), png))
            {
                removeTemporaries();
                return "cannot encode the report picture";
            }

            data = png.getData();
            size = png.getDataSize();
        }
        else
        {
            text = extension == extensions[1] ? reportJson (content) : reportCsv (content.result.report.history);
            data = text.data();
            size = text.size();
        }

        // The temporary file lies beside the final one, so the later rename stays within one
        // folder and has no data to copy.
        const auto temporary = base + extension + ".partial";

        if (! writeWhole (temporary, data, size, error))
        {
            removeTemporaries();
            return error;
        }

        temporaries.push_back (temporary);
    }

    // A rename that fails takes back the ones before it: the three files appear together or
    // not at all.
    std::vector<std::string> renamed;

    for (const auto* extension : extensions)
    {
        const auto final = base + extension;

        if (std::rename ((final + ".partial").c_str(), final.c_str()) != 0)
        {
            // The message is built before the clean-up, whose calls to remove may change errno.
            error = "cannot write " + final + ": " + std::strerror (errno);
            // Temporaries that were already renamed no longer exist under these names, and the
            // failed removal is ignored; the loop after it removes them under their final names.
            removeTemporaries();
            for (const auto& r : renamed)
                std::remove (r.c_str());
            return error;
        }

        renamed.push_back (final);
    }

    return {};
}

} // namespace vt::report
