#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <string>

namespace vt
{
namespace files { struct FileReport; class AudioDecoder; }

/** The file analysis as the editor drives it: start a file, watch it, cancel it, take its
    report. The app registers a factory at start-up (FFmpeg's decoder), a plug-in's processor
    one with JUCE's readers; an editor made while one is registered offers "Analyse a file..."
    and takes dropped files. [message thread, all of it] */
class FileAnalyser
{
public:
    virtual ~FileAnalyser() = default;

    /** Starts analysing file in the background, cancelling any analysis running. */
    virtual void start (const juce::File& file) = 0;
    /** Stops the running analysis, if any; its work is freed. */
    virtual void cancel() = 0;
    /** Whether an analysis is running. */
    virtual bool running() const = 0;
    /** The running analysis's share done, 0 ... 1, or -1 while the length is unknown. */
    virtual double progress() const = 0;
    /** The file being analysed or last analysed. */
    virtual juce::File file() const = 0;
    /** The finished analysis's report, taken once: null while running or when there is none
        new. A report whose error is set is a file that could not be read. */
    virtual std::shared_ptr<const files::FileReport> takeReport() = 0;
};

/** Makes a file analyser. */
using FileAnalyserFactory = std::unique_ptr<FileAnalyser> (*)();

/** Registers the factory, once at start-up (the app's) or as a plug-in's processor is made.
    [message thread] */
void setFileAnalyserFactory (FileAnalyserFactory factory) noexcept;

/** The factory registered, or null. [any thread] */
FileAnalyserFactory fileAnalyserFactory() noexcept;

/** A new file analyser from the registered factory, or null when there is none. [message thread] */
std::unique_ptr<FileAnalyser> makeFileAnalyser();

/** A decoder for the file analysis, as files::DecoderOpener describes. */
using FileDecoder = std::unique_ptr<files::AudioDecoder> (*) (const std::string& path, int stream,
                                                             const std::atomic<bool>* cancel);

/** Registers the decoder that reference files are read with: the app's FFmpeg, at start-up.
    Without one, JUCE's own readers. [message thread] */
void setFileDecoder (FileDecoder decoder) noexcept;

/** The registered decoder, or JUCE's readers. [any thread] */
FileDecoder fileDecoder() noexcept;

/** A file analyser that measures each file with the file engine on a thread of its own, decoded
    by `decoder`, keeping the loudness history and the long-term spectrum the views show.
    [message thread] */
std::unique_ptr<FileAnalyser> makeJobFileAnalyser (FileDecoder decoder);

/** The plug-ins' file analyser: makeJobFileAnalyser with JUCE's readers. [message thread] */
std::unique_ptr<FileAnalyser> makePluginFileAnalyser();

} // namespace vt
