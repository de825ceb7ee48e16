// The window's file analysis as the app has it, driven through a scripted file analyser
// registered as the app registers its own: a file shown in the Loudness view (its whole
// history across the plot, the target line, its verdict) at two sizes, the header's banner for
// every view, the live measurement going on and intact after "Live", an unreadable file's
// message, Cancel, and the plug-in's window, which has no file analyser and shows none of it.

#include "EditorTestFixture.h"

#include "analysis/IntegratedLoudness.h"
#include "core/FileAnalyser.h"
#include "editor/Colours.h"
#include "editor/Layout.h"
#include "editor/loudness/LoudnessMaths.h"
#include "editor/spectrogram/SpectrogramMaths.h"
#include "editor/stereo/StereoMaths.h"
#include "support/ImageProbes.h"
#include "support/KWeighting.h"
#include "support/Repaints.h"
#include "support/SyntheticReports.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

namespace
{

using namespace vt;
using vt::test::countPixels;
using Kind = readouts::FileBanner::Kind;
using vt::test::fileReport;
using vt::test::withViews;

bool isTealish (juce::Colour c) { return c.getGreen() > c.getRed() + 50 && c.getBlue() > c.getRed() + 40; }
bool isAmberish (juce::Colour c) { return c.getRed() > 150 && c.getRed() > c.getBlue() + 80 && c.getGreen() > c.getBlue() + 30; }
bool isReddish (juce::Colour c) { return c.getRed() > 150 && c.getRed() > c.getGreen() + 80 && c.getRed() > c.getBlue() + 50; }

/** A file analyser whose analyses end when the test says, with the report it gives. */
class ScriptedFileAnalyser : public FileAnalyser
{
public:
    ScriptedFileAnalyser() { latest = this; }
    ~ScriptedFileAnalyser() override { if (latest == this) latest = nullptr; }

    void start (const juce::File& f) override { current = f; busy = true; ready.reset(); ++starts; }
    void cancel() override { busy = false; ready.reset(); ++cancels; }
    bool running() const override { return busy; }
    double progress() const override { return share; }
    juce::File file() const override { return current; }
    std::shared_ptr<const files::FileReport> takeReport() override { return std::exchange (ready, nullptr); }

    /** Ends the running analysis with the report. */
    void finish (files::FileReport report)
    {
        busy = false;
        ready = std::make_shared<const files::FileReport> (std::move (report));
    }

    static std::unique_ptr<FileAnalyser> make() { return std::make_unique<ScriptedFileAnalyser>(); }

    static inline ScriptedFileAnalyser* latest = nullptr;   // the one the window made
    juce::File current;
    bool busy = false;
    double share = 0.25;
    int starts = 0, cancels = 0;
    std::shared_ptr<const files::FileReport> ready;
};

/** The editor with the scripted analyser registered before it is made, as the app does. */
class EditorFiles : public vt::testing::EditorFixture
{
protected:
    void SetUp() override
    {
        setFileAnalyserFactory (&ScriptedFileAnalyser::make);
        EditorFixture::SetUp();
        ASSERT_NE (ScriptedFileAnalyser::latest, nullptr);
    }

    void TearDown() override
    {
        EditorFixture::TearDown();
        setFileAnalyserFactory (nullptr);
    }

    ScriptedFileAnalyser& analyser() { return *ScriptedFileAnalyser::latest; }

    /** Analyses a file whose report is given, as far as the window's next timer tick. */
    void showFile (files::FileReport report)
    {
        editor->analyseFile (juce::File (juce::String (report.file)));
        editor->pollFileAnalysis();
        analyser().finish (std::move (report));
        editor->pollFileAnalysis();
    }

