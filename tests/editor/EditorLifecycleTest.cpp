/*
 * Checks a vt::Editor across its lifetime: opening and closing under running audio, its starting
 * state and controls, a change of sample rate while it is open, and audio that played before it
 * existed. Blocks go through processBlock() into the processor's FIFO, and refresh() moves them on
 * into the editor's spectrum rings and meters. The tests call refresh() by hand in place of the
 * timer tick, so they decide when the FIFO is read. The processor outlives each editor, so a test
 * must tell state kept in the processor, such as loudness, from state that goes with the window.
 */
#include "EditorTestFixture.h"

#include <algorithm>

#include <atomic>
#include <thread>

namespace
{

constexpr float minusInf = -std::numeric_limits<float>::infinity();

/** A host's audio thread: processes blocks of a sine until told to stop. */
class AudioThread
{
public:
    explicit AudioThread (vt::Processor& p) : processor (p), thread ([this] { run(); }) {}

    // The flag must be set before the join, since run() leaves its loop only when it sees it. The
    // processor has to be declared before this object, so that it is still alive while the last
    // block finishes.
    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    int blocksProcessed() const { return blocks.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        double phase = 0.0;

        // The buffer is filled anew for each block because processBlock() gets it by reference and
        // may change it.
        while (! stop)
        {
            // The phase carries on from block to block, so the sine has no jumps at the block
            // edges. A step of 0.13 radians at 48 kHz is 0.13 * 48000 / 2 pi, about 993 Hz.
            for (int i = 0; i < 512; ++i, phase += 0.13)
                buffer.setSample (0, i, 0.5f * (float) std::sin (phase));

            buffer.copyFrom (1, 0, buffer, 0, 0, 512);
            processor.processBlock (buffer, midi);
            ++blocks;
            std::this_thread::yield();
        }
    }

    vt::Processor& processor;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    // Must stay the last member. Members are built in order of declaration, and run() starts at
    // once and reads stop, blocks and processor, which therefore have to exist already.
    std::thread thread;
};

TEST (EditorLifecycle, OpensAndClosesManyTimesWhileAudioRuns)
{
    vt::Processor processor;
    processor.prepareToPlay (48000.0, 512);
    AudioThread audio (processor);

    for (int round = 0; round < 40; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        // The cast to a reference throws if the processor hands out some other editor type, so the
        // test fails here instead of going on with a null pointer.
        auto& vtEditor = dynamic_cast<vt::Editor&> (*editor);

        for (int tick = 0; tick < 3; ++tick)
            vtEditor.refresh (1.0f / 30.0f);

        // Even rounds close the window while frozen and odd rounds while running, so both ways of
        // closing are met 20 times.
        if (round % 2 == 0)
            vtEditor.freezeButton.setToggleState (true, juce::dontSendNotification);

        vt::test::deleteEditor (editor);
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }

    // The loudness meter lives in the processor and went on measuring throughout.
    const auto start = audio.blocksProcessed();

    // Counting from start makes sure these 200 blocks come after the last window closed. They hold
    // 200 * 512 = 102400 samples, about 2.1 s at 48 kHz, well over the 400 ms block that a
    // momentary loudness value needs.
    while (audio.blocksProcessed() < start + 200)
        std::this_thread::yield();

    EXPECT_TRUE (std::isfinite (processor.loudness.momentary.load()));
}

TEST (EditorLifecycle, ANewEditorStartsFromScratch)
{
    vt::Processor processor;
    processor.prepareToPlay (48000.0, 512);

    {
        vt::Editor first (processor);
        first.stopTimer();
        std::vector<float> x (4800, 0.5f);
        juce::AudioBuffer<float> buffer (2, 4800);
        buffer.copyFrom (0, 0, x.data(), 4800);
        buffer.copyFrom (1, 0, x.data(), 4800);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        first.refresh (1.0f / 30.0f);
        first.freezeButton.setToggleState (true, juce::dontSendNotification);
        // These two assertions show that the first editor really had gathered audio. Without them,
        // the empty state checked below would prove nothing. The inner scope ends right after, so
        // the first editor is gone before the second is built.
        ASSERT_GT (first.spectrum.filled, 0);
        ASSERT_TRUE (std::isfinite (first.heldPeak[0]));
    }

    vt::Editor editor (processor);

    EXPECT_FALSE (editor.freezeButton.getToggleState());
    EXPECT_EQ (editor.spectrum.filled, 0);
    EXPECT_EQ (editor.spectrum.writeIndex, 0);
    EXPECT_EQ (editor.meters.peak[0], minusInf);
    EXPECT_EQ (editor.meters.rms[1], minusInf);
    EXPECT_FALSE (editor.meters.correlationValid);
    EXPECT_EQ (editor.heldPeak[0], minusInf);
    EXPECT_EQ (editor.heldPeak[1], minusInf);
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 1000, 580));
    // The timer is left running in this test because its state is part of what is checked. An
    // interval of 33 ms matches the 1/30 s step passed to refresh() elsewhere.
    EXPECT_TRUE (editor.isTimerRunning());
    EXPECT_EQ (editor.getTimerInterval(), 33);
    EXPECT_EQ (editor.scratchL.size(), 65536u);
    EXPECT_EQ (editor.scratchR.size(), 65536u);
    EXPECT_LE (editor.lastTickMs, juce::Time::getMillisecondCounterHiRes());
    EXPECT_GT (editor.lastTickMs, 0.0);
}

