#include "editor/Editor.h"

#include <cmath>

namespace vt
{

juce::String noteName (double hz)
{
    static const char* const names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    if (! (hz > 0.0) || ! std::isfinite (hz))
        return {};

    // MIDI note numbers: A4 = 440 Hz is 69, one step per semitone.
    const auto q = 12.0 * std::log2 (hz / 440.0) + 69.0;
    const auto nearest = std::round (q);
    const auto note = static_cast<int> (nearest);
    const auto cents = static_cast<int> (std::round ((q - nearest) * 100.0));

    auto text = juce::String (names[((note % 12) + 12) % 12]) + juce::String (note / 12 - 1);

    if (cents > 0)
        text << " +" << cents << " ct";
    else if (cents < 0)
        text << " " << cents << " ct";

    return text;
}

} // namespace vt
