#include "core/FileAnalyser.h"

#include "files/FileJob.h"
#include "files/juce/JuceDecoder.h"

#include <thread>

namespace vt
{

namespace
{
    // Written once by the app before its window exists (or by a plug-in's first processor) and
    // read as each editor is made, both on the message thread; atomic all the same, as it
    // costs nothing and a plug-in's host may make editors from more than one thread.
    std::atomic<FileAnalyserFactory> registeredFactory { nullptr };
    std::atomic<FileDecoder> registeredDecoder { nullptr };

    /** Whether the loudness meter gets a thread of its own beside the decoder on a machine with
        that many cores. The audio thread and the window take a core's worth, the decoder and
        the peak meters another: the meter's own thread pays only where a core is left over. */
    bool loudnessThreadFits (unsigned int cores) noexcept
    {
        return cores >= 3;
    }

    /** One FileJob at a time. Dropping the job cancels it and returns at once, so the window
        never waits for the decoder: the job's thread stops on its own within a packet or an
        interrupted read, and is joined off the message thread (at the next job's start, or at
        exit). */
    class JobFileAnalyser final : public FileAnalyser
    {
    public:
        explicit JobFileAnalyser (FileDecoder d) : decoder (d) {}

        void start (const juce::File& file) override
        {
            job.reset();
            current = file;

            files::AnalysisOptions options;
            options.keepHistory = true;
            options.keepSpectrum = true;
            options.keepViews = true;
            options.loudnessThread = loudnessThreadFits (std::thread::hardware_concurrency());
            job = std::make_unique<files::FileJob> (file.getFullPathName().toStdString(), options, decoder);
        }

        void cancel() override { job.reset(); }

        bool running() const override { return job != nullptr && ! job->finished(); }

        double progress() const override { return job != nullptr ? job->progress() : 0.0; }

        juce::File file() const override { return current; }

        std::shared_ptr<const files::FileReport> takeReport() override
        {
            if (job == nullptr || ! job->finished())
                return nullptr;

            // The job's thread has ended; of the analysis only the report stays.
            auto report = job->takeReport();
            job.reset();
            return report;
        }

    private:
        FileDecoder decoder;
        std::unique_ptr<files::FileJob> job;
        juce::File current;
    };
}

void setFileAnalyserFactory (FileAnalyserFactory factory) noexcept
{
    registeredFactory = factory;
}

FileAnalyserFactory fileAnalyserFactory() noexcept
{
    return registeredFactory.load();
}

std::unique_ptr<FileAnalyser> makeFileAnalyser()
{
    const auto factory = registeredFactory.load();
    return factory != nullptr ? factory() : nullptr;
}

void setFileDecoder (FileDecoder decoder) noexcept
{
    registeredDecoder = decoder;
}

FileDecoder fileDecoder() noexcept
{
    const auto decoder = registeredDecoder.load();
    return decoder != nullptr ? decoder : &files::openWithJuce;
}

std::unique_ptr<FileAnalyser> makeJobFileAnalyser (FileDecoder decoder)
{
    return std::make_unique<JobFileAnalyser> (decoder);
}

std::unique_ptr<FileAnalyser> makePluginFileAnalyser()
{
    return makeJobFileAnalyser (&files::openWithJuce);
}

} // namespace vt
