#pragma once

#include "core/Processor.h"
#include "editor/Editor.h"
#include "support/EditorDeletion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace vt::testing
{

/** Plays n pairs of a sine (the same on both channels) through processBlock in blocks, as a
    host would; the phase runs on from sample start, and the next start is returned, so that
    successive calls play one unbroken tone. An amplitude of 0 plays silence. */
inline long playSine (Processor& processor, double rate, double hz, float amplitude, long start, int n, int block = 512)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    for (int done = 0; done < n;)
    {
        const int count = std::min (block, n - done);
        buffer.setSize (2, count, false, false, true);

        for (int i = 0; i < count; ++i)
        {
            const auto t = (double) (start + done + i) / rate;
            const auto x = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * t);
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }

        processor.processBlock (buffer, midi);
        done += count;
    }

    return start + n;
}

/** Index of the display point nearest a frequency, of pointCount log-spaced points from 20 Hz
    to maxHz. [test helper] */
inline size_t pointNearest (double hz, size_t pointCount, double maxHz = 20000.0)
{
    const auto last = (double) (pointCount - 1);
    return (size_t) std::lround (last * std::log (hz / 20.0) / std::log (maxHz / 20.0));
}

/** A processor prepared at 48 kHz with an open editor whose timer is stopped, so that each
    refresh happens only when a test asks for it. */
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.prepareToPlay (48000.0, 512);
        openEditor();
    }

    void TearDown() override
    {
        test::deleteEditor (editor);
    }

    void openEditor()
    {
        test::deleteEditor (editor);
        editor = std::make_unique<Editor> (processor);
        editor->stopTimer();
    }

    /** Sends the pairs through processBlock, as the host's audio thread would. */
    void process (const std::vector<float>& left, const std::vector<float>& right)
    {
        juce::AudioBuffer<float> buffer (2, (int) left.size());
        buffer.copyFrom (0, 0, left.data(), (int) left.size());
        buffer.copyFrom (1, 0, right.data(), (int) right.size());
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    /** n samples of a sine of the given amplitude and frequency at 48 kHz, starting at phase 0. */
    static std::vector<float> sine (int n, float amplitude, double hz = 1000.0)
    {
        std::vector<float> x ((size_t) n);

        for (int i = 0; i < n; ++i)
            x[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0);

        return x;
    }

    /** One tick's worth (1600 pairs) of a sine on both channels, then one refresh. */
    void tickWithSine (float amplitude = 0.5f)
    {
        const auto x = sine (1600, amplitude);
        process (x, x);
        editor->refresh (1.0f / 30.0f);
    }

    void setParameter (const char* id, float plainValue)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    static bool allEqual (const std::vector<float>& values, float expected)
    {
        return std::all_of (values.begin(), values.end(), [=] (float v) { return v == expected; });
    }

    static bool noneEqual (const std::vector<float>& values, float unexpected)
    {
        return std::none_of (values.begin(), values.end(), [=] (float v) { return v == unexpected; });
    }

    Processor processor;
    std::unique_ptr<Editor> editor;
};

} // namespace vt::testing
