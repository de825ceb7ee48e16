#include "EditorTestFixture.h"
#include "support/ImageProbes.h"

#include "editor/meters/MeterMaths.h"
#include "editor/Readouts.h"

namespace
{

using vt::Spectrum;
constexpr float minusInf = -std::numeric_limits<float>::infinity();

/** An editor whose spectrum has run for a while in Left / Right mode, so both curves hold
    real averages and peaks. */
class EditorHandlers : public vt::testing::EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        setParameter (vt::ids::mode, 2.0f);

        // Six ticks of 1600: a whole 8192-sample frame has arrived, so peak hold has begun.
        for (int i = 0; i < 6; ++i)
            tickWithSine();

        ASSERT_EQ (editor->spectrum.curveCount, 2);
        pointCount = editor->spectrum.curves[0].levels.size();
        ASSERT_EQ (pointCount, 380u);
        ASSERT_TRUE (averagesRunning() && peaksHeld());
    }

    bool averagesRunning() const
    {
        return noneEqual (editor->spectrum.curves[0].averages, -1.0f) && noneEqual (editor->spectrum.curves[1].averages, -1.0f);
    }

    bool averagesRestarted() const
    {
        return allEqual (editor->spectrum.curves[0].averages, -1.0f) && allEqual (editor->spectrum.curves[1].averages, -1.0f);
    }

    bool peaksHeld() const
    {
        return noneEqual (editor->spectrum.curves[0].peaks, Spectrum::floorDb) && noneEqual (editor->spectrum.curves[1].peaks, Spectrum::floorDb);
    }

    bool peaksCleared() const
    {
        return allEqual (editor->spectrum.curves[0].peaks, Spectrum::floorDb) && allEqual (editor->spectrum.curves[1].peaks, Spectrum::floorDb);
    }

    bool lengthsKept() const
    {
        for (const auto& curve : editor->spectrum.curves)
            if (curve.levels.size() != pointCount || curve.averages.size() != pointCount || curve.peaks.size() != pointCount)
                return false;

        return true;
    }

    /** The state of a processor with one parameter changed, as a host would restore it. */
    juce::MemoryBlock stateWith (const char* id, float plainValue)
    {
        vt::Processor other;
        juce::MemoryBlock mine;
        processor.getStateInformation (mine);
        other.setStateInformation (mine.getData(), (int) mine.getSize());
        auto* parameter = other.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        juce::MemoryBlock result;
        other.getStateInformation (result);
        return result;
    }

    size_t pointCount = 0;
};

struct RestartCase
{
    const char* name;
    const char* parameterId;
    juce::ComboBox vt::Editor::* box;
    int newIndex;
    bool restarts;
};

void PrintTo (const RestartCase& c, std::ostream* os) { *os << c.name; }

class EditorRestart : public EditorHandlers, public ::testing::WithParamInterface<RestartCase> {};

TEST_P (EditorRestart, SelectingInTheBox)
{
    const auto& c = GetParam();
    (editor.get()->*c.box).setSelectedItemIndex (c.newIndex, juce::sendNotificationSync);

    EXPECT_EQ ((int) processor.apvts.getRawParameterValue (c.parameterId)->load(), c.newIndex);
    EXPECT_EQ (averagesRestarted(), c.restarts);
    EXPECT_EQ (peaksCleared(), c.restarts);
    EXPECT_EQ (averagesRunning(), ! c.restarts);
    EXPECT_TRUE (lengthsKept());
}

TEST_P (EditorRestart, ParameterChangedByTheHost)
{
    const auto& c = GetParam();
    setParameter (c.parameterId, (float) c.newIndex);

    EXPECT_EQ ((editor.get()->*c.box).getSelectedItemIndex(), c.newIndex);
    EXPECT_EQ (averagesRestarted(), c.restarts);
    EXPECT_EQ (peaksCleared(), c.restarts);
    EXPECT_TRUE (lengthsKept());
}

TEST_P (EditorRestart, StateRestoredWhileTheEditorIsOpen)
{
    const auto& c = GetParam();
    const auto state = stateWith (c.parameterId, (float) c.newIndex);
    processor.setStateInformation (state.getData(), (int) state.getSize());

    EXPECT_EQ ((editor.get()->*c.box).getSelectedItemIndex(), c.newIndex);
    EXPECT_EQ (averagesRestarted(), c.restarts);
    EXPECT_EQ (peaksCleared(), c.restarts);
}

