#include "core/LoudnessTargets.h"
#include "editor/Colours.h"
#include "editor/loudness/LoudnessView.h"
#include "files/Targets.h"
#include "report/LoudnessReport.h"
#include "support/NumericLocale.h"
#include "support/SyntheticReports.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

// Readings on and next to each target's limits, judged by everything that judges them: the
// command's verdict, the report picture's marks and the Loudness view showing the file. They
// must all say the same, and what the table says: a reading on a limit, or off it by no more
// than float rounding, passes; one a hundredth of a millidecibel past it fails.

namespace
{
    using namespace vt;

    // The float next to x, towards +inf or -inf: a float reading one step off a limit.
    double floatAbove (double x) { return (double) std::nextafter ((float) x, std::numeric_limits<float>::infinity()); }
    double floatBelow (double x) { return (double) std::nextafter ((float) x, -std::numeric_limits<float>::infinity()); }

    const report::FigureRow& rowNamed (const std::vector<report::FigureRow>& rows, const juce::String& caption)
    {
        for (const auto& row : rows)
            if (row.caption == caption)
                return row;
        static const report::FigureRow none;
        ADD_FAILURE() << "no row " << caption;
        return none;
    }

    const LoudnessView::Row& readoutNamed (const LoudnessView& view, const juce::String& caption)
    {
        for (const auto& row : view.readouts())
            if (row.caption == caption)
                return row;
        static const LoudnessView::Row none;
        ADD_FAILURE() << "no read-out " << caption;
        return none;
    }
}

TEST (TargetLimits, VerdictReportMarksAndViewAgreeAtEveryLimit)
{
    // Offsets from the limit (ceiling, or the tolerance band's edge): how far past it the reading
    // lies, in dB, and whether that passes.
    struct Offset { const char* what; double (*reading) (double limit, double outward); bool pass; };
    const Offset offsets[] {
        { "on the limit",              [] (double l, double) { return l; }, true },
        { "float one step inside",     [] (double l, double o) { return o > 0 ? floatBelow (l) : floatAbove (l); }, true },
        { "float one step outside",    [] (double l, double o) { return o > 0 ? floatAbove (l) : floatBelow (l); }, true },
        { "double one step outside",   [] (double l, double o) { return std::nextafter (l, o * std::numeric_limits<double>::infinity()); }, true },
        { "2 microdecibels outside",   [] (double l, double o) { return l + o * 2e-6; }, true },
        { "20 microdecibels outside",  [] (double l, double o) { return l + o * 2e-5; }, false },
        { "a hundredth outside",       [] (double l, double o) { return l + o * 0.01; }, false },
        { "a hundredth inside",        [] (double l, double o) { return l - o * 0.01; }, true },
    };

    Processor processor;
    processor.prepareToPlay (48000.0, 512);
    LoudnessView view (processor);
    view.setSize (900, 520);

    for (size_t index = 0; index < loudnessTargets.size(); ++index)
    {
        const auto& preset = loudnessTargets[index];

        if (! preset.active)
            continue;

        processor.loudnessSettings.target = (int) index;
        const auto target = files::targetNamed (preset.key);
        ASSERT_TRUE (target.has_value()) << preset.key;

        // The true peak against the ceiling (integrated on target), then the integrated loudness
        // against each edge of the band (true peak well under the ceiling).
        struct Probe { const char* limit; double integrated, truePeak; bool pass; };
        std::vector<Probe> probes;

        for (const auto& o : offsets)
        {
            probes.push_back ({ "ceiling", preset.lufs, o.reading (preset.ceilingDbtp, 1.0), o.pass });
            probes.push_back ({ "top of band", o.reading (preset.lufs + preset.toleranceLu, 1.0), -10.0, o.pass });
            probes.push_back ({ "bottom of band", o.reading (preset.lufs - preset.toleranceLu, -1.0), -10.0, o.pass });
        }

        for (size_t k = 0; k < probes.size(); ++k)
        {
            const auto& p = probes[k];
            const auto& o = offsets[k / 3];
            SCOPED_TRACE (std::string (preset.key) + ", " + p.limit + ", " + o.what + ": integrated "
                          + std::to_string (p.integrated) + ", true peak " + std::to_string (p.truePeak));

            auto file = std::make_shared<files::FileReport> (vt::test::fileReport (p.integrated, p.truePeak));

            // The command's verdict: the report's header and its JSON.
            const auto verdict = files::check (*target, *file);
            EXPECT_EQ (verdict.pass, p.pass);

            // The report picture's marks.
            report::ReportContent content;
            content.result.report = *file;
            content.result.verdict = verdict;
            content.target = target;
            const auto rows = report::figureRows (content);
            const auto integratedPasses = rowNamed (rows, "Integrated").mark == report::Mark::pass;
            const auto peakPasses = rowNamed (rows, "True peak").mark == report::Mark::pass;
            EXPECT_EQ (integratedPasses && peakPasses, p.pass);
            EXPECT_EQ (rowNamed (rows, "  True peak FR").mark, rowNamed (rows, "True peak").mark);

            // The Loudness view showing the file, as the app shows it.
            view.showFile (file);
            view.update();
            const auto viewIntegratedPasses = view.integratedReadoutColour() == colours::teal;
            const auto viewPeakPasses = readoutNamed (view, "True peak R").colour != colours::red;
            EXPECT_EQ (viewIntegratedPasses, integratedPasses);
            EXPECT_EQ (viewPeakPasses, peakPasses);
            EXPECT_EQ (readoutNamed (view, preset.name).value, juce::String (p.pass ? "PASS" : "FAIL"));
        }
    }
}