    void chooseView (int view) { editor->viewBox.setSelectedId (view + 1, juce::sendNotificationSync); }

    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    /** The Loudness view's plotting area in the editor's coordinates. */
    juce::Rectangle<int> plotArea() const
    {
        return LoudnessView::Layout::forBounds (editor->loudnessView.getLocalBounds()).plotArea()
             + editor->loudnessView.getPosition();
    }
};

/** The pixels where the two pictures differ, as a list of rectangles. */
juce::RectangleList<int> differences (const juce::Image& a, const juce::Image& b)
{
    juce::RectangleList<int> changed;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                changed.add ({ x, y, 1, 1 });
    return changed;
}

} // namespace

// The plot spans the file's 300 s: x = left + width * t / 300. The loud stretch (60 ... 120 s)
// and the last 10 s at -20 LUFS, nothing before 60 s or between 120 and 290 s, the history's
// end at the plot's right edge; the EBU R 128 target line at -23 LUFS (EBU +9: -14 at the top,
// -41 at the bottom); the hover read-out gives the time from the file's start.
TEST_F (EditorFiles, TheLoudnessViewSpansTheWholeFileWithTheTargetLineAtTwoSizes)
{
    processor.loudnessSettings.target = 0;   // EBU R 128
    processor.loudnessSettings.historyLength = 0;   // a minute live; the file ignores it
    chooseView (views::loudness);
    showFile (fileReport());

    for (const auto& [width, height] : { std::pair { 1000, 580 }, std::pair { 1500, 900 } })
    {
        SCOPED_TRACE (std::to_string (width) + "x" + std::to_string (height));
        editor->setSize (width, height);
        const auto image = snapshot();
        vt::test::savePng (image, "editor-file-loudness-" + juce::String (width));

        const auto area = plotArea();
        const auto xAt = [&] (double seconds) { return area.getX() + (int) std::lround (area.getWidth() * seconds / 300.0); };
        const auto yAt = [&] (double lufs) { return area.getY() + (int) std::lround (area.getHeight() * (-14.0 - lufs) / 27.0); };
        const auto band = [&] (double from, double to, double lufs)
        {
            return juce::Rectangle<int>::leftTopRightBottom (xAt (from), yAt (lufs) - 3, xAt (to), yAt (lufs) + 4);
        };
        const auto whole = [&] (double from, double to)
        {
            return juce::Rectangle<int>::leftTopRightBottom (xAt (from), area.getY() + 2, xAt (to), area.getBottom() - 2);
        };

        EXPECT_GT (countPixels (image, band (62.0, 118.0, -20.0), isTealish), (xAt (118.0) - xAt (62.0)) / 2);
        EXPECT_GT (countPixels (image, band (292.0, 300.0, -20.0).withRight (area.getRight() - 1), isTealish), 2);
        EXPECT_EQ (countPixels (image, whole (1.0, 58.0), isTealish), 0);
        EXPECT_EQ (countPixels (image, whole (123.0, 287.0), isTealish), 0);

        const auto lineY = (int) std::floor ((float) area.getY() + (float) area.getHeight() * 9.0f / 27.0f);
        EXPECT_GT (countPixels (image, { xAt (130.0), lineY, xAt (280.0) - xAt (130.0), 1 }, isAmberish), (xAt (280.0) - xAt (130.0)) * 9 / 10);
        EXPECT_EQ (countPixels (image, { xAt (130.0), lineY - 6, xAt (280.0) - xAt (130.0), 1 }, isAmberish), 0);

        auto& view = editor->loudnessView;
        view.mouseMove (vt::test::mouseEventAt (view, { (float) (xAt (90.0) - view.getX()) + 0.5f, (float) (yAt (-20.0) - view.getY()) }));
        EXPECT_TRUE (view.hoverReadout().startsWith ("1:30")) << view.hoverReadout();
        EXPECT_TRUE (view.hoverReadout().contains ("S -20.0")) << view.hoverReadout();
        view.mouseExit (vt::test::mouseEventAt (view, {}));
    }
}

