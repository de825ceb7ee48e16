#pragma once

#include "files/AudioDecoder.h"

#include <atomic>
#include <memory>
#include <string>

namespace vt::files
{

/** The formats JUCE's readers decode for the plug-ins, as the window names them. */
inline constexpr const char* juceDecoderFormats = "WAV, AIFF, FLAC, Ogg Vorbis and MP3";

/** Opens path with JUCE's own audio format readers (WAV, AIFF, FLAC, Ogg Vorbis, MP3): the
    plug-ins' decoder, which must not load FFmpeg into a host. Reads files only (no standard
    input) and one stream, the file's only one. Throws as a DecoderOpener does. [any thread] */
std::unique_ptr<AudioDecoder> openWithJuce (const std::string& path, int stream, const std::atomic<bool>* cancel);

} // namespace vt::files
