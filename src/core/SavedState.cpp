#include "core/SavedState.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace vt
{

namespace
{
    const juce::Identifier paramType { "PARAM" };
    const juce::Identifier idProperty { "id" };
    const juce::Identifier valueProperty { "value" };

    /** The number a saved value holds, if it is all number and finite. */
    std::optional<double> finiteNumber (const juce::var& value)
    {
        if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        {
            const auto d = (double) value;
            return std::isfinite (d) ? std::optional<double> (d) : std::nullopt;
        }

        const auto text = value.toString().trim().toStdString();

        if (text.empty())
            return std::nullopt;

        char* end = nullptr;
        const auto d = std::strtod (text.c_str(), &end);

        if (end != text.c_str() + text.size() || ! std::isfinite (d))
            return std::nullopt;

        return d;
    }

    std::optional<float> legalValue (const juce::RangedAudioParameter& parameter, const juce::var& saved)
    {
        const auto number = finiteNumber (saved);

        if (! number.has_value())
            return std::nullopt;

        const auto& range = parameter.getNormalisableRange();
        const auto clamped = (float) juce::jlimit ((double) range.start, (double) range.end, *number);
        return range.snapToLegalValue (clamped);
    }

    std::optional<float> firstUsableValue (const juce::RangedAudioParameter& parameter, const juce::ValueTree& restored)
    {
        for (const auto& child : restored)
            if (child.hasType (paramType) && child[idProperty].toString() == parameter.paramID)
                if (const auto value = legalValue (parameter, child[valueProperty]))
                    return value;

        return std::nullopt;
    }
}

juce::ValueTree sanitisedState (const juce::AudioProcessorValueTreeState& apvts, const juce::ValueTree& restored)
{
    juce::ValueTree result (apvts.state.getType());

    for (auto* p : apvts.processor.getParameters())
    {
        const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*> (p);

        if (parameter == nullptr)
            continue;

        const auto current = apvts.getRawParameterValue (parameter->paramID)->load();
        const auto value = firstUsableValue (*parameter, restored).value_or (current);

        juce::ValueTree child (paramType);
        child.setProperty (idProperty, parameter->paramID, nullptr);
        child.setProperty (valueProperty, value, nullptr);
        result.appendChild (child, nullptr);
    }

    return result;
}

} // namespace vt
