#include "editor/Colours.h"

namespace vt::colours
{
    const juce::Colour ink    { 0xff080c10 };
    const juce::Colour bg     { 0xff0e151b };
    const juce::Colour panel  { 0xff141d24 };
    const juce::Colour panel2 { 0xff10181e };
    const juce::Colour line   { 0xff26333d };
    const juce::Colour text   { 0xffe9eef2 };
    const juce::Colour muted  { 0xff8a9aa6 };
    const juce::Colour dim    { 0xff5b6b77 };
    const juce::Colour teal   { 0xff3ee0d0 };
    const juce::Colour amber  { 0xffffb547 };
    const juce::Colour red    { 0xffff5a4f };
    const juce::Colour violet { 0xffb98cff };
    const juce::Colour reference  { 0xffff7ac8 };
    const juce::Colour longTerm   { 0xffc8f4ee };
    const juce::Colour difference { 0xffd9e27a };
}
