#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The one place that tells JUCE's generations apart (JUCE 7.0.5, the build's, and JUCE 8); every
// other file calls what is here. Mostly fonts: JUCE 8 builds them from juce::FontOptions, JUCE 7
// from a height and style flags.
//
// JUCE 8 also measures fonts in two ways. Its FontOptions and its look-and-feel default to
// "portable" metrics: a font's ascent and descent as HarfBuzz reads them, which follow the OS/2
// typographic values where the font file asks for them. JUCE 7 took FreeType's ascender and
// descender, and a font's height is their sum, so for such a font the same height gives glyphs
// of another size. JUCE 7's way is kept as "legacy" metrics, the ones JUCE 8's own deprecated
// constructors use. Every font here asks for the legacy metrics, so that text keeps its size and
// place on both generations whatever the system's default typeface. (For DejaVu Sans, the test
// machines' typeface, the two agree.)

// JUCE's Linux message loop step, declared by JUCE for its own plug-in message threads only: in
// namespace juce in JUCE 7, juce::detail in JUCE 8.
namespace juce
{
#if JUCE_MAJOR_VERSION >= 8
namespace detail
{
#endif
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
#if JUCE_MAJOR_VERSION >= 8
} // namespace detail
#endif
} // namespace juce

namespace vt
{

/** A font of the default typeface with the given height and juce::Font style flags, sized as
    JUCE 7 sizes it. [message thread] */
inline juce::Font makeFont (float height, int styleFlags = juce::Font::plain)
{
   #if JUCE_MAJOR_VERSION >= 8
    // What JUCE 8's deprecated juce::Font (height, styleFlags) builds.
    return juce::Font (juce::FontOptions (juce::Font::getDefaultSansSerifFontName(), height, styleFlags)
                           .withMetricsKind (juce::TypefaceMetricsKind::legacy));
   #else
    return juce::Font (height, styleFlags);
   #endif
}

/** The width of a single line of text in the given font, in pixels. [message thread] */
inline float textWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

/** juce::LookAndFeel_V4 whose own fonts (tooltips, and what else it draws with fonts of its
    own making) use the legacy metrics too, as JUCE 8 advises for keeping JUCE 7's text sizes. */
class LookAndFeelV4 : public juce::LookAndFeel_V4
{
   #if JUCE_MAJOR_VERSION >= 8
public:
    juce::TypefaceMetricsKind getDefaultMetricsKind() const override { return juce::TypefaceMetricsKind::legacy; }
   #endif
};

/** Dispatches one pending message, timer callback, X event or file descriptor callback of JUCE's
    Linux message loop; false when none was waiting (with returnIfNoPendingMessages). With modal
    loops off this is the one way a test can run the loop. [message thread] */
inline bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::detail::dispatchNextMessageOnSystemQueue (returnIfNoPendingMessages);
   #else
    return juce::dispatchNextMessageOnSystemQueue (returnIfNoPendingMessages);
   #endif
}

} // namespace vt
