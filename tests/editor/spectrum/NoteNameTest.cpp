#include "editor/Editor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    /** The frequency of MIDI note n detuned by the given cents, from the equal-tempered formula. */
    double tuned (int midiNote, double cents = 0.0)
    {
        return 440.0 * std::pow (2.0, (midiNote - 69 + cents / 100.0) / 12.0);
    }

    struct NoteCase
    {
        double hz;
        const char* expected;
    };
}

TEST (NoteName, NamesTheNearestNoteWithOctaveAndCents)
{
    const NoteCase cases[] {
        { 1000.0, "B5 +21 ct" },
        { 20.0, "D#0 +49 ct" },
        { 430.0, "A4 -40 ct" },
        { 440.0, "A4" },
        { tuned (60), "C4" },            // middle C
        { tuned (21), "A0" },            // lowest piano key
        { tuned (108), "C8" },           // highest piano key
        { tuned (0), "C-1" },            // MIDI note 0: octave below zero
        { tuned (70), "A#4" },
        { tuned (59), "B3" },            // octave changes between B and C
        { tuned (69, 25.0), "A4 +25 ct" },
        { tuned (69, -25.0), "A4 -25 ct" },
        { tuned (69, 49.0), "A4 +49 ct" },
        { tuned (70, -49.0), "A#4 -49 ct" },
        { tuned (64, 0.4), "E4" },       // rounds to zero cents: no suffix
        { tuned (64, 0.6), "E4 +1 ct" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (vt::noteName (c.hz), juce::String (c.expected)) << c.hz << " Hz";
}

TEST (NoteName, IsEmptyWithoutAPositiveFrequency)
{
    for (auto hz : { 0.0, -440.0, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity() })
        EXPECT_TRUE (vt::noteName (hz).isEmpty()) << hz;
}
