// What the Stereo and Spectrogram views keep of a file: correlation, mono loss and balance of
// signals whose values have closed forms, tone steps found at their time, frequency and level,
// the vectorscope's density of in-phase and opposite channels, and columns that stay within
// their bound while the file grows, measured through the file engine from a WAV.

#include "files/Decoder.h"
#include "files/SpectrumMeter.h"
#include "files/ViewsMeter.h"
#include "support/AnalyseCommand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace
{

using namespace vt;
using namespace vt::test;
using files::FileViews;

constexpr double pi = 3.14159265358979323846;

/** Feeds the channels through a spectrum meter and a views meter as the file meter does, in
    blocks of block samples. */
FileViews measure (const std::vector<float>& left, const std::vector<float>& right, double rate, int block = 1000)
{
    files::ViewsMeter views (rate);
    files::SpectrumMeter spectrum (rate, &views);

    for (size_t done = 0; done < left.size();)
    {
        const auto n = (int) std::min<size_t> ((size_t) block, left.size() - done);
        views.process (left.data() + done, right.data() + done, n);
        spectrum.process (left.data() + done, right.data() + done, n);
        done += (size_t) n;
    }

    return views.result();
}

std::vector<float> sine (size_t count, double hz, double rate, double amplitude, double phase = 0.0)
{
    std::vector<float> s (count);
    for (size_t i = 0; i < count; ++i)
        s[i] = (float) (amplitude * std::sin (2.0 * pi * hz * (double) i / rate + phase));
    return s;
}

TEST (FileViews, CorrelationAndMonoLossOfPhaseShiftedSinesAreTheirClosedForms)
{
    // L = sin, R = sin shifted by phi: correlation cos phi; the fold-down's power over the
    // stereo power (1 + cos phi) / 2, the same after K-weighting since both have one frequency.
    struct Case { double degrees; };
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto c : { Case { 0.0 }, Case { 60.0 }, Case { 90.0 }, Case { 135.0 }, Case { 180.0 } })
        {
            const auto phi = c.degrees * pi / 180.0;
            const auto count = (size_t) (rate * 4.0);
            // 32 whole periods in each column.
            const auto hz = rate * 32.0 / FileViews::baseColumnSamples;
            const auto views = measure (sine (count, hz, rate, 0.5), sine (count, hz, rate, 0.5, phi), rate);
            const auto foldedPower = (1.0 + std::cos (phi)) / 2.0;

            ASSERT_GT (views.columns, 0);
            // The K-weighting's filters settle within the first columns.
            for (int column = 2; column < views.columns - 1; ++column)
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, " << c.degrees << " degrees, column " << column);
                EXPECT_NEAR (views.correlation[(size_t) column], std::cos (phi), 1e-4);
                if (c.degrees == 180.0)
                    EXPECT_EQ (views.monoLoss[(size_t) column], -60.0f);   // nothing left: the floor
                else
                    EXPECT_NEAR (std::pow (10.0, views.monoLoss[(size_t) column] / 10.0), foldedPower, 1e-3);
            }
        }
}

TEST (FileViews, BalanceIsTheLevelOfLeftOverRightAndSilenceHasNoReadings)
{
    const auto rate = 48000.0;
    const auto count = (size_t) (rate * 3.0);
    const auto noise = [&] (unsigned seed)
    {
        std::vector<float> s (count);
        unsigned x = seed;
        for (auto& v : s)
        {
            x = x * 1664525u + 1013904223u;
            v = (float) ((double) (x >> 8) / (double) (1u << 24) - 0.5) * 0.5f;
        }
        return s;
    };

    for (const auto gainDb : { -6.0, 0.0, 3.0, 12.0 })
    {
        auto right = noise (7);
        auto left = right;
        for (auto& v : left)
            v *= (float) std::pow (10.0, gainDb / 20.0);

        const auto views = measure (left, right, rate);
        EXPECT_NEAR (views.balance, gainDb, 0.01) << gainDb;
        // The same signal at two gains g and 1 folds to ((1 + g) / 2)^2 * 2 of 1 + g^2.
        const auto g = std::pow (10.0, gainDb / 20.0);
        EXPECT_NEAR (views.wholeMonoLoss, 10.0 * std::log10 ((1.0 + g) * (1.0 + g) / 2.0 / (1.0 + g * g)), 0.01) << gainDb;
    }

    const std::vector<float> silence (count, 0.0f);
    const auto quiet = measure (silence, silence, rate);
    EXPECT_TRUE (std::isnan (quiet.balance));
    for (int column = 0; column < quiet.columns; ++column)
    {
        EXPECT_TRUE (std::isnan (quiet.correlation[(size_t) column]));
        EXPECT_TRUE (std::isnan (quiet.monoLoss[(size_t) column]));
    }
    EXPECT_EQ (std::accumulate (quiet.scope.begin(), quiet.scope.end(), std::uint64_t { 0 }), 0u);
}