INSTANTIATE_TEST_SUITE_P (Boxes, EditorRestart, ::testing::Values (
    RestartCase { "Mode", vt::ids::mode, &vt::Editor::modeBox, 1, true },
    RestartCase { "Resolution", vt::ids::resolution, &vt::Editor::resolutionBox, 4, true },
    RestartCase { "Smoothing", vt::ids::smoothing, &vt::Editor::smoothingBox, 0, false },
    RestartCase { "Slope", vt::ids::slope, &vt::Editor::slopeBox, 3, false },
    RestartCase { "Speed", vt::ids::speed, &vt::Editor::speedBox, 3, false },
    RestartCase { "Range", vt::ids::range, &vt::Editor::rangeBox, 0, false }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (EditorHandlers, PeakHoldClickTogglesTheParameterAndClearsPeaks)
{
    auto& button = editor->peakHoldButton;
    ASSERT_TRUE (button.getClickingTogglesState());

    for (const bool expectedOn : { false, true })
    {
        // A click on a toggling button is exactly this call (Button::internalClickCallback).
        button.setToggleState (! button.getToggleState(), juce::sendNotification);

        EXPECT_EQ (button.getToggleState(), expectedOn);
        EXPECT_EQ (processor.apvts.getRawParameterValue (vt::ids::peakHold)->load() >= 0.5f, expectedOn);
        EXPECT_TRUE (peaksCleared());
        EXPECT_TRUE (averagesRunning());
        EXPECT_TRUE (lengthsKept());

        tickWithSine();
        ASSERT_TRUE (peaksHeld());
    }
}

TEST_F (EditorHandlers, PeakHoldChangedFromOutsideClearsPeaksToo)
{
    ASSERT_TRUE (editor->peakHoldButton.getToggleState());

    setParameter (vt::ids::peakHold, 0.0f);

    EXPECT_FALSE (editor->peakHoldButton.getToggleState());
    EXPECT_TRUE (peaksCleared());
    EXPECT_TRUE (averagesRunning());
}

TEST_F (EditorHandlers, ResetClearsPeaksAndStartsLoudnessOverButLeavesTheRestAlone)
{
    // Loud enough for a few loudness blocks and held level peaks.
    for (int i = 0; i < 20; ++i)
        tickWithSine (0.9f);

    ASSERT_TRUE (std::isfinite (processor.loudness.momentary.load()));
    ASSERT_TRUE (std::isfinite (editor->heldPeak[0]) && std::isfinite (editor->heldPeak[1]));

    editor->freezeButton.setToggleState (true, juce::dontSendNotification);
    const auto averagesBefore = editor->spectrum.curves[0].averages;
    const auto metersPeakBefore = editor->meters.peak[0];

    editor->resetButton.onClick();

    EXPECT_TRUE (peaksCleared());
    EXPECT_EQ (editor->spectrum.curves[0].averages, averagesBefore);
    EXPECT_EQ (editor->heldPeak[0], -std::numeric_limits<float>::infinity());
    EXPECT_EQ (editor->heldPeak[1], -std::numeric_limits<float>::infinity());
    EXPECT_EQ (editor->meters.peak[0], metersPeakBefore);
    EXPECT_TRUE (editor->peakHoldButton.getToggleState());
    EXPECT_TRUE (editor->freezeButton.getToggleState());
    EXPECT_FALSE (editor->resetButton.getToggleState());
    EXPECT_TRUE (processor.loudness.resetPending());

    // The audio thread takes the request with its next block, however short.
    const auto x = sine (64, 0.9f);
    process (x, x);

    EXPECT_FALSE (processor.loudness.resetPending());
    EXPECT_EQ (processor.loudness.momentary.load(), -std::numeric_limits<float>::infinity());

    for (const auto& count : processor.loudness.histCount)
        ASSERT_EQ (count.load(), 0u);
}

// The host has stopped calling processBlock; Reset must still show at once. The loudness rows
// show their "no value" form, as in a window that never had audio, until the audio thread has
// cleared the measurement and measured anew.
TEST_F (EditorHandlers, ResetShowsNoLoudnessAtOnceEvenWithTheTransportStopped)
{
    using vt::readouts::loudnessReadings;
    const auto rows = [] (vt::Editor& e)
    {
        const auto layout = vt::meter::layoutFor (e.meterPanel.getLocalBounds().toFloat());
        const auto area = layout.momentaryRow.getUnion (layout.integratedRow).getSmallestIntegerContainer();
        return e.meterPanel.createComponentSnapshot (area, true, 1.0f);
    };

    long t = vt::testing::playSine (processor, 48000.0, 1000.0, 0.5f, 0, 4 * 48000);
    editor->refresh (1.0f / 30.0f);
    const auto before = loudnessReadings (processor.loudness);
    ASSERT_TRUE (std::isfinite (before.momentary) && std::isfinite (before.shortTerm) && std::isfinite (before.integrated));

    vt::Processor silentProcessor;
    vt::Editor neverFed (silentProcessor);
    neverFed.stopTimer();
    ASSERT_FALSE (vt::test::samePixels (rows (*editor), rows (neverFed)));

    editor->resetButton.onClick();

    for (int tick = 0; tick < 3; ++tick)
    {
        const auto shown = loudnessReadings (processor.loudness);
        EXPECT_EQ (shown.momentary, minusInf);
        EXPECT_EQ (shown.shortTerm, minusInf);
        EXPECT_EQ (shown.integrated, minusInf);
        EXPECT_TRUE (vt::test::samePixels (rows (*editor), rows (neverFed))) << "tick " << tick;
        editor->refresh (1.0f / 30.0f);
    }

    // Audio flows again: the first block carries the reset out, and the rows stay empty until
    // a new 400 ms block has been measured.
    t = vt::testing::playSine (processor, 48000.0, 1000.0, 0.5f, t, 64);
    EXPECT_FALSE (processor.loudness.resetPending());
    EXPECT_EQ (loudnessReadings (processor.loudness).momentary, minusInf);

    t = vt::testing::playSine (processor, 48000.0, 1000.0, 0.5f, t, 24000);
    const auto after = loudnessReadings (processor.loudness);
    EXPECT_NEAR (after.momentary, before.momentary, 0.1f);
    EXPECT_NEAR (after.integrated, before.integrated, 0.1f);
    EXPECT_EQ (after.shortTerm, minusInf);   // 3 s have not passed since the reset
}

/** Counts what a host hears from the processor's parameters: value changes and gestures. */
struct HostEar : juce::AudioProcessorListener
{
    explicit HostEar (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostEar() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& processor;
    int changes = 0, gestures = 0;
};

// Opening the window shows the saved settings and tells the host nothing: the attachments
// select them before the handlers are installed. With the window open and a picture built up,
// the same settings coming back from the host (a preset or project reloaded) keep the
// picture; a restored state with another Mode restarts it.
TEST (EditorConstruction, ControlsMirrorTheParametersWithoutRunningHandlers)
{
    vt::Processor processor;
    processor.prepareToPlay (48000.0, 512);
    const std::pair<const char*, float> values[] { { vt::ids::mode, 2.0f }, { vt::ids::resolution, 3.0f }, { vt::ids::smoothing, 0.0f },
                                                   { vt::ids::slope, 3.0f }, { vt::ids::speed, 2.0f }, { vt::ids::range, 2.0f },
                                                   { vt::ids::peakHold, 0.0f } };
    const auto setAll = [&]
    {
        for (const auto& [id, value] : values)
        {
            auto* parameter = processor.apvts.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
    };

    setAll();
    auto host = std::make_unique<HostEar> (processor);
    vt::Editor editor (processor);
    editor.stopTimer();

    EXPECT_EQ (editor.modeBox.getSelectedId(), 3);
    EXPECT_EQ (editor.resolutionBox.getSelectedId(), 4);
    EXPECT_EQ (editor.smoothingBox.getSelectedId(), 1);
    EXPECT_EQ (editor.slopeBox.getSelectedId(), 4);
    EXPECT_EQ (editor.speedBox.getSelectedId(), 3);
    EXPECT_EQ (editor.rangeBox.getSelectedId(), 3);
    EXPECT_FALSE (editor.peakHoldButton.getToggleState());
    EXPECT_EQ (host->changes, 0);
    EXPECT_EQ (host->gestures, 0);
    EXPECT_FALSE (processor.loudness.resetPending());
    host.reset();

    // Three 16384-sample frames: averages run and peaks are held on both curves.
    long t = 0;

    for (int tick = 0; tick < 32; ++tick)
    {
        t = vt::testing::playSine (processor, 48000.0, 1000.0, 0.5f, t, 1600);
        editor.refresh (1.0f / 30.0f);
    }

    const auto& curves = editor.spectrum.curves;
    ASSERT_EQ (editor.spectrum.curveCount, 2);

    for (const auto& curve : curves)
        ASSERT_TRUE (! curve.averages.empty() && std::none_of (curve.averages.begin(), curve.averages.end(), [] (float a) { return a == -1.0f; })
                     && std::any_of (curve.peaks.begin(), curve.peaks.end(), [] (float p) { return p > -100.0f; }));

    const auto built = curves;

    // The same values again, set one by one and as a whole restored state.
    setAll();
    juce::MemoryBlock same;
    processor.getStateInformation (same);
    processor.setStateInformation (same.getData(), (int) same.getSize());

    for (size_t i = 0; i < curves.size(); ++i)
    {
        EXPECT_EQ (curves[i].averages, built[i].averages) << "curve " << i;
        EXPECT_EQ (curves[i].peaks, built[i].peaks) << "curve " << i;
    }

    // A state with another Mode: the picture of the old one must go.
    vt::Processor other;
    other.setStateInformation (same.getData(), (int) same.getSize());
    auto* otherMode = other.apvts.getParameter (vt::ids::mode);
    otherMode->setValueNotifyingHost (otherMode->convertTo0to1 (1.0f));
    juce::MemoryBlock changed;
    other.getStateInformation (changed);
    processor.setStateInformation (changed.getData(), (int) changed.getSize());

    EXPECT_EQ (editor.modeBox.getSelectedId(), 2);

    for (const auto& curve : curves)
        EXPECT_TRUE (std::all_of (curve.averages.begin(), curve.averages.end(), [] (float a) { return a == -1.0f; })
                     && std::all_of (curve.peaks.begin(), curve.peaks.end(), [] (float p) { return p == Spectrum::floorDb; }));
}

} // namespace
