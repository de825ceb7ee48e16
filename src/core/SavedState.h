#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace vt
{

/** The XML inside data saved by getStateInformation (JUCE's binary wrapping of XML), or nullptr
    when the data is not such a state. Text that is not valid UTF-8 (JUCE's XML parser can step
    past the end of it) or that nests deeper than a state ever does (the parser slows down
    steeply with depth) is refused. [the thread that restores the state] */
std::unique_ptr<juce::XmlElement> xmlFromSavedState (const void* data, int sizeInBytes);

/** Turns a restored "Vantrel" tree into one that replaceState can take safely: one "PARAM"
    child per parameter, each value legal. A parameter takes the first of its entries whose
    value is a finite number, clamped to the parameter's range and snapped to a legal step;
    a parameter with no such entry keeps its current value. Unknown entries are dropped.
    [the thread that restores the state] */
juce::ValueTree sanitisedState (const juce::AudioProcessorValueTreeState& apvts,
                                const juce::ValueTree& restored);

/** A saved choice index: a whole number in 0..count-1 written in plain digits (no locale can
    change those), or nothing for any other value. [the thread that restores the state] */
std::optional<int> savedIndex (const juce::var& value, int count);

} // namespace vt