// A broadcast meter's limit, judged by the verdict and the report's mark alike: on the limit
// and up to half a hundredth past it passes, further fails; silence passes.
TEST (TargetLimits, MeterLimitsAgreeInVerdictAndReport)
{
    const struct { double reading; bool pass; } cases[] {
        { 6.0, true }, { 5.0, true }, { 6.004, true }, { 6.0049, true }, { 6.006, false }, { 6.01, false }, { 7.5, false },
    };

    files::Target target;
    target.name = "custom";
    target.checksLoudness = false;
    target.meterLimits.push_back ({ BroadcastMeterType::ppmBbc, 6.0 });

    for (const auto& c : cases)
    {
        auto file = vt::test::fileReport (-23.0, -10.0);
        files::MeterMaximum maximum;
        maximum.type = BroadcastMeterType::ppmBbc;
        maximum.reading = { c.reading, {} };
        maximum.dbfs = { fromMeterUnits (BroadcastMeterType::ppmBbc, c.reading, -18.0), {} };
        file.meterMaxima.push_back (maximum);

        const auto verdict = files::check (target, file);
        EXPECT_EQ (verdict.pass, c.pass) << c.reading;

        report::ReportContent content;
        content.result.report = file;
        content.result.verdict = verdict;
        content.target = target;
        EXPECT_EQ (rowNamed (report::figureRows (content), "Max PPM IIa").mark, c.pass ? report::Mark::pass : report::Mark::fail)
            << c.reading;
    }

    // A meter that read nothing is under any limit; a limit whose meter was not measured fails.
    auto silent = vt::test::fileReport (-23.0, -10.0);
    files::MeterMaximum nothing;
    nothing.type = BroadcastMeterType::ppmBbc;
    nothing.reading = nothing.dbfs = { std::nullopt, "silent" };
    silent.meterMaxima.push_back (nothing);
    EXPECT_TRUE (files::check (target, silent).pass);
    EXPECT_FALSE (files::check (target, vt::test::fileReport (-23.0, -10.0)).pass);
}

// The live view judges its float readings with the same comparison: the float just above
// -1 dBTP is on the ceiling, as the file's verdict says it is.
TEST (TargetLimits, LiveTruePeakOnTheCeilingIsNotRed)
{
    for (const auto peak : { -1.0f, std::nextafter (-1.0f, 0.0f), std::nextafter (-1.0f, -2.0f) })
    {
        Processor processor;
        processor.prepareToPlay (48000.0, 512);
        processor.loudnessSettings.target = 0;   // EBU R 128, -1 dBTP
        processor.truePeak.maxDb[0].store (peak);
        processor.truePeak.maxDb[1].store (-20.0f);
        LoudnessView view (processor);
        view.setSize (900, 520);
        view.update();
        EXPECT_NE (readoutNamed (view, "True peak L").colour, colours::red) << peak;

        files::FileReport file;
        file.integrated = { -23.0, {} };
        file.truePeak = { (double) peak, {} };
        EXPECT_TRUE (files::check (*files::targetNamed ("ebu-r128"), file).pass) << peak;
    }
}

