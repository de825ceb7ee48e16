#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace vt::test
{

/** True when the parameter holds a value a user could have chosen: a finite normalised value
    in [0, 1] that, for a stepped parameter, sits on one of its steps. Works for our own
    parameters and for the ones a host sees through a plug-in wrapper. [message thread] */
inline bool isLegal (const juce::AudioProcessorParameter& parameter)
{
    const auto value = parameter.getValue();

    if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
        return false;

    const auto steps = parameter.getNumSteps();

    if (steps <= 1 || steps == juce::AudioProcessor::getDefaultNumParameterSteps())
        return true;

    const auto position = value * (float) (steps - 1);
    return std::abs (position - std::round (position)) < 1.0e-3f;
}

} // namespace vt::test