TEST (EditorLifecycle, ChildrenControlsAndTexts)
{
    vt::Processor processor;
    vt::Editor editor (processor);

    EXPECT_EQ (&editor.getLookAndFeel(), &editor.look);
    // The graph has no look of its own: JUCE walks up the parents until it finds one, so this also
    // shows that the editor's look reaches its children.
    EXPECT_EQ (&editor.graph.getLookAndFeel(), &editor.look);

    // Bottom to top: the displays (the Loudness, Stereo and Spectrogram views hidden by
    // default), the view switch, the six boxes, the Stereo and the Loudness view's controls
    // (hidden), the three buttons, then the framework's resizer.
    auto& loudness = editor.loudnessView;
    // Child order is drawing order, with index 0 at the back. A control added to the editor needs
    // an entry here at its exact position, and one in the hidden list too if it starts out
    // invisible.
    const juce::Component* expectedOrder[] { &editor.graph, &editor.loudnessView, &editor.stereoView, &editor.spectrogramView,
                                             &editor.meterPanel, &editor.viewBox, &editor.modeBox, &editor.resolutionBox,
                                             &editor.smoothingBox, &editor.slopeBox, &editor.speedBox, &editor.rangeBox,
                                             &editor.scopeBox, &editor.autoGainBox, &editor.stripBox,
                                             &loudness.targetBox, &loudness.scaleBox, &loudness.historyBox,
                                             &loudness.resetOnPlayButton, &loudness.pauseButton, &loudness.resetButton,
                                             &editor.peakHoldButton, &editor.freezeButton, &editor.resetButton };
    const juce::Component* hidden[] { &editor.loudnessView, &editor.stereoView, &editor.spectrogramView, &editor.scopeBox, &editor.autoGainBox, &editor.stripBox,
                                      &loudness.targetBox, &loudness.scaleBox, &loudness.historyBox,
                                      &loudness.resetOnPlayButton, &loudness.pauseButton, &loudness.resetButton };

    for (int i = 0; i < (int) std::size (expectedOrder); ++i)
    {
        EXPECT_EQ (editor.getChildComponent (i), expectedOrder[i]) << "child " << i;
        // isVisible() reads the component's own flag, not whether it is on screen, so the check
        // works without a desktop window.
        EXPECT_EQ (expectedOrder[i]->isVisible(), std::find (std::begin (hidden), std::end (hidden), expectedOrder[i]) == std::end (hidden))
            << "child " << i;
    }

    // The two extra children are the resizer and the tooltip window, which makes 24 + 2 = 26.
    EXPECT_EQ (editor.getNumChildComponents(), (int) std::size (expectedOrder) + 2);
    // Last and so on top of everything, hidden until a tip is due.
    EXPECT_EQ (editor.getChildComponent (editor.getNumChildComponents() - 1), &editor.tooltipWindow);
    EXPECT_FALSE (editor.tooltipWindow.isVisible());
    EXPECT_EQ (editor.meterPanel.getTitle(), "Level, loudness and correlation meters");

    struct BoxCase { juce::ComboBox& box; const char* title; const juce::StringArray& items; };
    const BoxCase boxes[] {
        { editor.modeBox, "Mode", vt::Processor::modeNames },
        { editor.resolutionBox, "FFT resolution", vt::Processor::resolutionNames },
        { editor.smoothingBox, "Smoothing", vt::Processor::smoothingNames },
        { editor.slopeBox, "Slope", vt::Processor::slopeNames },
        { editor.speedBox, "Speed", vt::Processor::speedNames },
        { editor.rangeBox, "Range", vt::Processor::rangeNames },
    };

    for (const auto& c : boxes)
    {
        EXPECT_EQ (c.box.getTitle(), c.title);
        EXPECT_EQ (c.box.getTooltip(), c.title);
        EXPECT_TRUE (c.box.getName().isEmpty());
        // A wrong count ends the test here, before the loop below compares items that may not
        // exist.
        ASSERT_EQ (c.box.getNumItems(), c.items.size()) << c.title;

        for (int i = 0; i < c.items.size(); ++i)
        {
            // Ids start at 1 because JUCE keeps 0 for "nothing selected"; item i of the name list
            // has id i + 1.
            EXPECT_EQ (c.box.getItemId (i), i + 1);
            EXPECT_EQ (c.box.getItemText (i), c.items[i]);
        }
    }

    EXPECT_EQ (editor.peakHoldButton.getButtonText(), "Peak hold");
    EXPECT_EQ (editor.freezeButton.getButtonText(), "Freeze");
    EXPECT_EQ (editor.resetButton.getButtonText(), "Reset");
    EXPECT_TRUE (editor.peakHoldButton.getClickingTogglesState());
    EXPECT_TRUE (editor.freezeButton.getClickingTogglesState());
    EXPECT_FALSE (editor.resetButton.getClickingTogglesState());
    EXPECT_EQ (editor.peakHoldButton.getTooltip(),
               "Show the highest level reached at each frequency. Double-click the display to clear it.");
    EXPECT_EQ (editor.freezeButton.getTooltip(), "Hold the current picture");
    EXPECT_EQ (editor.resetButton.getTooltip(), "Clear peak hold, level peaks and integrated loudness");
    EXPECT_EQ (editor.boxAttachments.size(), 6u);
    EXPECT_NE (editor.peakHoldAttachment, nullptr);
}

