#pragma once

#include <juce_graphics/juce_graphics.h>

/** The palette that every drawn surface uses; fixed, fully opaque. */
namespace vt::colours
{
    extern const juce::Colour ink;     // darkest: header strip, bottom of the window, text on amber
    extern const juce::Colour bg;      // top of the window gradient
    extern const juce::Colour panel;   // controls, pop-up menus, tooltips
    extern const juce::Colour panel2;  // the meter panel
    extern const juce::Colour line;    // outlines
    extern const juce::Colour text;    // primary text
    extern const juce::Colour muted;   // secondary text
    extern const juce::Colour dim;     // tertiary text: captions, status
    extern const juce::Colour teal;    // accent of the displays
    extern const juce::Colour amber;   // accent of interaction
    extern const juce::Colour red;     // overload
    extern const juce::Colour violet;  // right end of the header's accent line
    extern const juce::Colour reference;   // a reference track: its spectrum, figures and markers
    extern const juce::Colour longTerm;    // our long-term spectrum beside the live curve
    extern const juce::Colour difference;  // the difference curve, ours minus the reference
}
