#include "editor/Editor.h"
#include "editor/meters/MeterMaths.h"
#include "editor/meters/MeterScales.h"

#include "support/AllocationCounter.h"
#include "support/ImageProbes.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The meter panel with a broadcast meter chosen: each meter's scale and zones, the bar at the
// reading the meter computed, its read-outs, and the digital peak's picture untouched by a
// trip through the other meters. Plus the scales' arithmetic.

namespace
{
    using vt::BroadcastMeterType;
    using T = BroadcastMeterType;

    bool isTealish (juce::Colour c)  { return c.getGreen() > c.getRed() + 40 && c.getBlue() > c.getRed() + 30; }
    bool isAmberish (juce::Colour c) { return c.getRed() > c.getBlue() + 60 && c.getGreen() > c.getBlue() + 25; }
    bool isReddish (juce::Colour c)  { return c.getRed() > c.getGreen() + 40 && c.getRed() > c.getBlue() + 40; }

    class BroadcastMeterPanel : public ::testing::Test
    {
    protected:
        vt::Processor processor;
        vt::Editor editor { processor };
        vt::Editor::MeterPanel& panel = editor.meterPanel;

        vt::meter::Layout layout() const { return vt::meter::layoutFor (panel.getLocalBounds().toFloat()); }

        juce::Image render() { return panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f); }

        void choose (int choice, int alignment = 0)
        {
            processor.meterSettings.meter = choice;
            processor.meterSettings.alignment = alignment;
            editor.broadcastMeter.follow (processor.meterSettings, 48000.0);
        }

        // Two seconds of a 997 Hz tone at the level, on both channels.
        void feedTone (double dbfs)
        {
            const auto tone = vt::test::sine (997.0, vt::test::dbfsToAmplitude (dbfs), 48000.0, 96000);
            for (int pos = 0; pos < 96000; pos += 1600)
                editor.broadcastMeter.update (tone.data() + pos, tone.data() + pos, 1600);
        }
    };
}

TEST_F (BroadcastMeterPanel, TheDigitalPeakLooksAsItDidAfterATripThroughTheOtherMeters)
{
    const auto before = render();

    for (int choice = 1; choice < vt::meterChoiceCount; ++choice)
    {
        choose (choice);
        feedTone (-12.0);
        render();
    }

    choose (0);
    const auto after = render();
    ASSERT_EQ (before.getBounds(), after.getBounds());
    int differing = 0;
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            differing += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}

TEST_F (BroadcastMeterPanel, BarsStandAtTheMetersReadingInTheirZonesColours)
{
    // A tone at -10 dBFS with EBU R 68's alignment: +8 dB on the EBU scale (amber, below the
    // permitted maximum +9), 6.0 on the BBC's (at its red line), +10 on K-20 (red above +4).
    struct Case { T type; double reading; bool (*colourBelow) (juce::Colour); const char* text; };
    const Case cases[] { { T::ppmEbu, 8.0, isAmberish, "+8.0 dB" }, { T::ppmBbc, 6.0, isAmberish, "6.0 PPM" },
                         { T::k20, 10.0, isReddish, "+10.0 dB" }, { T::vu, 8.0, isReddish, "+8.0 VU" },
                         { T::ppmDin, -1.0, isAmberish, "-1.0 dB" } };

    for (const auto& c : cases)
    {
        choose (1 + (int) c.type);
        feedTone (-10.0);
        const auto image = render();
        vt::test::savePng (image, juce::String ("meters-") + vt::traitsOf (c.type).key);
        const auto l = layout();
        const auto top = vt::meter::readingY (c.type, c.reading, l.barTop, l.barHeight);
        const auto bar = l.bars[0];
        const auto x = (int) bar.getCentreX();

        EXPECT_TRUE (c.colourBelow (image.getPixelAt (x, (int) top + 3))) << vt::traitsOf (c.type).key << " at " << top;
        EXPECT_FALSE (isTealish (image.getPixelAt (x, (int) top - 3)) || isAmberish (image.getPixelAt (x, (int) top - 3))
                      || isReddish (image.getPixelAt (x, (int) top - 3))) << vt::traitsOf (c.type).key;
        EXPECT_TRUE (isTealish (image.getPixelAt (x, (int) (l.barTop + l.barHeight) - 3))) << vt::traitsOf (c.type).key;
        EXPECT_EQ (editor.broadcastMeter.readingText.text, c.text) << vt::traitsOf (c.type).key;
        EXPECT_EQ (editor.broadcastMeter.dbfsText.text, "-10.0") << vt::traitsOf (c.type).key;
    }
}

