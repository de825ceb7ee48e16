/*
 * Writes known linear powers into an otherwise silent long-term spectrum, passes it to
 * Spectrum::showLongTerm and checks the curves that come out. The data is indexed by order less
 * minOrder, then by signal, then by bin; the result is read per display point as levels and peaks
 * in dB and averages as linear power. The helpers convert between points and frequencies, so that
 * a test can tell which point a bin lands on. Several tests call showLongTerm repeatedly on one
 * Spectrum, so nothing from an earlier call may linger.
 */
#include "analysis/Spectrum.h"
#include "support/SpectrumViews.h"
#include "support/AllocationCounter.h"
#include "support/LongTermSpectra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    using LongTerm = vt::files::LongTermSpectrum;

    constexpr int points = 200;

    using vt::test::flatView;

    // Frequency of display point k of n, log-spaced between the view's limits.
    double pointHz (const vt::View& view, double k, int n)
    {
        // k = 0 gives minHz and k = n - 1 gives maxHz, so n must be at least 2.
        return view.minHz * std::pow ((double) view.maxHz / view.minHz, k / (n - 1));
    }

    // The display point whose band holds a frequency: the nearest on the log axis.
    size_t pointAt (const vt::View& view, double hz, int n)
    {
        // The inverse of pointHz, rounded. From 20 to 20000 Hz with 200 points, 1000 Hz gives 199
        // * ln 50 / ln 1000 = 112.7, so point 113. A frequency well below minHz would go negative
        // and wrap in the cast.
        return (size_t) std::lround ((n - 1) * std::log (hz / view.minHz) / std::log ((double) view.maxHz / view.minHz));
    }

    double dB (double power) { return 10.0 * std::log10 (power); }
}