TEST (EditorLifecycle, PrepareToPlayWhileTheEditorIsOpen)
{
    vt::Processor processor;
    processor.prepareToPlay (48000.0, 512);
    vt::Editor editor (processor);
    editor.stopTimer();

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.25f, 512);

    for (int round = 0; round < 5; ++round)
    {
        // This block is read into the rings, so there is something for the re-prepare to clear.
        // The next one is left waiting in the FIFO.
        processor.processBlock (buffer, midi);
        editor.refresh (1.0f / 30.0f);

        // A pending block is dropped by the re-prepare; the editor carries on at the new rate.
        processor.processBlock (buffer, midi);
        // The rate goes 48000, 96000, 44100, 96000 and so on, so each re-prepare is a real change.
        const auto rate = round % 2 == 0 ? 96000.0 : 44100.0;
        processor.prepareToPlay (rate, 256);

        // The rings start over empty, so no sample of the old rate is analysed as the new.
        editor.refresh (1.0f / 30.0f);
        // A pending block that slipped through would leave 512 here, and rings that were not
        // cleared would leave the samples of the first block.
        EXPECT_EQ (editor.spectrum.writeIndex, 0);
        EXPECT_EQ (editor.spectrum.filled, 0);
        EXPECT_EQ (editor.view.sampleRate, rate);
        // Half of either rate, 48000 or 22050 Hz, lies above 20 kHz, so the upper end of the graph
        // stays the same.
        EXPECT_FLOAT_EQ (editor.view.maxHz, 20000.0f);
    }
}

