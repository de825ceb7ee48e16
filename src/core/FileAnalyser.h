#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace vt
{
namespace files { struct FileReport; }

/** The standalone app's file analysis as the editor drives it: start a file, watch it, cancel
    it, take its report. The plug-ins have none (they do not link the decoder): the app
    registers a factory at start-up, and an editor made while one is registered offers
    "Analyse a file..." and takes dropped files. [message thread, all of it] */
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

/** Makes the app's file analyser; null in the plug-ins. */
using FileAnalyserFactory = std::unique_ptr<FileAnalyser> (*)();

/** Registers the app's factory, once at start-up. [message thread] */
void setFileAnalyserFactory (FileAnalyserFactory factory) noexcept;

/** A new file analyser from the registered factory, or null when there is none. [message thread] */
std::unique_ptr<FileAnalyser> makeFileAnalyser();

} // namespace vt