// The read-outs are the file's, judged against the chosen target: on target, the integrated
// figure is teal and the verdict row reads a teal PASS; 3 LU over, amber and a red FAIL; a
// true peak over the ceiling turns its row red and fails too.
TEST_F (EditorFiles, TheReadoutsAreTheFilesJudgedAgainstTheTarget)
{
    processor.loudnessSettings.target = 0;   // EBU R 128: -23 LUFS +/- 1, -1 dBTP
    chooseView (views::loudness);

    const struct { double integrated, truePeak; bool pass, integratedAmber, peakRed; } cases[] {
        { -23.4, -3.0, true, false, false },
        { -20.0, -3.0, false, true, false },
        { -23.0, -0.4, false, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.integrated);
        showFile (fileReport (c.integrated, c.truePeak));
        const auto image = snapshot();
        const auto readouts = LoudnessView::Layout::forBounds (editor->loudnessView.getLocalBounds()).readouts.reduced (12, 8)
                            + editor->loudnessView.getPosition();

        const auto integrated = readouts.withTrimmedTop (16).withHeight (38);
        EXPECT_GT (countPixels (image, integrated, isTealish), c.integratedAmber ? -1 : 30);
        EXPECT_EQ (countPixels (image, integrated, isAmberish) > 30, c.integratedAmber);

        // Rows of 24 px from 58: LRA, the maxima, true peak L and R, PLR, duration, verdict.
        const auto peaks = readouts.withTrimmedTop (58 + 3 * 24).withHeight (48);
        EXPECT_EQ (countPixels (image, peaks, isReddish) > 20, c.peakRed);

        const auto verdict = readouts.withTrimmedTop (58 + 7 * 24).withHeight (24);
        EXPECT_EQ (countPixels (image, verdict, isTealish) > 20, c.pass);
        EXPECT_EQ (countPixels (image, verdict, isReddish) > 20, ! c.pass);
    }
}

// Up to eight channels fit the read-outs at the smallest window: the highest true peak with its
// channel (FC here, over the -1 dBTP ceiling: red), every channel two to a 13 px line, then
// PLR, duration and the verdict, which ends on the block's inner bottom edge.
TEST_F (EditorFiles, EightChannelsFitTheReadoutsAtTheSmallestWindow)
{
    processor.loudnessSettings.target = 0;
    chooseView (views::loudness);
    editor->setSize (EditorLayout::minWidth, EditorLayout::minHeight);

    auto report = fileReport (-23.0, -0.5);
    report.stream.channels = 8;
    report.stream.channelNames = { "FL", "FR", "FC", "LFE", "BL", "BR", "SL", "SR" };
    report.truePeakPerChannel.clear();
    for (const auto db : { -3.0, -2.5, -0.5, -9.0, -6.0, -6.5, -4.0, -4.5 })
        report.truePeakPerChannel.push_back ({ db, {} });
    showFile (report);

    const auto image = snapshot();
    vt::test::savePng (image, "editor-file-eight-channels");
    const auto block = LoudnessView::Layout::forBounds (editor->loudnessView.getLocalBounds()).readouts.reduced (12, 8)
                     + editor->loudnessView.getPosition();

    // LRA, the maxima, then the highest true peak: red.
    EXPECT_GT (countPixels (image, block.withTrimmedTop (58 + 3 * 24).withHeight (24), isReddish), 20);
    // Four lines of channels, PLR and duration, then FAIL in red on the last 24 px.
    const auto verdictTop = 58 + 4 * 24 + 4 * 13 + 2 * 24;
    EXPECT_EQ (verdictTop + 24, block.getHeight());
    EXPECT_GT (countPixels (image, block.withTrimmedTop (verdictTop), isReddish), 20);
    EXPECT_EQ (countPixels (image, block.withTrimmedTop (58 + 4 * 24).withHeight (4 * 13 + 2 * 24), isReddish), 0);
}

