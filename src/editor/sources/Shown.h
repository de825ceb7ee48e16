#pragma once

#include "analysis/Spectrum.h"
#include "core/FileAnalyser.h"
#include "core/View.h"
#include "editor/sources/LiveInput.h"
#include "editor/sources/ReferenceCurves.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace vt
{

namespace files { struct FileReport; }

/** Where the data a view draws comes from. A reference is not a source of its own: the views
    that offer it draw it beside what their source gives (Shown::reference()). */
enum class Source { live, file };

/** What the window shows, and the app's file analysis that gives it a file: the live input as
    the refresh cycle measures it, the file analysed last, and which of the two each view
    shows. The views and the footer ask it; the editor tells it when a file is dropped or
    chosen, and polls it at every tick. A plug-in's window has no file analyser: it always
    shows the live input. [message thread, all of it] */
class Shown
{
public:
    /** Makes the app's file analyser, if one is registered. */
    Shown();
    ~Shown();

    /** The live input's measurements, which the refresh cycle writes. */
    LiveInput& live() noexcept { return liveInput; }
    const LiveInput& live() const noexcept { return liveInput; }

    /** What the view (a views:: index) shows now. */
    Source sourceFor (int view) const noexcept;

    /** The analysed file a source stands for: the file shown for Source::file, null for the
        live input. */
    const files::FileReport* report (Source) const noexcept;

    /** The file shown in the views that take one, or null. */
    const std::shared_ptr<const files::FileReport>& file() const noexcept { return shownFile; }

    //==============================================================================
    // The spectrum graph's curves.

    /** Shows the long-term spectrum of an analysed file in the spectrum graph in place of the
        live one; a null report, or one whose error is set, shows the live spectrum. Returns
        whether the graph's curves changed. points: the graph's display point count. */
    bool showFileSpectrum (std::shared_ptr<const files::FileReport>, int points);
    /** Returns the spectrum graph to the live input; whether it showed a file. */
    bool showLiveSpectrum();
    /** Whether the spectrum graph shows a file's spectrum. */
    bool showingFileSpectrum() const noexcept { return spectrumReport != nullptr; }
    /** The spectrum the graph shows: the live one or the file's. */
    const Spectrum& spectrum() const noexcept;
    /** The settings the graph's curves are drawn with: the live view, or for a file the same
        with its rate, the order its curves come from and an axis that ends at its Nyquist
        frequency or 20 kHz. */
    const View& spectrumView() const noexcept;
    /** Computes the file's curves again when the settings they depend on or the point count
        changed; nothing otherwise (and nothing without a file). */
    void updateFileSpectrum (int points);

    //==============================================================================
    // The reference the spectrum graph compares with.

    /** The reference's curves in the spectrum graph and the difference; shown() while there is one. */
    const ReferenceCurves& reference() const noexcept { return referenceCurves; }
    /** The live input's long-term spectrum, which the reference is compared with while the
        graph shows the live input; the refresh adds to it while a reference is shown. */
    LiveAverage& liveAverage() noexcept { return average; }
    const LiveAverage& liveAverage() const noexcept { return average; }
    /** Whether the graph draws a reference: one is measured and the graph has curves. */
    bool comparing() const noexcept { return referenceCurves.shown() && ! referenceCurves.levels().empty(); }

    /** Takes the reference measurement (null: none) and computes its curves against ours: the
        file's long-term spectrum while the graph shows one, else the live average, with our
        integrated loudness (the file's, or liveLufs). Returns whether the reference came, went
        or changed. points: the graph's display point count. Allocates only when the reference,
        the point count or the order changed. */
    bool updateReference (std::shared_ptr<const ReferenceMeasurement>, int points, std::optional<double> liveLufs, bool match,
                          bool refreshOurs = true);

    //==============================================================================
    // The app's file analysis. Without a file analyser none of it does anything.

    /** Whether this window can analyse files (the app). */
    bool canAnalyse() const noexcept { return analyser != nullptr; }
    /** Starts analysing file in place of any analysis running; the live input goes on. */
    void analyse (const juce::File& file);
    /** What a poll found. */
    enum class Poll { nothing, progressed, finished };
    /** Follows the analysis running; on finishing, its file is shown in every view that takes
        one, or its error kept. */
    Poll poll();
    /** Stops the analysis running and frees it. */
    void cancel();
    /** Shows the live input in every view again; the file is let go. */
    void showLive();
    /** Forgets the last error. */
    void dismissError() { error.clear(); }

    bool analysing() const noexcept { return running; }
    /** The file being analysed or last analysed. */
    juce::File analysedFile() const;
    /** The last file's error, empty when none. */
    const juce::String& lastError() const noexcept { return error; }

    /** The progress bar's value: 0 ... 1, -1 while the length is unknown. */
    double progress = 0.0;

private:
    LiveInput liveInput;
    std::unique_ptr<FileAnalyser> analyser;
    std::shared_ptr<const files::FileReport> shownFile;
    juce::String error;
    bool running = false;

    // The file in the spectrum graph (null: the live input), its curves, the settings they
    // were asked for (to tell when they must be computed again) and the view they show.
    std::shared_ptr<const files::FileReport> spectrumReport;
    std::unique_ptr<Spectrum> fileSpectrum;
    View fileRequest, fileView;
    int filePoints = 0;

    ReferenceCurves referenceCurves;
    LiveAverage average;
    bool wasShowingFile = false, wasMatching = true;   // how the reference's curves were last compared
};

} // namespace vt
