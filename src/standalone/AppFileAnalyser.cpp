#include "standalone/AppFileAnalyser.h"

#include "files/Decoder.h"
#include "files/FileJob.h"

#include <thread>

namespace vt
{

namespace
{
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
    class AppFileAnalyser final : public FileAnalyser
    {
    public:
        void start (const juce::File& file) override
        {
            job.reset();
            current = file;

            files::AnalysisOptions options;
            options.keepHistory = true;
            options.keepSpectrum = true;
            options.loudnessThread = loudnessThreadFits (std::thread::hardware_concurrency());
            job = std::make_unique<files::FileJob> (file.getFullPathName().toStdString(), options, files::openWithFfmpeg);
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
        std::unique_ptr<files::FileJob> job;
        juce::File current;
    };
}

std::unique_ptr<FileAnalyser> makeAppFileAnalyser()
{
    return std::make_unique<AppFileAnalyser>();
}

} // namespace vt