// The header says, for the view shown, whether it shows the file (the Loudness and Spectrum
// views) or the live input; the Stereo and Spectrogram views have no file data and are never
// labelled as the file. Back on the live input, no view is.
TEST_F (EditorFiles, TheBannerSaysWhichViewsShowTheFile)
{
    showFile (fileReport());

    for (const auto view : { views::spectrum, views::loudness, views::stereo, views::spectrogram })
    {
        SCOPED_TRACE (view);
        chooseView (view);
        const auto& banner = editor->fileBanner();
        EXPECT_EQ (banner.kind == Kind::file, editor->viewShowsFile (view));
        EXPECT_EQ (banner.kind, editor->viewShowsFile (view) ? Kind::file : Kind::live);
        EXPECT_TRUE (banner.text.contains ("take 7.wav")) << banner.text;
    }

    EXPECT_TRUE (editor->viewShowsFile (views::loudness));
    EXPECT_TRUE (editor->viewShowsFile (views::spectrum));
    EXPECT_FALSE (editor->viewShowsFile (views::stereo));
    EXPECT_FALSE (editor->viewShowsFile (views::spectrogram));

    editor->showLive();
    for (const auto view : { views::spectrum, views::loudness, views::stereo, views::spectrogram })
    {
        chooseView (view);
        EXPECT_FALSE (editor->viewShowsFile (view)) << view;
        EXPECT_EQ (editor->fileBanner().kind, Kind::none) << view;
    }
}