TEST (EditorLifecycle, PrepareOnAnotherThreadNeverDisturbsTheReader)
{
    // A host may re-prepare on its own thread while the editor's timer drains the FIFO.
    vt::Processor processor;
    processor.prepareToPlay (48000.0, 512);
    vt::Editor editor (processor);
    editor.stopTimer();

    std::atomic<bool> done { false };
    // Blocks and re-prepares come from this one thread, so they never overlap each other; only
    // refresh() on the test's thread runs alongside them. The rate changes 20 times in 1000
    // blocks. The audio is silent so that the marker sent later stands out.
    std::thread host ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        buffer.clear();

        for (int i = 0; i < 1000; ++i)
        {
            processor.processBlock (buffer, midi);

            if (i % 50 == 0)
                processor.prepareToPlay (i % 100 == 0 ? 44100.0 : 48000.0, 256);

            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }

        done = true;
    });

    int ticks = 0;

    for (; ! done; ++ticks)
        editor.refresh (1.0f / 30.0f);

    host.join();
    // Shows that the reader did run while the host thread was at work.
    EXPECT_GT (ticks, 1);

    // Whatever was read while the host re-prepared, the next block arrives whole and alone.
    editor.refresh (1.0f / 30.0f);
    // The refresh just before has emptied the FIFO, so this index is the baseline from which the
    // marker's 300 samples are counted.
    const auto writeIndex = editor.spectrum.writeIndex;
    std::vector<float> marker (300, 0.75f);
    juce::AudioBuffer<float> buffer (2, 300);
    buffer.copyFrom (0, 0, marker.data(), 300);
    buffer.copyFrom (1, 0, marker.data(), 300);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    editor.refresh (1.0f / 30.0f);

    EXPECT_EQ (processor.fifo.numReady(), 0);
    EXPECT_EQ (editor.spectrum.writeIndex, (writeIndex + 300) & vt::Spectrum::ringMask);

    // k = 1 is the newest sample and k = 300 the oldest. The mask wraps an index below zero to the
    // end of the ring: with writeIndex 100 and k = 300, -200 becomes the place 200 before the end.
    for (int k = 1; k <= 300; ++k)
        ASSERT_EQ (editor.spectrum.ringL[(size_t) ((editor.spectrum.writeIndex - k) & vt::Spectrum::ringMask)], 0.75f);
}

} // namespace

namespace
{

// A loud tone plays with no window open for longer than the FIFO holds, then silence; then the
// window opens (and later reopens) and watches the silence. Nothing of the tone may show:
// what waited in the FIFO is long gone from the speakers.
TEST (EditorLifecycle, AWindowOpenedLaterShowsNothingOfAudioFromBeforeIt)
{
    const std::pair<double, int> setups[] { { 44100.0, 441 }, { 96000.0, 512 }, { 8000.0, 64 } };

    for (const auto& [rate, block] : setups)
    {
        vt::Processor processor;
        processor.prepareToPlay (rate, block);
        long t = 0;
        std::unique_ptr<vt::Editor> editor;

        for (int opening = 0; opening < 2; ++opening)
        {
            // The old window must go before the tone is played. Assigning the new editor alone
            // would keep the old one alive until after the new one was built.
            editor.reset();   // closed (the first time: never open yet)
            // One second more than the FIFO holds, so it overflows while nobody reads it. t
            // carries the sample position through all the calls.
            t = vt::testing::playSine (processor, rate, 1000.0, 0.9f, t, vt::StereoFifo::capacity + (int) rate, block);
            t = vt::testing::playSine (processor, rate, 1000.0, 0.0f, t, (int) rate / 2, block);

            editor = std::make_unique<vt::Editor> (processor);
            editor->stopTimer();

            // Well over a whole frame of the largest FFT, so peak hold is running.
            for (int tick = 0; tick < 40; ++tick)
            {
                t = vt::testing::playSine (processor, rate, 1000.0, 0.0f, t, std::max (1, (int) rate / 30), block);
                editor->refresh (1.0f / 30.0f);
            }

            const auto where = "rate " + std::to_string (rate) + ", opening " + std::to_string (opening);
            // Peak hold starts only after a whole frame in a row. With fewer samples the peaks
            // would still lie at the floor, and the check on them would pass without testing
            // anything.
            ASSERT_GE (editor->spectrum.contiguous, 1 << editor->spectrum.order) << where;

            for (int c = 0; c < 2; ++c)
            {
                // Digital silence has a peak of minus infinity, so a single leftover sample of the
                // tone would give a finite value, up to about -0.9 dB for an amplitude of 0.9.
                EXPECT_EQ (editor->heldPeak[c], minusInf) << where;
                EXPECT_EQ (editor->meters.peak[c], minusInf) << where;
            }

            const auto& peaks = editor->spectrum.curves[0].peaks;
            ASSERT_FALSE (peaks.empty());
            EXPECT_LT (*std::max_element (peaks.begin(), peaks.end()), -150.0f) << where;
        }
    }
}

} // namespace