TEST_F (BroadcastMeterPanel, TheAlignmentMovesTheAnalogueScalesOnly)
{
    choose (1 + (int) T::ppmBbc, 1);
    feedTone (-20.0);
    render();
    EXPECT_EQ (editor.broadcastMeter.readingText.text, "4.0 PPM");   // SMPTE RP 155: -20 dBFS is the alignment

    choose (1 + (int) T::k14, 1);
    feedTone (-20.0);
    render();
    EXPECT_EQ (editor.broadcastMeter.readingText.text, "-6.0 dB");   // fixed to full scale
}

TEST_F (BroadcastMeterPanel, RefreshingAChosenMeterAllocatesNothing)
{
    // The audio reaches the panel's meter through the FIFO on the editor's refresh, which must
    // stay free of allocation with any meter chosen, as it is with the digital peak.
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 1600);
    juce::MidiBuffer midi;
    const auto tone = vt::test::sine (997.0, 0.1, 48000.0, 1600);

    for (int choice = 1; choice < vt::meterChoiceCount; ++choice)
    {
        processor.meterSettings.meter = choice;

        for (int tick = 0; tick < 30; ++tick)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, tone.data(), 1600);
            processor.processBlock (buffer, midi);

            if (tick < 2)
            {
                editor.refresh (1.0f / 30.0f);   // the first refresh after a new choice starts the meter
                continue;
            }

            const vt::test::ScopedAllocationCount allocations;
            editor.refresh (1.0f / 30.0f);
            EXPECT_EQ (allocations.count(), 0u) << vt::meterChoiceName (choice) << ", tick " << tick;
        }

        EXPECT_NEAR (editor.broadcastMeter.highestDbfs(), -20.0, 0.3) << vt::meterChoiceName (choice);
    }
}

TEST (MeterScales, MarksLieOnTheirScalesTopToBottom)
{
    for (const auto& traits : vt::broadcastMeterTraits)
    {
        const auto& marks = vt::meter::scaleMarks (traits.type);
        ASSERT_GE (marks.size(), 7u) << traits.key;
        for (size_t i = 0; i < marks.size(); ++i)
        {
            EXPECT_GE (marks[i].reading, traits.lowest) << traits.key;
            EXPECT_LE (marks[i].reading, traits.highest) << traits.key;
            if (i > 0)
                EXPECT_LT (marks[i].reading, marks[i - 1].reading) << traits.key;
        }

        EXPECT_EQ (vt::meter::readingY (traits.type, traits.highest, 10.0f, 200.0f), 10.0f);
        EXPECT_EQ (vt::meter::readingY (traits.type, traits.lowest, 10.0f, 200.0f), 210.0f);
        EXPECT_EQ (vt::meter::readingY (traits.type, traits.highest + 50.0, 10.0f, 200.0f), 10.0f);
        EXPECT_EQ (vt::meter::readingY (traits.type, -std::numeric_limits<double>::infinity(), 10.0f, 200.0f), 210.0f);
        EXPECT_EQ (vt::meter::readingY (traits.type, std::nan (""), 10.0f, 200.0f), 210.0f);
        EXPECT_LE (vt::meter::amberFrom (traits.type), vt::meter::redFrom (traits.type)) << traits.key;
    }

    // The BBC's marks are evenly spaced, 4 dB each; TEST is the alignment on the Nordic and EBU scales.
    const auto y = [] (double r) { return vt::meter::readingY (T::ppmBbc, r, 0.0f, 750.0f); };
    EXPECT_FLOAT_EQ (y (1) - y (2), y (6) - y (7));
    EXPECT_EQ (vt::meter::scaleMarks (T::ppmEbu)[3].reading, 0.0);
    EXPECT_STREQ (vt::meter::scaleMarks (T::ppmEbu)[3].label, "TEST");
    EXPECT_STREQ (vt::meter::scaleMarks (T::ppmNordic)[3].label, "TEST");
}

TEST (MeterScales, ReadingTextsCarryTheirUnits)
{
    EXPECT_EQ (vt::meter::readingText (T::ppmBbc, 5.64), "5.6 PPM");
    EXPECT_EQ (vt::meter::readingText (T::ppmEbu, 3.0), "+3.0 dB");
    EXPECT_EQ (vt::meter::readingText (T::vu, -2.04), "-2.0 VU");
    EXPECT_EQ (vt::meter::readingText (T::vu, -0.01), "0.0 VU");
    EXPECT_EQ (vt::meter::readingText (T::k20, -std::numeric_limits<double>::infinity()), "--");
    EXPECT_EQ (vt::meter::readingText (T::k20, std::nan ("")), "--");
}
