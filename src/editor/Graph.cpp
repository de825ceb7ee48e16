#include "editor/Editor.h"

namespace vt
{

Editor::Graph::Graph (Editor& owner) : editor (owner) {}
Editor::Graph::~Graph() = default;

void Editor::Graph::mouseMove (const juce::MouseEvent&) {}
void Editor::Graph::mouseExit (const juce::MouseEvent&) {}
void Editor::Graph::mouseDoubleClick (const juce::MouseEvent&) {}
void Editor::Graph::paint (juce::Graphics&) {}

float Editor::Graph::xFor (double) const { return 0.0f; }
float Editor::Graph::yFor (float) const { return 0.0f; }

} // namespace vt
