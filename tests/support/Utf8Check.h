#pragma once

#include <cstdint>
#include <string>

// A strict UTF-8 check written from the definition (RFC 3629), apart from the code under test:
// it decodes each code point and rejects what decodes to the wrong thing, where the code under
// test checks byte ranges.

namespace vt::test
{

/** Where text stops being strict UTF-8 (overlong forms, surrogates, code points past U+10FFFF,
    stray or missing continuation bytes), or npos when it is valid throughout. */
inline std::size_t firstInvalidUtf8 (const std::string& text)
{
    for (std::size_t i = 0; i < text.size();)
    {
        const auto lead = (unsigned char) text[i];
        std::size_t length = 0;
        std::uint32_t code = 0, lowest = 0;

        if (lead < 0x80)            { length = 1; code = lead; }
        else if ((lead >> 5) == 6)  { length = 2; code = lead & 0x1fu; lowest = 0x80; }
        else if ((lead >> 4) == 14) { length = 3; code = lead & 0x0fu; lowest = 0x800; }
        else if ((lead >> 3) == 30) { length = 4; code = lead & 0x07u; lowest = 0x10000; }
        else return i;

        if (i + length > text.size())
            return i;

        for (std::size_t k = 1; k < length; ++k)
        {
            const auto next = (unsigned char) text[i + k];
            if ((next >> 6) != 2)
                return i;
            code = (code << 6) | (next & 0x3fu);
        }

        if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return i;

        i += length;
    }

    return std::string::npos;
}

/** Whether text holds a C0 control character other than newline, or DEL. */
inline bool hasControlsBesidesNewline (const std::string& text)
{
    for (const auto ch : text)
    {
        const auto c = (unsigned char) ch;
        if ((c < 0x20 && c != '\n') || c == 0x7f)
            return true;
    }
    return false;
}

} // namespace vt::test