// A file analysed with what the Stereo and Spectrogram views show is in every view. Stereo:
// the strip runs from 0:00 to 5:00, the mouse over it giving the time and the readings there
// (+1 before 2:30, -1 after), the balance the file's, the vectorscope's density on the upright
// only. Spectrogram: the tone's row bright from 0:00 to the end, the rows around it dark, the
// mouse giving time, frequency, note and level. "Live" returns both to the live input.
TEST_F (EditorFiles, TheStereoAndSpectrogramViewsShowTheWholeFile)
{
    showFile (withViews (fileReport()));

    for (const auto view : { views::spectrum, views::loudness, views::stereo, views::spectrogram })
    {
        chooseView (view);
        EXPECT_TRUE (editor->viewShowsFile (view)) << view;
        EXPECT_EQ (editor->fileBanner().kind, Kind::file) << view;
    }

    // Stereo.
    chooseView (views::stereo);
    auto& stereo = editor->stereoView;
    ASSERT_NE (stereo.shownFile(), nullptr);
    const auto stereoLayout = StereoView::Layout::forBounds (stereo.getLocalBounds());
    const auto strip = stereoLayout.stripPlot().toFloat();
    const auto stripAt = [&] (double seconds) { return juce::Point<float> (strip.getX() + strip.getWidth() * (float) (seconds / 300.0), strip.getCentreY()); };

    stereo.setHover (stripAt (75.0));
    EXPECT_TRUE (editor->footerText().startsWith ("1:15")) << editor->footerText();
    EXPECT_TRUE (editor->footerText().contains ("corr 1.00")) << editor->footerText();
    stereo.setHover (stripAt (225.0));
    EXPECT_TRUE (editor->footerText().startsWith ("3:45")) << editor->footerText();
    EXPECT_TRUE (editor->footerText().contains ("corr -1.00")) << editor->footerText();
    stereo.setHover ({ -1.0f, -1.0f });

    auto image = snapshot();
    vt::test::savePng (image, "editor-file-stereo");
    const auto origin = stereo.getPosition();
    // The correlation line: at +1 over the first half, at -1 over the second.
    const auto lineAt = [&] (double seconds, float correlation)
    {
        const auto x = (int) stripAt (seconds).x + origin.x;
        const auto y = (int) stereo::correlationY (correlation, strip.getY(), strip.getHeight()) + origin.y;
        return juce::Rectangle<int> (x - 20, y - 2, 40, 5);
    };
    EXPECT_GT (countPixels (image, lineAt (75.0, 1.0f), isTealish), 20);
    EXPECT_EQ (countPixels (image, lineAt (75.0, -1.0f), isTealish), 0);
    EXPECT_GT (countPixels (image, lineAt (225.0, -1.0f), isTealish), 20);
    EXPECT_EQ (countPixels (image, lineAt (225.0, 1.0f), isTealish), 0);

    // The density: on the upright through the centre, nowhere beside it.
    const auto geometry = stereo::scopeGeometry (stereoLayout.scope.toFloat(), ScopeMode::lissajous, 12.0f);
    const auto centre = juce::Point<int> ((int) geometry.centreX, (int) geometry.centreY) + origin;
    const auto isLit = [] (juce::Colour c) { return isTealish (c) || isAmberish (c); };
    const auto radius = (int) geometry.radius;
    EXPECT_GT (countPixels (image, { centre.x - 1, centre.y - radius / 3, 3, radius * 2 / 3 }, isLit), radius / 2);
    EXPECT_EQ (countPixels (image, { centre.x + radius / 4, centre.y - radius / 8, 6, radius / 4 }, isLit), 0);

    // Spectrogram.
    chooseView (views::spectrogram);
    auto& spectrogramView = editor->spectrogramView;
    ASSERT_NE (spectrogramView.shownFile(), nullptr);
    const auto picture = SpectrogramView::Layout::forBounds (spectrogramView.getLocalBounds()).picture.toFloat();
    const auto maxHz = (double) topDisplayHz (48000.0);
    const auto minHz = (double) processor.view().minHz;
    const auto yFor = [&] (double hz) { return picture.getY() + spectrogram::yForFrequency (hz, picture.getHeight(), minHz, maxHz); };
    const auto toneHz = files::FileViews::rowCentreHz ((int) std::floor (std::log2 (1000.0 / 20.0) * 24.0));

    spectrogramView.setHover ({ picture.getX() + picture.getWidth() * 0.25f, yFor (toneHz) });
    const auto readout = editor->footerText();
    EXPECT_TRUE (readout.startsWith ("1:15")) << readout;
    EXPECT_TRUE (readout.contains ("Hz")) << readout;
    EXPECT_TRUE (readout.contains ("B5")) << readout;
    EXPECT_TRUE (readout.contains ("-20.0 dB")) << readout;
    spectrogramView.setHover ({ -1.0f, -1.0f });

    image = snapshot();
    vt::test::savePng (image, "editor-file-spectrogram");
    const auto sOrigin = spectrogramView.getPosition();
    // The brightest pixel of the rows within 2 px of the frequency's (a row is under 2 px high).
    const auto brightness = [&] (float x, double hz)
    {
        auto most = 0.0f;
        for (int dy = -2; dy <= 2; ++dy)
            most = std::max (most, image.getPixelAt (sOrigin.x + (int) (picture.getX() + picture.getWidth() * x),
                                                     sOrigin.y + (int) yFor (hz) + dy).getBrightness());
        return most;
    };
    for (const auto x : { 0.01f, 0.5f, 0.99f })
    {
        EXPECT_GT (brightness (x, toneHz), 0.5f) << x;
        EXPECT_LT (brightness (x, 500.0), 0.2f) << x;
        EXPECT_LT (brightness (x, 2000.0), 0.2f) << x;
    }

    editor->showLive();
    EXPECT_EQ (stereo.shownFile(), nullptr);
    EXPECT_EQ (spectrogramView.shownFile(), nullptr);
    EXPECT_FALSE (editor->viewShowsFile (views::stereo));
    EXPECT_FALSE (editor->viewShowsFile (views::spectrogram));
}

