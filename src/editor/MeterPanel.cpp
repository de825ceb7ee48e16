#include "editor/Editor.h"

namespace vt
{

Editor::MeterPanel::MeterPanel (Editor& owner) : editor (owner) {}
Editor::MeterPanel::~MeterPanel() = default;

void Editor::MeterPanel::mouseDown (const juce::MouseEvent&) {}
void Editor::MeterPanel::paint (juce::Graphics&) {}

} // namespace vt
