#include "core/SavedState.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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

        // from_chars reads the '.' that the state was written with whatever the process locale
        // is; strtod stops at it under a comma-decimal LC_NUMERIC, which lost every value. A
        // leading '+' (which strtod took) is skipped, but not one before a '-'.
        const auto* last = text.data() + text.size();
        const auto* first = text.data() + (text[0] == '+' && text.size() > 1 && text[1] != '-' ? 1 : 0);

        double d = 0.0;
        const auto [end, error] = std::from_chars (first, last, d);

        if (error != std::errc() || end != last || ! std::isfinite (d))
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

namespace
{
    // A saved state is a root and a handful of entries, nested two levels deep. JUCE's XML
    // parser recurses once per level and slows down steeply on deep, damaged text (minutes at
    // a thousand levels), so text with more element tags than a state could ever hold is
    // refused before it is parsed. Tags are counted, not levels, and every '<' that can open
    // one counts, inside quotes too: a count of levels has to follow quoting, and damaged
    // attributes, which JUCE's parser reads past, would hide the levels behind them. A state
    // writes '<' in values as "&lt;", so its own tags are all there is to count.
    constexpr int maxElementTags = 64;

    // Entities can only be defined in a document type declaration, and JUCE's parser expands
    // them without a limit: a few hundred bytes of nested definitions grow into gigabytes.
    // A saved state never carries one, so text that does is refused before it is parsed.
    bool declaresDocumentType (const char* text, int length)
    {
        static constexpr char marker[] = "<!DOCTYPE";
        return std::search (text, text + length, marker, marker + sizeof (marker) - 1) != text + length;
    }

    // JUCE's parser loops for ever on a processing instruction followed by text inside an
    // element ("<a><?p?>x"): it skips the instruction as white space, then steps back before
    // it to read the text and stops at its '<' again. A saved state holds one instruction,
    // the XML declaration at its very start ('<' in values is written as "&lt;"), so text
    // with any other is refused, wherever a damaged document may put it.
    bool hasLaterProcessingInstruction (const char* text, int length)
    {
        static constexpr char marker[] = "<?";
        const auto* end = text + length;
        const auto* first = std::search (text, end, marker, marker + 2);

        if (first == text)
            first = std::search (text + 2, end, marker, marker + 2);

        return first != end;
    }

    // JUCE's parser reads a hexadecimal character reference ("&#x41;") digit by digit and then
    // steps over the character that ended it, even when that is the end of the text, and reads
    // on past the buffer. JUCE writes characters it escapes as decimal references, and a saved
    // state of ours holds none at all, so text with a hexadecimal one is refused.
    bool hasHexCharacterReference (const char* text, int length)
    {
        for (int i = 0; i + 2 < length && text[i] != 0; ++i)
            if (text[i] == '&' && text[i + 1] == '#' && (text[i + 2] == 'x' || text[i + 2] == 'X'))
                return true;

        return false;
    }

    bool opensAtMost (const char* text, int length, int maxTags)
    {
        int tags = 0;

        for (int i = 0; i + 1 < length && text[i] != 0; ++i)
            if (text[i] == '<' && text[i + 1] != '/' && text[i + 1] != '?' && text[i + 1] != '!' && ++tags > maxTags)
                return false;

        return true;
    }
}

std::unique_ptr<juce::XmlElement> xmlFromSavedState (const void* data, int sizeInBytes)
{
    // A 4-byte magic number and the text's length, both little-endian, then the text.
    constexpr int headerSize = 8;

    if (data == nullptr || sizeInBytes <= headerSize)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);
    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    const auto textLength = std::min (sizeInBytes - headerSize, declaredLength);

    if (textLength > 0 && ! (juce::CharPointer_UTF8::isValidString (bytes + headerSize, textLength)
                             && opensAtMost (bytes + headerSize, textLength, maxElementTags)
                             && ! declaresDocumentType (bytes + headerSize, textLength)
                             && ! hasLaterProcessingInstruction (bytes + headerSize, textLength)
                             && ! hasHexCharacterReference (bytes + headerSize, textLength)))
        return nullptr;

    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}

std::optional<int> savedIndex (const juce::var& value, int count)
{
    const auto text = value.toString().trim();

    if (text.isEmpty() || text.length() > 3 || ! text.containsOnly ("0123456789"))
        return std::nullopt;

    const auto index = text.getIntValue();
    return index < count ? std::optional<int> (index) : std::nullopt;
}

} // namespace vt
