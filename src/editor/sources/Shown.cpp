#include "editor/sources/Shown.h"

#include "core/LoudnessSettings.h"
#include "files/FileAnalysis.h"

#include <utility>

namespace vt
{

namespace
{
    /** Whether two views give a file's spectrum the same curves: what showLongTerm reads, but
        the rate, which is the file's own. */
    bool sameFileCurves (const View& a, const View& b) noexcept
    {
        return a.mode == b.mode && a.order == b.order && a.smoothing == b.smoothing && a.slope == b.slope
            && a.minHz == b.minHz && a.maxHz == b.maxHz;
    }
}

Shown::Shown()
    : analyser (makeFileAnalyser())
{
}

Shown::~Shown() = default;

Source Shown::sourceFor (int view) const noexcept
{
    if (view == views::spectrum)
        return showingFileSpectrum() && shownFile != nullptr ? Source::file : Source::live;

    if (shownFile == nullptr)
        return Source::live;

    // The Stereo and Spectrogram views take a file whose analysis kept what they show.
    if (view == views::stereo || view == views::spectrogram)
        return shownFile->views.columns > 0 ? Source::file : Source::live;

    return view == views::loudness ? Source::file : Source::live;
}

const files::FileReport* Shown::report (Source source) const noexcept
{
    return source == Source::file ? shownFile.get() : nullptr;
}

bool Shown::showFileSpectrum (std::shared_ptr<const files::FileReport> report, int points)
{
    if (report == nullptr || ! report->error.empty())
        return showLiveSpectrum();

    spectrumReport = std::move (report);

    if (fileSpectrum == nullptr)
        fileSpectrum = std::make_unique<Spectrum>();

    filePoints = 0;   // a new file: its curves are computed whatever the settings
    updateFileSpectrum (points);
    return true;
}

bool Shown::showLiveSpectrum()
{
    if (spectrumReport == nullptr)
        return false;

    spectrumReport.reset();
    return true;
}

const Spectrum& Shown::spectrum() const noexcept
{
    return showingFileSpectrum() ? *fileSpectrum : liveInput.spectrum;
}

const View& Shown::spectrumView() const noexcept
{
    return showingFileSpectrum() ? fileView : liveInput.view;
}

void Shown::updateFileSpectrum (int points)
{
    if (spectrumReport == nullptr)
        return;

    const auto& longTerm = spectrumReport->spectrum;
    const auto& view = liveInput.view;

    // The file's own rate puts its bins at their frequencies; a report measured without a
    // spectrum has none, and shows no curve on the stream's axis.
    auto wanted = view;
    wanted.sampleRate = longTerm.sampleRate > 0.0 ? longTerm.sampleRate : spectrumReport->stream.sampleRate;
    const auto top = topDisplayHz (wanted.sampleRate);
    wanted.maxHz = top > wanted.minHz ? top : view.maxHz;

    if (points == filePoints && sameFileCurves (wanted, fileRequest))
        return;

    fileRequest = wanted;
    filePoints = points;
    fileSpectrum->showLongTerm (wanted, points, longTerm);

    fileView = wanted;

    if (fileSpectrum->curveCount > 0)
        fileView.order = fileSpectrum->order;   // the order the curves come from
}

bool Shown::updateReference (std::shared_ptr<const ReferenceMeasurement> measurement, int points,
                             std::optional<double> liveLufs, bool match, bool refreshOurs)
{
    const auto arrived = measurement != nullptr && ! referenceCurves.shown();
    const auto changed = referenceCurves.setMeasurement (std::move (measurement));

    if (arrived)
        average.restart();   // our long-term spectrum is compared from the reference's arrival

    if (! referenceCurves.shown())
        return changed;

    const auto& shownView = showingFileSpectrum() ? fileView : liveInput.view;
    const auto ourPoints = showingFileSpectrum() ? (fileSpectrum->curveCount > 0 ? fileSpectrum->curves[0].levels.size() : 0)
                                                 : average.levels().size();

    if (! changed && ! refreshOurs && referenceCurves.madeFor (shownView, points) && referenceCurves.ours().size() == ourPoints
        && wasShowingFile == showingFileSpectrum() && match == wasMatching)
        return false;

    wasShowingFile = showingFileSpectrum();
    wasMatching = match;

    if (showingFileSpectrum())
    {
        const auto& ours = fileSpectrum->curveCount > 0 ? fileSpectrum->curves[0].levels : average.levels();
        referenceCurves.update (fileView, points, ours, spectrumReport->integrated.value, match);
    }
    else
    {
        referenceCurves.update (liveInput.view, points, average.levels(), liveLufs, match);
    }

    return changed;
}

void Shown::analyse (const juce::File& file)
{
    if (analyser == nullptr)
        return;

    error.clear();
    analyser->start (file);
    running = true;
    progress = 0.0;
}

Shown::Poll Shown::poll()
{
    if (analyser == nullptr || ! running)
        return Poll::nothing;

    if (analyser->running())
    {
        progress = analyser->progress();   // the bar follows it on its own timer
        return Poll::progressed;
    }

    running = false;

    // No report: the analysis was cancelled. A cancelled one may still come back as one.
    if (auto report = analyser->takeReport())
    {
        if (report->error.empty())
            shownFile = std::move (report);
        else if (report->error != files::cancelledError)
            error = analyser->file().getFileName() + ": " + juce::String (report->error);
    }

    return Poll::finished;
}

void Shown::cancel()
{
    if (analyser != nullptr)
        analyser->cancel();

    running = false;
}

void Shown::showLive()
{
    shownFile.reset();
    showLiveSpectrum();
}

juce::File Shown::analysedFile() const
{
    return analyser != nullptr ? analyser->file() : juce::File();
}

} // namespace vt
