#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vt::test
{

/** Deletes an editor as JUCE's plug-in wrappers do: its processor is told first, so that it
    never points at a deleted editor. JUCE 7's editor destructor tells it too, JUCE 8's no
    longer does, so code that deletes an editor itself must. [message thread] */
template <typename EditorType>
void deleteEditor (std::unique_ptr<EditorType>& editor)
{
    if (editor == nullptr)
        return;

    editor->getAudioProcessor()->editorBeingDeleted (editor.get());
    editor.reset();
}

} // namespace vt::test
