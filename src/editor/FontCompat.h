#pragma once

#include <juce_graphics/juce_graphics.h>

// The one place that knows how fonts are made in each JUCE generation: JUCE 8 builds them
// from juce::FontOptions, JUCE 7 from a height and style flags. Everything else calls these.

namespace vt
{

/** A font of the default typeface with the given height and juce::Font style flags. [message thread] */
inline juce::Font makeFont (float height, int styleFlags = juce::Font::plain)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height, styleFlags));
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

} // namespace vt