// The plug-in keeps its limits as floats, the command as doubles (and a custom target's may
// not be a float at all): both sides of the comparison agree for a limit of either kind.
TEST (TargetLimits, FloatAndDoubleLimitsJudgeAlike)
{
    const struct { double aim, tolerance, ceiling; } limits[] {
        { -23.0, 1.0, -1.0 }, { -24.0, 2.0, -2.0 }, { -23.1, 0.7, -0.1 }, { -16.3, 1.3, -1.7 }, { -40.3, 0.9, -6.3 },
    };

    for (const auto& l : limits)
    {
        SCOPED_TRACE (l.aim);
        const auto aimF = (double) (float) l.aim, toleranceF = (double) (float) l.tolerance, ceilingF = (double) (float) l.ceiling;

        // Readings exactly on each edge, in double and as the float a meter stores.
        for (const auto edge : { l.aim + l.tolerance, l.aim - l.tolerance })
            for (const auto reading : { edge, (double) (float) edge })
            {
                EXPECT_TRUE (withinTolerance (reading, l.aim, l.tolerance)) << reading;
                EXPECT_TRUE (withinTolerance (reading, aimF, toleranceF)) << reading;
            }

        for (const auto reading : { l.ceiling, ceilingF })
        {
            EXPECT_TRUE (withinCeiling (reading, l.ceiling)) << reading;
            EXPECT_TRUE (withinCeiling (reading, ceilingF)) << reading;
        }

        // A hundredth past any of them fails, whichever kind the limit is.
        EXPECT_FALSE (withinTolerance (l.aim + l.tolerance + 0.01, aimF, toleranceF));
        EXPECT_FALSE (withinTolerance (l.aim - l.tolerance - 0.01, l.aim, l.tolerance));
        EXPECT_FALSE (withinCeiling (l.ceiling + 0.01, ceilingF));
    }

    EXPECT_FALSE (withinCeiling (std::nan (""), -1.0));
    EXPECT_FALSE (withinTolerance (std::nan (""), -23.0, 1.0));
    EXPECT_FALSE (withinTolerance (-std::numeric_limits<double>::infinity(), -23.0, 1.0));
    EXPECT_TRUE (withinCeiling (-std::numeric_limits<double>::infinity(), -1.0));
}

TEST (TargetLimits, AFailureNamesTheReadingApartFromTheLimitInAnyLocale)
{
    // A reading just past a limit must not read as the limit itself ("-1.0 dBTP is above -1.0
    // dBTP"), and the host's comma-decimal locale must not reach the text.
    const test::ScopedCommaDecimalLocale comma;
    const auto target = *files::targetNamed ("ebu-r128");

    struct Case { double integrated, truePeak; const char* reason; };
    const Case cases[] {
        { -23.0, -0.96,   "true peak -0.96 dBTP is above -1.0 dBTP" },
        { -23.0, -0.9996, "true peak -0.9996 dBTP is above -1.0 dBTP" },
        { -23.0, 0.5,     "true peak 0.5 dBTP is above -1.0 dBTP" },
        { -21.96, -3.0,   "integrated -21.96 LUFS is outside -23.0 +/- 1.0 LU" },
        { -24.04, -3.0,   "integrated -24.04 LUFS is outside -23.0 +/- 1.0 LU" },
        { -18.0, -3.0,    "integrated -18.0 LUFS is outside -23.0 +/- 1.0 LU" },
    };

    for (const auto& c : cases)
    {
        const auto verdict = files::check (target, test::fileReport (c.integrated, c.truePeak));
        ASSERT_EQ (verdict.reasons.size(), 1u) << c.reason;
        EXPECT_EQ (verdict.reasons[0], c.reason);
    }
}
