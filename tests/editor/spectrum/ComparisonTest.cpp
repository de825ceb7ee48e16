/*
 * Checks the comparison with a reference against values that can be worked out by hand. The curve
 * maths is first fed plain vectors, then the same maths is reached through made-up long-term
 * spectra, which are wrapped as a measurement, handed to the reference's curves and updated
 * against our own levels. The sign is the same throughout: a difference is ours minus the shifted
 * reference, so a quieter reference gives a positive value. The later tests cover the live
 * average, the read-out texts and the strip in which the difference is drawn.
 */
#include "editor/sources/ReferenceCurves.h"
#include "editor/spectrum/GraphMaths.h"
#include "editor/Readouts.h"
#include "files/FileAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

// The reference's curves and the difference against closed forms: a reference equal to ours
// shifted by a known gain, or tilted by a known slope, over a made-up long-term spectrum.

namespace
{

using vt::comparison::differenceCurve;

/** Frequencies of n log-spaced display points from lo to hi. */
std::vector<double> pointFrequencies (int n, double lo, double hi)
{
    // Neighbours differ by a constant ratio: 4 points from 20 to 20000 give 20, 200, 2000 and
    // 20000. It needs n of at least 2, since the exponent divides by n - 1.
    std::vector<double> hz ((size_t) n);
    for (int i = 0; i < n; ++i)
        hz[(size_t) i] = lo * std::pow (hi / lo, (double) i / (double) (n - 1));
    return hz;
}

TEST (DifferenceCurve, FollowsTheGainAndTiltOfTheReference)
{
    // expectedOffset is -(gainDb + shiftDb), the difference at 1 kHz: -(-6 + 6) = 0 in the first
    // row, -(-6 + 0) = 6 in the second.
    struct Case { int points, halfWidth; double gainDb, tiltDbPerOctave; float shiftDb; double expectedOffset; };
    const Case cases[] = {
        { 380, 6, -6.0, 0.0, 6.0f, 0.0 },    // matched: the shapes are the same
        { 380, 6, -6.0, 0.0, 0.0f, 6.0 },    // unmatched: the gain itself
        { 1000, 17, 3.5, 0.0, 0.0f, -3.5 },
        { 1000, 17, 0.0, 3.0, 0.0f, 0.0 },   // a tilt stays the tilt
        { 512, 9, -2.0, -1.5, 2.0f, 0.0 },
    };

    for (const auto& c : cases)
    {
        const auto hz = pointFrequencies (c.points, 20.0, 20000.0);
        std::vector<float> ours ((size_t) c.points), reference ((size_t) c.points), out;

        for (size_t i = 0; i < hz.size(); ++i)
        {
            // Counted from 1 kHz, where the tilt adds nothing and the gain stands alone.
            const auto octaves = std::log2 (hz[i] / 1000.0);
            // The sine makes our curve anything but straight, so the expected line comes out only
            // if this shape cancels between the two curves.
            ours[i] = (float) (-30.0 - 3.0 * octaves + 4.0 * std::sin (octaves));
            reference[i] = ours[i] + (float) (c.gainDb + c.tiltDbPerOctave * octaves);
        }

        differenceCurve (ours, reference, c.shiftDb, c.halfWidth, out);
        ASSERT_EQ (out.size(), ours.size());

        // Away from the ends, where the window is whole, the mean of a line is the line.
        for (size_t i = (size_t) c.halfWidth; i + (size_t) c.halfWidth < hz.size(); ++i)
        {
            // The tilt changes sign because the reference is subtracted: with 3 dB per octave and
            // no gain, the value at 2 kHz is -3.
            const auto expected = c.expectedOffset - c.tiltDbPerOctave * std::log2 (hz[i] / 1000.0);
            ASSERT_NEAR (out[i], expected, 1e-3) << c.points << " points, " << hz[i] << " Hz";
        }

        // At the ends the window is cut, but a flat difference stays flat.
        if (c.tiltDbPerOctave == 0.0)
        {
            // Tilted rows are left out here: a cut window reaches further to one side than the
            // other, so the mean of a sloping line is no longer its value at the point.
            EXPECT_NEAR (out.front(), c.expectedOffset, 1e-3);
            EXPECT_NEAR (out.back(), c.expectedOffset, 1e-3);
        }
    }
}

TEST (DifferenceCurve, SilenceGivesNoDifferenceAndStaysOutOfItsNeighbours)
{
    // Everywhere else the difference is -40 - (-46) = 6 dB.
    std::vector<float> ours (40, -40.0f), reference (40, -46.0f), out;
    ours[10] = vt::Spectrum::floorDb;        // ours silent there
    reference[20] = vt::Spectrum::floorDb;   // the reference silent there
    reference.resize (30);                   // the reference ends early (a lower Nyquist)

    differenceCurve (ours, reference, 0.0f, 3, out);

    EXPECT_TRUE (std::isnan (out[10]));
    EXPECT_TRUE (std::isnan (out[20]));

    // With a half width of 3, the windows of 9, 11, 19 and 21 contain a silent point, and that of
    // 29 reaches past the reference's end. Each must average just the points where both curves
    // have a value.
    for (const auto i : { 0, 9, 11, 19, 21, 29 })
        EXPECT_NEAR (out[(size_t) i], 6.0f, 1e-5) << i;   // the -200 never reaches the mean

    for (size_t i = 30; i < out.size(); ++i)
        EXPECT_TRUE (std::isnan (out[i])) << i;
}

TEST (DifferenceCurve, SmoothsOverAtLeastAThirdOfAnOctave)
{
    struct Case { int points; double lo, hi; };
    for (const auto& c : { Case { 380, 20.0, 20000.0 }, Case { 2000, 20.0, 20000.0 }, Case { 760, 20.0, 8000.0 },
                           Case { 120, 20.0, 24000.0 } })
    {
        // The window spans 2h steps between points. For 380 points from 20 to 20000 Hz there are
        // 379 / 9.97 = 38.0 steps per octave, so a third is 12.7 steps and h is 7: 14 steps
        // suffice, 12 would not.
        const auto h = vt::comparison::thirdOctaveHalfWidth (c.points, c.lo, c.hi);
        const auto pointsPerOctave = (c.points - 1) / std::log2 (c.hi / c.lo);
        EXPECT_GE (2.0 * h / pointsPerOctave, 1.0 / 3.0 - 1e-9) << c.points;
        EXPECT_LT (2.0 * (h - 1) / pointsPerOctave, 1.0 / 3.0) << c.points << ": no wider than needed";
    }

    // A single peak is spread over the window: its height drops by the window's share.
    std::vector<float> ours (101, 0.0f), reference (101, 0.0f), out;
    // The window holds 2 * 5 + 1 = 11 points, so a peak of 11 leaves a mean of 1.
    ours[50] = 11.0f;
    differenceCurve (ours, reference, 0.0f, 5, out);
    EXPECT_NEAR (out[50], 1.0f, 1e-6);
    // The window of point 45 is 40 to 50 and just includes the peak; that of point 44 ends at 49
    // and misses it.
    EXPECT_NEAR (out[45], 1.0f, 1e-6);
    EXPECT_NEAR (out[44], 0.0f, 1e-6);
}

TEST (MatchShift, IsOurLoudnessMinusTheReferencesWhenBothHaveOne)
{
    struct Case { std::optional<double> ours, reference; bool match; float expected; };
    // A missing loudness on either side, or an infinite one as silence would give, must yield a
    // shift of 0, not an infinite or undefined one that would spoil the whole curve.
    const Case cases[] = {
        { -14.0, -20.0, true, 6.0f }, { -23.0, -9.5, true, -13.5f }, { -14.0, -20.0, false, 0.0f },
        { std::nullopt, -20.0, true, 0.0f }, { -14.0, std::nullopt, true, 0.0f },
        { -std::numeric_limits<double>::infinity(), -20.0, true, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (vt::comparison::matchShiftDb (c.ours, c.reference, c.match), c.expected);
}

//==============================================================================
/** A long-term spectrum at one order whose every signal has power(hz) in each bin. */
vt::files::LongTermSpectrum longTerm (double rate, int order, const std::function<double (double)>& power)
{
    vt::files::LongTermSpectrum s;
    s.sampleRate = rate;
    // Orders are stored from minOrder up, so the index is the distance from it. The other orders
    // keep their defaults.
    auto& o = s.orders[(size_t) (order - vt::files::LongTermSpectrum::minOrder)];
    o.frames = 10;
    // A transform of 2^order points has bins from 0 Hz up to and including Nyquist: order 13 gives
    // 8192 / 2 + 1 = 4097.
    const auto bins = ((size_t) 1 << order) / 2 + 1;

    for (size_t k = 0; k < vt::files::LongTermSpectrum::signalCount; ++k)
    {
        // Bin 0 lies at 0 Hz, where powers such as 1 / hz are infinite, so the frequency passed to
        // power is held at 1 Hz or more.
        o.mean[k].resize (bins);
        for (size_t b = 0; b < bins; ++b)
            o.mean[k][b] = (float) power (std::max (1.0, (double) b * rate / (double) (1 << order)));
        o.highest[k] = o.mean[k];
    }

    return s;
}

std::shared_ptr<const vt::ReferenceMeasurement> measurement (vt::files::LongTermSpectrum spectrum, double integrated)
{
    auto m = std::make_shared<vt::ReferenceMeasurement>();
    m->name = "/refs/other master.flac";
    // Taken before the spectrum is moved into the report.
    m->report.stream.sampleRate = spectrum.sampleRate;
    m->report.spectrum = std::move (spectrum);
    m->report.integrated = { integrated, {} };
    return m;
}

TEST (ReferenceCurves, AQuieterCopyOfOursGivesAFlatDifferenceMatchedAndItsGainUnmatched)
{
    struct Case { double rate; int order, points; float smoothing; };
    const Case cases[] = { { 48000.0, 13, 380, 1.0f / 6.0f }, { 44100.0, 15, 1000, 0.0f }, { 96000.0, 12, 760, 1.0f / 3.0f } };
    // Power falling as 1 / hz drops by 3.01 dB per octave.
    const auto pink = [] (double hz) { return 1e-3 / hz; };

    for (const auto& c : cases)
    {
        vt::View view;
        view.sampleRate = c.rate;
        view.order = c.order;
        view.smoothing = c.smoothing;
        view.maxHz = vt::topDisplayHz (c.rate);

        // Ours: the file's spectrum through the graph's bands, as the graph shows it.
        vt::Spectrum ours;
        ours.showLongTerm (view, c.points, longTerm (c.rate, c.order, pink));

        // A quarter of the power: 6.02 dB quieter, in its loudness as in every band.
        const auto gainDb = 10.0 * std::log10 (4.0);
        vt::ReferenceCurves curves;
        // The loudness is -20 - 6.02 = -26.02, so matching must shift the reference up by -20 -
        // (-26.02) = 6.02 dB.
        curves.setMeasurement (measurement (longTerm (c.rate, c.order, [&] (double hz) { return 0.25 * pink (hz); }), -20.0 - gainDb));

        // The measurement is set once for both passes, so the second also shows that a change of
        // match alone takes effect on the next update.
        for (const auto match : { true, false })
        {
            curves.update (view, c.points, ours.curves[0].levels, -20.0, match);
            const auto expected = match ? 0.0 : gainDb;

            ASSERT_EQ (curves.difference().size(), (size_t) c.points);
            EXPECT_NEAR (curves.shiftDb(), match ? gainDb : 0.0, 1e-5);

            // Points without a difference are skipped below. The count keeps a curve made up of
            // nothing but NaN from passing.
            int compared = 0;
            for (size_t i = 0; i < curves.difference().size(); ++i)
                if (! std::isnan (curves.difference()[i]))
                {
                    ASSERT_NEAR (curves.difference()[i], expected, 0.01) << c.rate << " Hz, point " << i;
                    // The overlay is the reference's curve moved by the shift.
                    ASSERT_NEAR (curves.levels()[i], ours.curves[0].levels[i] - gainDb + curves.shiftDb(), 0.01);
                    ++compared;
                }

            EXPECT_GT (compared, c.points * 9 / 10) << c.rate;
        }
    }
}

TEST (ReferenceCurves, AReferenceWithATiltGivesThatTiltAsTheDifference)
{
    constexpr double rate = 48000.0, tilt = 3.0;   // the reference rises 3 dB per octave more than ours
    constexpr int points = 600;
    vt::View view;
    view.order = 14;
    view.smoothing = 0.0f;

    const auto ourPower = [] (double hz) { return 1e-4 / hz; };
    // The tilt is in dB and the result a power, hence the division by 10: at 2 kHz the factor is
    // 10^0.3, about 2.
    const auto theirPower = [&] (double hz) { return ourPower (hz) * std::pow (10.0, tilt * std::log2 (hz / 1000.0) / 10.0); };

    vt::Spectrum ours;
    ours.showLongTerm (view, points, longTerm (rate, view.order, ourPower));
    vt::ReferenceCurves curves;
    // Both loudnesses are -20, so the shift is 0 even with matching on and the tilt is all that
    // remains.
    curves.setMeasurement (measurement (longTerm (rate, view.order, theirPower), -20.0));
    curves.update (view, points, ours.curves[0].levels, -20.0, true);

    const auto hz = pointFrequencies (points, view.minHz, view.maxHz);

    // Both ends are left out: the smoothing window is cut there, and at the bottom the bins, 48000
    // / 16384 = 2.93 Hz apart, are coarse beside the spacing of the points.
    for (size_t i = 0; i < hz.size(); ++i)
        if (hz[i] > 60.0 && hz[i] < 15000.0)
            ASSERT_NEAR (curves.difference()[i], -tilt * std::log2 (hz[i] / 1000.0), 0.15) << hz[i] << " Hz";
}

TEST (ReferenceCurves, ClearingTheMeasurementLeavesNoCurve)
{
    vt::View view;
    vt::Spectrum ours;
    ours.showLongTerm (view, 200, longTerm (48000.0, 13, [] (double) { return 1e-6; }));
    vt::ReferenceCurves curves;
    // The result tells whether the measurement changed: true for a new one and for clearing it,
    // false for clearing again when there is none.
    EXPECT_TRUE (curves.setMeasurement (measurement (longTerm (48000.0, 13, [] (double) { return 1e-6; }), -20.0)));
    curves.update (view, 200, ours.curves[0].levels, -20.0, true);
    ASSERT_FALSE (curves.levels().empty());

    EXPECT_TRUE (curves.setMeasurement (nullptr));
    // No update runs after the clearing, so setMeasurement itself must empty the curves.
    EXPECT_FALSE (curves.shown());
    EXPECT_TRUE (curves.levels().empty());
    EXPECT_TRUE (curves.difference().empty());
    EXPECT_FALSE (curves.setMeasurement (nullptr));
}

TEST (LiveAverage, IsTheMeanPowerOfTheRefreshesSinceTheRestartWithTheCurvesTilt)
{
    // A curve as the spectrum holds it: powers without the tilt, levels with it.
    const auto add = [] (vt::LiveAverage& average, std::vector<float> powers, std::vector<float> tiltDb, std::int64_t key,
                         bool publish = true)
    {
        std::vector<float> levels (powers.size());
        // The floor keeps log10 away from zero and negative powers.
        for (size_t i = 0; i < powers.size(); ++i)
            levels[i] = 10.0f * std::log10 (std::max (powers[i], vt::Spectrum::floorPower)) + tiltDb[i];
        average.add (levels, powers, key, publish);
    };

    vt::LiveAverage average;
    add (average, { 0.1f, 0.01f }, { 0.0f, 4.5f }, 1);
    // An unpublished refresh still counts towards the mean, though the levels keep their last
    // published values.
    add (average, { 0.01f, 0.01f }, { 0.0f, 4.5f }, 1, false);
    EXPECT_NEAR (average.levels()[0], -10.0f, 1e-4) << "not yet published";
    add (average, { 0.01f, 0.01f }, { 0.0f, 4.5f }, 1);
    // Powers are averaged, not decibels: 0.12 / 3 = 0.04 is -13.98 dB, whereas the mean of -10,
    // -20 and -20 would be -16.67.
    EXPECT_NEAR (average.levels()[0], 10.0 * std::log10 ((0.1 + 0.01 + 0.01) / 3.0), 1e-4);
    // The tilt is added to the finished mean in dB: -20 + 4.5 = -15.5.
    EXPECT_NEAR (average.levels()[1], -20.0f + 4.5f, 1e-4);

    // New curves (another key) or another point count start over, as does a restart.
    add (average, { 0.001f, 0.001f }, { 0.0f, 0.0f }, 2, false);
    EXPECT_NEAR (average.levels()[0], -30.0f, 1e-4) << "a start publishes at once";
    add (average, { 0.001f, 0.001f, 0.001f }, { 0.0f, 0.0f, 0.0f }, 2);
    // The key is still 2, so it is the third point that starts the count again; otherwise this
    // would be the second refresh.
    EXPECT_EQ (average.refreshes(), 1);
    average.restart();
    // Key and point count match the previous call, so the fresh start comes from restart() alone.
    add (average, { 0.25f, 0.25f, -1.0f }, { 0.0f, 0.0f, 0.0f }, 2);
    EXPECT_NEAR (average.levels()[2], 10.0f * std::log10 (vt::Spectrum::floorPower), 1e-3) << "no value yet is silence";
}

TEST (ComparisonReadout, GivesOurLongTermLevelTheReferencesAndTheDifference)
{
    const juce::String dot (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
    constexpr auto none = std::numeric_limits<float>::quiet_NaN();

    EXPECT_EQ (vt::readouts::comparisonText (-20.14f, -22.0f, 1.86f, 90.0f),
               dot + "long-term -20.1 dB" + dot + "ref -22.0 dB" + dot + "diff +1.9 dB");
    // NaN drops its part of the text together with the separator. -0.04 rounds to zero and must
    // show neither a minus nor a plus.
    EXPECT_EQ (vt::readouts::comparisonText (none, -22.0f, -0.04f, 90.0f), dot + "ref -22.0 dB" + dot + "diff 0.0 dB");
    EXPECT_EQ (vt::readouts::comparisonText (none, -22.0f, none, 90.0f), dot + "ref -22.0 dB");
    EXPECT_EQ (vt::graph::differenceReadout (-3.24f), "-3.2 dB");
}

TEST (DifferenceStrip, MapsItsScaleIntoTheStrip)
{
    for (const auto height : { 300.0f, 440.0f, 1100.0f })
    {
        const auto strip = vt::graph::differenceStrip (height);
        EXPECT_GE (strip.bottom - strip.top, 24.0f) << height;
        EXPECT_LE (strip.bottom, height - 18.0f) << height << ": the frequency labels stay clear";
        EXPECT_LT (strip.spectrumHeight, height);

        // y grows downwards, so positive differences, where ours is louder, lie above the middle
        // and have the smaller y.
        const auto mid = 0.5f * (strip.top + strip.bottom);
        EXPECT_FLOAT_EQ (vt::graph::yForDifference (0.0f, strip.top, strip.bottom, 12.0f), mid);
        EXPECT_LT (vt::graph::yForDifference (6.0f, strip.top, strip.bottom, 12.0f), mid);
        EXPECT_NEAR (vt::graph::yForDifference (12.0f, strip.top, strip.bottom, 12.0f) - mid,
                     mid - vt::graph::yForDifference (-12.0f, strip.top, strip.bottom, 12.0f), 1e-4);
        // 40 dB is beyond the 12 dB scale and is held one pixel inside the strip's top edge.
        EXPECT_FLOAT_EQ (vt::graph::yForDifference (40.0f, strip.top, strip.bottom, 12.0f), strip.top + 1.0f);
    }
}

} // namespace
