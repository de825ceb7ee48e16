#include "files/Utf8Text.h"

#include <cstdio>

namespace vt::files
{

namespace
{
    struct Sequence
    {
        std::size_t length;  // of the character, or of the ill-formed subsequence
        bool valid;
    };

    // The sequence at text[i], after the well-formed byte sequences of Unicode's table 3-7.
    // An ill-formed one is its maximal subpart: the longest start of a well-formed sequence,
    // at least one byte, so a replacement or escape never swallows the byte that follows.
    Sequence sequenceAt (std::string_view text, std::size_t i) noexcept
    {
        const auto first = (unsigned char) text[i];

        if (first < 0x80)
            return { 1, true };

        std::size_t following = 0;
        unsigned char low = 0x80, high = 0xbf;  // the second byte's range

        if (first >= 0xc2 && first <= 0xdf)       following = 1;
        else if (first == 0xe0)                   { following = 2; low = 0xa0; }   // no overlong form
        else if (first == 0xed)                   { following = 2; high = 0x9f; }  // no surrogate
        else if (first >= 0xe1 && first <= 0xef)  following = 2;
        else if (first == 0xf0)                   { following = 3; low = 0x90; }   // no overlong form
        else if (first >= 0xf1 && first <= 0xf3)  following = 3;
        else if (first == 0xf4)                   { following = 3; high = 0x8f; }  // nothing past U+10FFFF
        else                                      return { 1, false };  // 80..c1, f5..ff

        for (std::size_t k = 1; k <= following; ++k)
        {
            if (i + k >= text.size())
                return { k, false };

            const auto byte = (unsigned char) text[i + k];
            if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xbf))
                return { k, false };
        }

        return { following + 1, true };
    }

    void appendEscaped (std::string& out, std::string_view bytes)
    {
        for (const auto ch : bytes)
        {
            char escaped[8];
            std::snprintf (escaped, sizeof escaped, "\\x%02x", (unsigned) (unsigned char) ch);
            out += escaped;
        }
    }
}

bool isValidUtf8 (std::string_view text) noexcept
{
    for (std::size_t i = 0; i < text.size();)
    {
        const auto s = sequenceAt (text, i);
        if (! s.valid)
            return false;
        i += s.length;
    }

    return true;
}

std::string validUtf8 (std::string_view text)
{
    if (isValidUtf8 (text))
        return std::string (text);

    std::string out;
    out.reserve (text.size() + 8);

    for (std::size_t i = 0; i < text.size();)
    {
        const auto s = sequenceAt (text, i);
        if (s.valid)
            out.append (text, i, s.length);
        else
            out += "\xef\xbf\xbd";
        i += s.length;
    }

    return out;
}

std::string terminalSafe (std::string_view text)
{
    std::string out;
    out.reserve (text.size());

    for (std::size_t i = 0; i < text.size();)
    {
        const auto s = sequenceAt (text, i);
        const auto first = (unsigned char) text[i];
        const auto control = first < 0x20 || first == 0x7f
                          || (first == 0xc2 && s.length == 2 && (unsigned char) text[i + 1] < 0xa0);  // C1

        if (s.valid && ! control)
            out.append (text, i, s.length);
        else
            appendEscaped (out, text.substr (i, s.length));

        i += s.length;
    }

    return out;
}

std::string_view utf8Prefix (std::string_view text, std::size_t maxBytes) noexcept
{
    if (text.size() <= maxBytes)
        return text;

    auto end = maxBytes;
    while (end > 0 && ((unsigned char) text[end] & 0xc0) == 0x80)
        --end;  // text[end] continues a character: cut before that character

    return text.substr (0, end);
}

} // namespace vt::files
