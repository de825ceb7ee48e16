/*
 * Checks the comparison arithmetic, its text form and the layout rectangles as plain function
 * calls, with no processor, view or image built. The figures are filled by position and the
 * resulting lines read by index, so the order integrated, LRA, max short-term, true peak, PLR ties
 * inputs, captions and expected values together.
 */
#include "editor/loudness/LoudnessMaths.h"
#include "editor/loudness/LoudnessView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The Loudness view's comparison with a reference: the differences (ours minus the reference),
// the match gain, and where the reference's figures go.

namespace
{

using vt::loudnessplot::ComparedFigures;

TEST (LoudnessComparison, DifferencesAreOursMinusTheReferenceAndTheMatchGainBringsOursToIt)
{
    // Each PLR agrees with its own set: -0.8 - (-14.0) = 13.2 here, -1.3 - (-20.0) = 18.7 below.
    const ComparedFigures ours { -14.0, 6.5, -10.25, -0.8, 13.2 };
    const ComparedFigures reference { -20.0, 4.0, -16.5, -1.3, 18.7 };
    const auto lines = vt::loudnessplot::compareFigures (ours, reference);

    const double expected[] { 6.0, 2.5, 6.25, 0.5, -5.5 };
    const char* captions[] { "Integrated", "LRA", "Max short-term", "True peak", "PLR" };

    for (size_t i = 0; i < lines.size(); ++i)
    {
        EXPECT_STREQ (lines[i].caption, captions[i]);
        // Stops the test here, since the next line dereferences the optional.
        ASSERT_TRUE (lines[i].difference.has_value()) << captions[i];
        EXPECT_NEAR (*lines[i].difference, expected[i], 1e-12) << captions[i];
    }

    // The gain is the integrated difference negated: -20 - (-14) = -6 dB, and swapping the
    // arguments flips the sign.
    EXPECT_NEAR (*vt::loudnessplot::matchGainDb (ours, reference), -6.0, 1e-12);
    EXPECT_NEAR (*vt::loudnessplot::matchGainDb (reference, ours), 6.0, 1e-12);
}

TEST (LoudnessComparison, AFigureMissingOnEitherSideGivesNoDifference)
{
    // Three kinds of gap: no value in ours, none in the reference, and minus infinity, which plain
    // subtraction would carry into the result.
    const ComparedFigures ours { std::nullopt, 6.5, -std::numeric_limits<double>::infinity(), -0.8, 13.2 };
    const ComparedFigures reference { -20.0, std::nullopt, -16.5, -1.3, 18.7 };
    const auto lines = vt::loudnessplot::compareFigures (ours, reference);

    EXPECT_FALSE (lines[0].difference.has_value());
    EXPECT_FALSE (lines[1].difference.has_value());
    EXPECT_FALSE (lines[2].difference.has_value()) << "silence has no loudness to compare";
    EXPECT_TRUE (lines[3].difference.has_value());
    EXPECT_FALSE (vt::loudnessplot::matchGainDb (ours, reference).has_value());

    EXPECT_EQ (vt::loudnessplot::signedText (std::nullopt), "--");
    EXPECT_EQ (vt::loudnessplot::signedText (2.25), "+2.3");   // rounded half away from zero
    // A value that rounds to zero carries no sign, neither "-0.0" nor "+0.0".
    EXPECT_EQ (vt::loudnessplot::signedText (-0.04), "0.0");
    EXPECT_EQ (vt::loudnessplot::signedText (-6.0), "-6.0");
}

TEST (LoudnessComparison, TheReferencesFiguresGoLeftOfOursWhichStayWhereTheyWere)
{
    using Layout = vt::LoudnessView::Layout;

    for (const auto width : { 530, 760, 1400 })
    {
        const juce::Rectangle<int> bounds (0, 0, width, 400);
        const auto plain = Layout::forBounds (bounds);
        const auto with = Layout::forBounds (bounds, true);

        EXPECT_TRUE (plain.reference.isEmpty());
        EXPECT_EQ (with.readouts, plain.readouts) << width;
        // Columns may touch but not overlap, because getRight() is the first x past a rectangle.
        EXPECT_LE (with.reference.getRight(), with.readouts.getX()) << width;
        EXPECT_LE (with.plot.getRight(), with.reference.getX()) << width;
        EXPECT_GE (with.reference.getWidth(), Layout::narrowReferenceWidth) << width;
        EXPECT_LE (with.reference.getWidth(), Layout::referenceWidth) << width;

        // In narrower views the plot may drop below minPlotWidth, but only to what remains beside
        // the read-outs and the narrowest reference column.
        if (width >= 1400)
            EXPECT_EQ (with.reference.getWidth(), Layout::referenceWidth);
        else
            EXPECT_GE (with.plot.getWidth(), std::min (Layout::minPlotWidth, width - Layout::readoutsWidth - 18 - Layout::narrowReferenceWidth)) << width;
    }
}

} // namespace
