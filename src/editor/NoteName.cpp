#include "editor/Editor.h"

namespace vt
{

juce::String noteName (double) { return {}; }

} // namespace vt