TEST (FileViews, SpectrogramShowsEachToneOfAStepAtItsTimeRowAndLevel)
{
    // Two on-bin tones of amplitude 0.5 on both channels, each in a row narrower than a bin:
    // the row reads the bin's power, 0.25 (-6.02 dB).
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto binHz = rate / (1 << FileViews::spectrogramOrder);
        const double tones[] { 17 * binHz, 34 * binHz };
        const auto half = (size_t) (rate * 3.0);
        auto signal = sine (half, tones[0], rate, 0.5);
        const auto after = sine (half, tones[1], rate, 0.5);
        signal.insert (signal.end(), after.begin(), after.end());

        const auto views = measure (signal, signal, rate);
        const auto stepColumn = (double) half / (double) views.columnSamples;
        const auto frameColumns = (double) (1 << FileViews::spectrogramOrder) / (double) views.columnSamples;

        for (int column = 0; column < views.columns; ++column)
        {
            // Columns whose frames straddle the step, or that hold no whole frame, are left out.
            const auto first = column + 1 < stepColumn - frameColumns;
            const auto second = column > stepColumn && column + 1 < views.columns - frameColumns;
            if (! first && ! second)
                continue;

            const auto tone = tones[first ? 0 : 1];
            const auto* rows = views.spectrogram.data() + (size_t) column * FileViews::spectrogramRows;
            const auto loudest = (int) (std::max_element (rows, rows + FileViews::spectrogramRows) - rows);
            SCOPED_TRACE (testing::Message() << rate << " Hz, column " << column << " at " << views.secondsAt (column) << " s");

            EXPECT_LE (FileViews::rowLowHz (loudest), tone);
            EXPECT_GT (FileViews::rowLowHz (loudest + 1), tone);
            EXPECT_NEAR (10.0 * std::log10 (rows[loudest]), 20.0 * std::log10 (0.5), 0.05);
        }

        // Half the rate is within the rows at 44.1 and 48 kHz: the rows above it read nothing.
        const auto* last = views.spectrogram.data();
        for (int row = 0; row < FileViews::spectrogramRows; ++row)
            if (FileViews::rowCentreHz (row) >= rate * 0.5)
                EXPECT_EQ (last[row], 0.0f) << row;
    }
}

TEST (FileViews, ScopeCountsInPhaseChannelsOnTheUprightAndOppositeOnesAcross)
{
    constexpr auto size = FileViews::scopeSize;
    const auto rate = 48000.0;
    const auto count = (size_t) rate;
    const auto left = sine (count, 997.0, rate, 0.8);
    auto opposite = left;
    for (auto& v : opposite)
        v = -v;

    const auto nonSilent = (std::uint64_t) std::count_if (left.begin(), left.end(), [] (float v) { return v != 0.0f; });

    // L = R: (R - L) / 2 is 0, every pair on the centre column; L = -R: (L + R) / 2 is 0, on the centre row.
    const auto inPhase = measure (left, left, rate);
    const auto across = measure (left, opposite, rate);
    std::uint64_t centreColumn = 0, centreRow = 0, total = 0, acrossTotal = 0;

    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const auto i = (size_t) (y * size + x);
            total += inPhase.scope[i];
            acrossTotal += across.scope[i];
            centreColumn += x == size / 2 ? inPhase.scope[i] : 0;
            centreRow += y == size / 2 ? across.scope[i] : 0;
        }

    EXPECT_EQ (total, nonSilent);
    EXPECT_EQ (acrossTotal, nonSilent);
    EXPECT_EQ (centreColumn, total);
    EXPECT_EQ (centreRow, acrossTotal);

    // Up the column, the density of a sine's values: most near its peaks (rows 0.8 of the way out).
    const auto peakRow = (int) (size / 2 - 0.8 * size / 2);
    EXPECT_GT (inPhase.scope[(size_t) (peakRow * size + size / 2)], inPhase.scope[(size_t) ((size / 2 - 2) * size + size / 2)]);
}

