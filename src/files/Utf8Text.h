#pragma once

#include <string>
#include <string_view>

// Text taken from outside (file names, FFmpeg's messages and names) made safe for the places it
// is shown: JSON and CSV, which must be valid UTF-8, and a terminal, which must not be handed
// control characters or escape sequences.

namespace vt::files
{

/** Whether text is well-formed UTF-8 (no overlong forms, no surrogates, nothing past
    U+10FFFF). [any thread] */
bool isValidUtf8 (std::string_view text) noexcept;

/** The text as valid UTF-8: each maximal ill-formed subsequence becomes U+FFFD, as Unicode
    recommends; valid text comes back unchanged. [any thread] */
std::string validUtf8 (std::string_view text);

/** The text as it may be shown on a terminal: valid UTF-8 with no control character. Control
    characters (C0 including newline and tab, DEL, C1) and bytes that are not valid UTF-8 are
    shown as \xNN, one per byte; everything else passes unchanged. [any thread] */
std::string terminalSafe (std::string_view text);

/** The longest start of text, at most maxBytes long, that does not cut a UTF-8 character in
    two. [any thread] */
std::string_view utf8Prefix (std::string_view text, std::size_t maxBytes) noexcept;

} // namespace vt::files