//==============================================================================
TEST (SpectrumLongTerm, OneBinReadsItsPowerAtItsPointWithTheTilt)
{
    for (const auto rate : { 44100.0, 96000.0 })
    {
        for (const auto order : { 11, 15 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, order " << order);

            // Near 3 kHz, where 200 points are wider than a bin at every order and rate.
            const auto bin = vt::test::binNearest (3000.0, order, rate);
            // The bin's exact frequency, not 3000 Hz: at 44100 Hz and order 11, bin 139 lies at
            // about 2993 Hz.
            const auto hz = (double) bin * rate / (1 << order);
            auto longTerm = vt::test::silentLongTerm (rate, { order });
            // Mean and highest differ, 0 dB against 6.02 dB, so a curve that took its peaks from
            // the mean would fail.
            longTerm.orders[(size_t) (order - LongTerm::minOrder)].mean[LongTerm::stereoMean][bin] = 1.0f;
            longTerm.orders[(size_t) (order - LongTerm::minOrder)].highest[LongTerm::stereoMean][bin] = 4.0f;

            auto view = flatView (vt::Mode::stereo, order);
            vt::Spectrum s;
            s.showLongTerm (view, points, longTerm);

            ASSERT_EQ (s.curveCount, 1);
            ASSERT_EQ (s.order, order);
            EXPECT_GT (s.filled, 0) << "the graph would wait for audio";

            const auto& curve = s.curves[0];
            const auto k = pointAt (view, hz, points);
            ASSERT_EQ (curve.levels.size(), (size_t) points);
            EXPECT_NEAR (curve.levels[k], 0.0, 1e-4);
            EXPECT_NEAR (curve.averages[k], 1.0, 1e-6);
            EXPECT_NEAR (curve.peaks[k], dB (4.0), 1e-4);

            // The points next to k are exempt, since their bands may touch the same bin. Writing i
            // + 1 < k avoids the unsigned wrap of k - 1 at k = 0.
            for (size_t i = 0; i < curve.levels.size(); ++i)
                if (i + 1 < k || i > k + 1)
                    ASSERT_EQ (curve.levels[i], vt::Spectrum::floorDb) << "point " << i;

            // The tilt pivots at 1 kHz: slope dB for every octave from there to the point's centre.
            view.slope = 4.5f;
            s.showLongTerm (view, points, longTerm);
            // The tilt is taken at the point's centre, not at hz: half a point is about 0.025
            // octave, or 0.11 dB at this slope, far outside the tolerance. Near 3 kHz the tilt is
            // about 7.1 dB.
            const auto tilt = 4.5 * std::log2 (pointHz (view, (double) k, points) / 1000.0);
            EXPECT_NEAR (s.curves[0].levels[k], tilt, 1e-3);
            EXPECT_NEAR (s.curves[0].peaks[k], dB (4.0) + tilt, 1e-3);
        }
    }
}

TEST (SpectrumLongTerm, EachModeShowsItsSignals)
{
    // Signal j is flat at -10 j dB, its highest 10 dB above that, so every level names its array.
    auto longTerm = vt::test::silentLongTerm (48000.0, { 13 });
    auto& data = longTerm.orders[13 - LongTerm::minOrder];

    for (size_t j = 0; j < LongTerm::signalCount; ++j)
    {
        // For j = 2 the mean is 0.01, or -20 dB, and the highest 0.1, or -10 dB. Assigning at the
        // existing size keeps the bin count.
        data.mean[j].assign (data.mean[j].size(), (float) std::pow (10.0, -(double) j));
        data.highest[j].assign (data.highest[j].size(), (float) std::pow (10.0, 1.0 - (double) j));
    }

    struct Case
    {
        vt::Mode mode;
        // In curve order: signals[j] is what curve j must show.
        std::vector<LongTerm::Signal> signals;
    };

    const Case cases[] { { vt::Mode::stereo, { LongTerm::stereoMean } },
                         { vt::Mode::midSide, { LongTerm::mid, LongTerm::side } },
                         { vt::Mode::leftRight, { LongTerm::left, LongTerm::right } } };

    vt::Spectrum s;

    for (const auto& c : cases)
    {
        // On flat data the strongest bin and the mean of a band are equal, so both widths must
        // give the same levels.
        for (const auto smoothing : { 0.0f, 1.0f / 3.0f })
        {
            auto view = flatView (c.mode, 13);
            view.smoothing = smoothing;
            s.showLongTerm (view, points, longTerm);

            ASSERT_EQ (s.curveCount, (int) c.signals.size());
            const auto k = pointAt (view, 1000.0, points);

            for (size_t j = 0; j < c.signals.size(); ++j)
            {
                SCOPED_TRACE (testing::Message() << "mode " << (int) c.mode << ", curve " << j << ", smoothing " << smoothing);
                EXPECT_NEAR (s.curves[j].levels[k], -10.0 * (int) c.signals[j], 1e-3);
                EXPECT_NEAR (s.curves[j].peaks[k], 10.0 - 10.0 * (int) c.signals[j], 1e-3);
            }
        }
    }
}

TEST (SpectrumLongTerm, PointsAboveTheFilesNyquistAreAbsent)
{
    for (const auto rate : { 22050.0, 32000.0 })
    {
        for (const auto order : { 12, 14 })
        {
            for (const auto smoothing : { 0.0f, 1.0f / 3.0f })
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, order " << order << ", smoothing " << smoothing);

                // A flat power density: every bin at 1, so every band below Nyquist reads 0 dB.
                auto longTerm = vt::test::silentLongTerm (rate, { order });
                auto& data = longTerm.orders[(size_t) (order - LongTerm::minOrder)];
                data.mean[LongTerm::stereoMean].assign (data.mean[LongTerm::stereoMean].size(), 1.0f);
                data.highest[LongTerm::stereoMean].assign (data.highest[LongTerm::stereoMean].size(), 1.0f);

                auto view = flatView (vt::Mode::stereo, order);
                view.smoothing = smoothing;
                ASSERT_EQ (view.maxHz, 20000.0f);   // the axis goes on past the file's Nyquist
                vt::Spectrum s;
                s.showLongTerm (view, points, longTerm);

                const auto nyquist = rate / 2.0;
                // The factor from a point's centre to its band's edge: half a point or half the
                // smoothing width, whichever is larger. For 1/3 octave it is 2^(1/6) = 1.122, so
                // with Nyquist at 11025 Hz, points above about 12388 Hz must be absent and those
                // below about 9812 Hz must read 0 dB. Bands that straddle Nyquist are left
                // unchecked.
                const auto reach = std::max (std::pow ((double) view.maxHz / view.minHz, 0.5 / (points - 1)),
                                             std::pow (2.0, smoothing / 2.0));
                int above = 0, below = 0;

                for (int k = 0; k < points; ++k)
                {
                    const auto centre = pointHz (view, k, points);

                    if (centre / reach > nyquist * 1.001)
                    {
                        ++above;
                        ASSERT_EQ (s.curves[0].levels[(size_t) k], vt::Spectrum::floorDb) << "point " << k;
                        ASSERT_EQ (s.curves[0].peaks[(size_t) k], vt::Spectrum::floorDb) << "point " << k;
                    }
                    else if (centre * reach < nyquist * 0.999)
                    {
                        ++below;
                        ASSERT_NEAR (s.curves[0].levels[(size_t) k], 0.0, 1e-4) << "point " << k;
                    }
                }

                // Keeps the loop from passing without checking anything. The tightest case, 32 kHz
                // with smoothing, has about four points above.
                EXPECT_GT (above, 2);
                EXPECT_GT (below, 100);
            }
        }
    }
}