// The processor measures the live input all the while a file is shown: after "Live" its
// loudness, history and true peak have taken in every sample played meanwhile (a 1 kHz sine
// at -6 dBFS: its closed-form loudness, 100 ms of history per 4800 samples), the spectrum's
// peak hold is kept, the live-only controls work again, and the Loudness view draws exactly
// what a window opened afresh on the same processor draws.
TEST_F (EditorFiles, TheLiveMeasurementGoesOnAndIsIntactAfterLive)
{
    chooseView (views::loudness);
    const auto amplitude = 0.5f;
    long played = 0;

    // One unbroken tone, a window's tick (1600 pairs) at a time.
    const auto play = [&] (int ticks)
    {
        for (int tick = 0; tick < ticks; ++tick)
        {
            played = vt::testing::playSine (processor, 48000.0, 1000.0, amplitude, played, 1600);
            editor->refresh (1.0f / 30.0f);
        }
    };

    play (150);   // 5 s

    const auto historyBefore = processor.loudness.history.total();
    const auto point = vt::testing::pointNearest (1000.0, editor->spectrum.curves[0].peaks.size());
    const auto peakBefore = editor->spectrum.curves[0].peaks[point];

    showFile (fileReport());
    ASSERT_NE (editor->loudnessView.shownFile(), nullptr);
    EXPECT_FALSE (editor->loudnessView.pauseButton.isEnabled());
    EXPECT_FALSE (editor->loudnessView.resetButton.isEnabled());
    EXPECT_FALSE (editor->loudnessView.historyBox.isEnabled());
    EXPECT_FALSE (editor->loudnessView.resetOnPlayButton.isEnabled());
    EXPECT_TRUE (editor->liveButton.isVisible());

    play (90);   // 3 s while the file is shown

    editor->liveButton.onClick();

    EXPECT_EQ (editor->loudnessView.shownFile(), nullptr);
    EXPECT_FALSE (editor->liveButton.isVisible());
    EXPECT_EQ (editor->fileBanner().kind, Kind::none);
    EXPECT_TRUE (editor->loudnessView.pauseButton.isEnabled());
    EXPECT_TRUE (editor->loudnessView.historyBox.isEnabled());

    EXPECT_EQ (processor.loudness.history.total(), historyBefore + 30);
    EXPECT_NEAR (integratedLoudness (processor.loudness), vt::test::kWeighting48k::sineLufs (1000.0, amplitude, 2), 0.1);
    EXPECT_NEAR (processor.truePeak.maxDb[0].load(), 20.0 * std::log10 (amplitude), 0.2);
    EXPECT_NEAR (editor->spectrum.curves[0].peaks[point], peakBefore, 0.5f);

    editor->loudnessView.update();
    const auto shown = editor->loudnessView.createComponentSnapshot (editor->loudnessView.getLocalBounds(), true, 1.0f);
    vt::test::savePng (shown, "editor-file-live-again");

    Editor fresh (processor);
    fresh.stopTimer();
    fresh.loudnessView.update();
    const auto expected = fresh.loudnessView.createComponentSnapshot (fresh.loudnessView.getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (vt::test::samePixels (shown, expected));
}

// An unreadable file shows the analyser's message in the header and a Dismiss button in the
// footer; nothing else in the window changes, and after Dismiss not a pixel differs.
TEST_F (EditorFiles, AFileThatCannotBeReadShowsItsMessageAndChangesNothingElse)
{
    for (int tick = 0; tick < 10; ++tick)
        tickWithSine();

    const auto before = snapshot();

    editor->analyseFile (juce::File ("/music/notes.txt"));
    editor->pollFileAnalysis();
    files::FileReport failed;
    failed.file = "/music/notes.txt";
    failed.error = "Invalid data found when processing input";
    analyser().finish (failed);
    editor->pollFileAnalysis();

    EXPECT_EQ (editor->fileBanner().kind, Kind::error);
    EXPECT_TRUE (editor->fileBanner().text.contains ("notes.txt")) << editor->fileBanner().text;
    EXPECT_TRUE (editor->fileBanner().text.contains ("Invalid data found when processing input"));
    EXPECT_EQ (editor->loudnessView.shownFile(), nullptr);
    for (const auto view : { views::spectrum, views::loudness, views::stereo, views::spectrogram })
        EXPECT_FALSE (editor->viewShowsFile (view));

    const auto failedImage = snapshot();
    vt::test::savePng (failedImage, "editor-file-error");

    // The subtitle's line in the header and the footer: nowhere else.
    const juce::Rectangle<int> subtitle (91, 32, editor->viewBox.getX() - 8 - 91, 14);
    const auto footer = EditorLayout::forBounds (editor->getLocalBounds()).footer;
    const auto changed = differences (before, failedImage);
    EXPECT_FALSE (changed.isEmpty());
    for (const auto& r : changed)
        EXPECT_TRUE (subtitle.contains (r) || footer.contains (r)) << r.toString();
    EXPECT_GT (countPixels (failedImage, subtitle, isReddish), 20);
    EXPECT_TRUE (editor->dismissButton.isVisible());

    editor->dismissButton.onClick();
    EXPECT_FALSE (editor->dismissButton.isVisible());
    EXPECT_TRUE (vt::test::samePixels (before, snapshot()));
}

// While a file is analysed the footer holds its progress and Cancel, clear of the status and
// of every view; Cancel stops the analyser, and the window is as it was. A report that comes
// back cancelled shows no error.
TEST_F (EditorFiles, ProgressAndCancelSitInTheFooterAndCancelLeavesTheWindowAsItWas)
{
    const auto before = snapshot();
    editor->analyseFile (juce::File ("/music/long.flac"));
    editor->pollFileAnalysis();

    const auto layout = EditorLayout::forBounds (editor->getLocalBounds());
    EXPECT_TRUE (editor->progressBar.isVisible());
    EXPECT_TRUE (editor->cancelButton.isVisible());
    EXPECT_DOUBLE_EQ (editor->fileProgress, 0.25);
    EXPECT_EQ (editor->fileBanner().kind, Kind::analysing);
    for (const auto* control : { static_cast<juce::Component*> (&editor->progressBar), static_cast<juce::Component*> (&editor->cancelButton) })
    {
        EXPECT_TRUE (layout.footer.contains (control->getBounds())) << control->getBounds().toString();
        EXPECT_FALSE (control->getBounds().intersects (editor->footerReadoutArea()));
    }

    editor->cancelButton.onClick();
    EXPECT_EQ (analyser().cancels, 1);
    EXPECT_FALSE (editor->progressBar.isVisible());
    EXPECT_EQ (editor->fileBanner().kind, Kind::none);
    EXPECT_TRUE (vt::test::samePixels (before, snapshot()));

    editor->analyseFile (juce::File ("/music/long.flac"));
    files::FileReport cancelled;
    cancelled.error = files::cancelledError;
    analyser().finish (cancelled);
    editor->pollFileAnalysis();
    EXPECT_EQ (editor->fileBanner().kind, Kind::none);
    EXPECT_TRUE (vt::test::samePixels (before, snapshot()));
}

TEST_F (EditorFiles, ADroppedFileIsAnalysed)
{
    EXPECT_TRUE (editor->isInterestedInFileDrag ({ "/music/a.wav" }));
    editor->filesDropped ({ "/music/a.wav", "/music/b.wav" }, 10, 10);
    EXPECT_EQ (analyser().starts, 1);
    EXPECT_EQ (analyser().current, juce::File ("/music/a.wav"));
}

// Without a registered analyser (the plug-ins) the window takes no file and holds no file
// control.
TEST (EditorWithoutFiles, ThePluginsWindowTakesNoFile)
{
    Processor processor;
    Editor editor (processor);
    editor.stopTimer();
    EXPECT_FALSE (editor.isInterestedInFileDrag ({ "/music/a.wav" }));
    editor.analyseFile (juce::File ("/music/a.wav"));
    editor.pollFileAnalysis();
    EXPECT_EQ (editor.fileBanner().kind, Kind::none);
    EXPECT_EQ (editor.progressBar.getParentComponent(), nullptr);
    EXPECT_EQ (editor.liveButton.getParentComponent(), nullptr);
}