TEST (FileViews, ColumnsStayWithinTheirBoundAndKeepTheirTimesAsTheFileGrows)
{
    // A 1 kHz tone, correlation +1 for the first 30 %, -1 after: whatever the length, the column
    // holding the change is at 30 % of the file, and every column stays exact around it.
    const auto rate = 8000.0;
    for (const auto seconds : { 10.0, 600.0, 2400.0 })
    {
        const auto count = (size_t) (rate * seconds);
        const auto left = sine (count, 1000.0, rate, 0.5);
        auto right = left;
        const auto change = (size_t) (0.3 * (double) count);
        for (size_t i = change; i < count; ++i)
            right[i] = -right[i];

        const auto views = measure (left, right, rate, 4096);
        SCOPED_TRACE (testing::Message() << seconds << " s");

        EXPECT_LE (views.columns, FileViews::maxColumns);
        if (views.columnSamples > FileViews::baseColumnSamples)
            EXPECT_GE (views.columns, FileViews::maxColumns / 2);   // merged only when full
        else
            EXPECT_EQ (views.columns, (int) ((count + FileViews::baseColumnSamples - 1) / FileViews::baseColumnSamples));
        EXPECT_GE ((double) views.columns * (double) views.columnSamples, (double) count);
        EXPECT_EQ (views.correlation.size(), (size_t) views.columns);
        EXPECT_EQ (views.spectrogram.size(), (size_t) views.columns * FileViews::spectrogramRows);
        EXPECT_EQ (views.scope.size(), (size_t) FileViews::scopeSize * FileViews::scopeSize);

        const auto changeColumn = (int) (change / (size_t) views.columnSamples);
        EXPECT_NEAR (views.secondsAt (changeColumn), 0.3 * seconds, views.secondsAt (1));
        for (int column = 0; column < views.columns; ++column)
            if (column != changeColumn)
                EXPECT_NEAR (views.correlation[(size_t) column], column < changeColumn ? 1.0 : -1.0, 1e-3) << column;

        // The spectrogram's columns, merged as often as the strip's, hold the tone throughout
        // (but for the click of the change and the last, partly filled, columns).
        for (int column = 0; column + 2 < views.columns; ++column)
        {
            if (std::abs (column - changeColumn) <= 1)
                continue;

            const auto* rows = views.spectrogram.data() + (size_t) column * FileViews::spectrogramRows;
            const auto loudest = (int) (std::max_element (rows, rows + FileViews::spectrogramRows) - rows);
            EXPECT_LE (FileViews::rowLowHz (loudest), 1000.0) << column;
            EXPECT_GT (FileViews::rowLowHz (loudest + 1), 1000.0) << column;
        }
    }
}

TEST (FileViews, TheFileEngineKeepsThemForAStereoWavOnlyWhenAsked)
{
    const auto rate = 44100;
    const auto count = (size_t) rate * 2;
    const auto left = sine (count, 500.0, rate, 0.5);
    const auto right = sine (count, 500.0, rate, 0.25, pi / 2.0);
    const auto path = scratchFile ("file-views.wav");
    writeWav (path, { left, right }, rate);

    files::AnalysisOptions options;
    EXPECT_EQ (files::analyseFile (path, options).views.columns, 0);

    options.keepViews = true;
    const auto report = files::analyseFile (path, options);
    ASSERT_TRUE (report.error.empty()) << report.error;
    EXPECT_TRUE (report.spectrum.forOrder (13) == nullptr);   // the spectrum only when asked for
    ASSERT_GT (report.views.columns, 10);
    EXPECT_NEAR (report.views.correlation[5], 0.0, 1e-2);
    EXPECT_NEAR (report.views.balance, 20.0 * std::log10 (2.0), 0.05);
    EXPECT_DOUBLE_EQ (report.views.sampleRate, rate);
}

// The stereo half runs on the loudness meter's thread when it has one, the spectrogram half
// on the decoder's: the file's views are the same either way (the counts and the spectrogram to
// the bit; the sums of the columns may be cut into other runs).
// A one-channel file is both channels: correlation +1, no mono loss, a balance of 0.
TEST (FileViews, AreTheSameWithTheLoudnessThreadAndWithoutAndReadAMonoFileAsBothChannels)
{
    const auto rate = 48000;
    const auto count = (size_t) rate * 5;
    auto left = sine (count, 440.0, rate, 0.5);
    const auto right = sine (count, 2000.0, rate, 0.3, 1.0);
    for (size_t i = 0; i < count; ++i)
        left[i] += 0.2f * right[i];

    const auto path = scratchFile ("file-views-threads.wav");
    writeWav (path, { left, right }, rate);

    files::AnalysisOptions options;
    options.keepViews = true;
    const auto alone = files::analyseFile (path, options);
    options.loudnessThread = true;
    const auto threaded = files::analyseFile (path, options);
    ASSERT_TRUE (alone.error.empty() && threaded.error.empty()) << alone.error << threaded.error;

    const auto& a = alone.views;
    const auto& b = threaded.views;
    EXPECT_EQ (a.columns, b.columns);
    EXPECT_EQ (a.columnSamples, b.columnSamples);
    EXPECT_EQ (a.scope, b.scope);
    EXPECT_EQ (a.spectrogram, b.spectrogram);
    ASSERT_EQ (a.correlation.size(), b.correlation.size());
    for (size_t c = 0; c < a.correlation.size(); ++c)
    {
        EXPECT_NEAR (a.correlation[c], b.correlation[c], 1e-6) << c;
        EXPECT_NEAR (a.monoLoss[c], b.monoLoss[c], 1e-5) << c;
    }
    EXPECT_NEAR (a.balance, b.balance, 1e-5);

    const auto monoPath = scratchFile ("file-views-mono.wav");
    writeWav (monoPath, { left }, rate);
    const auto mono = files::analyseFile (monoPath, options).views;
    ASSERT_GT (mono.columns, 2);
    EXPECT_FLOAT_EQ (mono.correlation[1], 1.0f);
    EXPECT_FLOAT_EQ (mono.monoLoss[1], 0.0f);
    EXPECT_FLOAT_EQ (mono.balance, 0.0f);
}

} // namespace