TEST (SpectrumLongTerm, TheResolutionsOrderOrElseTheLargestTheFileHas)
{
    // A file long enough for 2^11 and 2^13 points, but not for 2^15.
    const auto longTerm = vt::test::silentLongTerm (48000.0, { 11, 13 });

    struct Case
    {
        int asked, shown;
    };

    // Order 12 is missing and falls to 13, the largest present, although 11 is just as near.
    for (const auto c : { Case { 11, 11 }, Case { 13, 13 }, Case { 12, 13 }, Case { 15, 13 } })
    {
        vt::Spectrum s;
        s.showLongTerm (flatView (vt::Mode::leftRight, c.asked), points, longTerm);
        EXPECT_EQ (s.order, c.shown) << "asked for order " << c.asked;
        EXPECT_EQ (s.curveCount, 2);
    }

    // Shorter than one frame of any order: no curve at all, rather than a line at the floor.
    vt::Spectrum s;
    // Fills the curves first, so that the empty file in the next call has something to clear.
    s.showLongTerm (flatView (vt::Mode::stereo, 13), points, longTerm);
    s.showLongTerm (flatView (vt::Mode::stereo, 13), points, vt::test::silentLongTerm (48000.0, {}));
    EXPECT_EQ (s.curveCount, 0);
    EXPECT_TRUE (s.curves[0].levels.empty());
    EXPECT_TRUE (s.curves[0].peaks.empty());
    EXPECT_GT (s.filled, 0) << "nothing to wait for";
}

TEST (SpectrumLongTerm, ShowingAgainAllocatesNothing)
{
    const auto longTerm = vt::test::silentLongTerm (44100.0, { 11, 15 });
    vt::Spectrum s;
    auto view = flatView (vt::Mode::stereo, 15);
    // The first call may allocate; counting starts after it, with order and point count unchanged
    // from then on.
    s.showLongTerm (view, 500, longTerm);

    const vt::test::ScopedAllocationCount allocations;
    s.showLongTerm (view, 500, longTerm);
    // Goes from one curve to two, so the second curve's buffers must already have their size after
    // a stereo call.
    view.mode = vt::Mode::midSide;
    view.smoothing = 1.0f;
    view.slope = 3.0f;
    s.showLongTerm (view, 500, longTerm);

    EXPECT_EQ (allocations.count(), 0u);
}
