#include "editor/EditorTestFixture.h"
#include "editor/stereo/StereoMaths.h"
#include "support/AllocationCounter.h"
#include "support/ImageProbes.h"
#include "support/Repaints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

// The Stereo view: the vectorscope's geometry worked out by hand, what its pixels show, its
// display-only auto-gain, its saved settings and a tick that allocates nothing.

namespace
{
    using vt::ScopeMode;

    TEST (StereoMaths, PairsLandOnTheirLinesInBothModes)
    {
        // A 200 x 200 area with a margin of 10: centre (100, 100), radius 90 for Lissajous;
        // the polar half disc is 180 wide and 90 high, centred: its centre sits at y = 145.
        const juce::Rectangle<float> area (0.0f, 0.0f, 200.0f, 200.0f);
        const auto lissajous = vt::stereo::scopeGeometry (area, ScopeMode::lissajous, 10.0f);
        const auto polar = vt::stereo::scopeGeometry (area, ScopeMode::polar, 10.0f);

        const struct { float left, right; juce::Point<float> lissajous, polar; } cases[] {
            { 1.0f, 1.0f, { 100.0f, 10.0f }, { 100.0f, 55.0f } },      // mono: straight up to the edge
            { -1.0f, -1.0f, { 100.0f, 190.0f }, { 100.0f, 55.0f } },   // its negation: down, folded up in polar
            { 1.0f, 0.0f, { 55.0f, 55.0f }, { 55.0f, 100.0f } },       // left only: up to the left at 45 degrees
            { 0.0f, 1.0f, { 145.0f, 55.0f }, { 145.0f, 100.0f } },     // right only: up to the right
            { 1.0f, -1.0f, { 10.0f, 100.0f }, { 10.0f, 145.0f } },     // opposite polarity: across
            { 0.0f, 0.0f, { 100.0f, 100.0f }, { 100.0f, 145.0f } },
        };

        for (const auto& c : cases)
        {
            EXPECT_EQ (lissajous.pointFor (c.left, c.right, 1.0f), c.lissajous) << c.left << ", " << c.right;
            EXPECT_EQ (polar.pointFor (c.left, c.right, 1.0f), c.polar) << c.left << ", " << c.right;
        }

        // A gain of 2 draws a pair of 0.5 where one of 1 lands at gain 1.
        EXPECT_EQ (lissajous.pointFor (0.5f, 0.0f, 2.0f), lissajous.pointFor (1.0f, 0.0f, 1.0f));

        // Read back: left only reads -45 degrees at -3.01 dBFS (mean power of 1 and 0).
        const auto reading = lissajous.readingAt ({ 55.0f, 55.0f }, 1.0f);
        EXPECT_NEAR (reading.angleDegrees, -45.0f, 1e-4f);
        EXPECT_NEAR (reading.levelDb, -3.0103f, 1e-3f);
        EXPECT_NEAR (polar.readingAt ({ 10.0f, 145.0f }, 1.0f).angleDegrees, -90.0f, 1e-4f);
        EXPECT_TRUE (lissajous.contains ({ 100.0f, 11.0f }));
        EXPECT_FALSE (lissajous.contains ({ 20.0f, 20.0f }));
        EXPECT_FALSE (polar.contains ({ 100.0f, 150.0f }));
    }

    TEST (StereoMaths, AutoGainBringsThePeakNearTheEdgeWithinItsLimits)
    {
        vt::stereo::AutoGain gain;
        EXPECT_EQ (gain.gain(), vt::stereo::AutoGain::maxGain);   // silence: the most gain, not infinity

        gain.update (1.0f, 0.0f);
        EXPECT_EQ (gain.gain(), vt::stereo::AutoGain::headroom);  // full scale too lands inside the edge

        vt::stereo::AutoGain quiet;
        quiet.update (0.0316227766f, 0.0f);                       // -30 dBFS
        EXPECT_NEAR (quiet.gain() * 0.0316227766f, vt::stereo::AutoGain::headroom, 1e-5f);

        // A louder signal takes over at once; a quieter one only after the release.
        quiet.update (0.5f, 0.0f);
        EXPECT_NEAR (quiet.gain(), vt::stereo::AutoGain::headroom / 0.5f, 1e-5f);
        quiet.update (0.0f, vt::stereo::AutoGain::releaseSeconds);
        EXPECT_NEAR (quiet.envelope, 0.5f * std::exp (-1.0f), 1e-5f);

        quiet.update (std::numeric_limits<float>::quiet_NaN(), 0.0f);
        EXPECT_TRUE (std::isfinite (quiet.gain()));
    }

    TEST (StereoMaths, PersistenceBrightensFadesAndLeavesATraceAsWorkedOut)
    {
        namespace stereo = vt::stereo;

        // A point adds 110 / 255 of heat, shown at brightness 255 * heat^0.55: 160.6 from
        // nothing; 161 is a heat of 110.5, plus 110 shows as 235.4; a third saturates.
        const auto& brighter = stereo::pointBrightening();
        EXPECT_EQ (brighter[0], 161);
        EXPECT_EQ (brighter[161], 235);
        EXPECT_EQ (brighter[235], 255);
        EXPECT_EQ (brighter[255], 255);

        // A 30 Hz tick: factor 256 e^(-1/30 / 0.27) = 226.3; the trace loses 73 / 0.9 per
        // second, 2.70 a tick, in whole steps with the rest carried: 2, 3, 3 ... 73 in 0.9 s.
        auto carry = 0.0f;
        const auto tick = stereo::ScopeFade::forTick (1.0f / 30.0f, carry);
        EXPECT_EQ (tick.factor, 226);
        EXPECT_EQ (tick.traceStep, 2);
        int steps = tick.traceStep;
        for (int i = 1; i < 27; ++i)
            steps += stereo::ScopeFade::forTick (1.0f / 30.0f, carry).traceStep;
        EXPECT_NEAR (steps, 73, 1);   // the trace is gone within 0.9 s

        auto still = 0.0f;
        EXPECT_EQ (stereo::ScopeFade::forTick (0.0f, still).factor, 256);
        EXPECT_EQ (stereo::ScopeFade::forTick (0.0f, still).traceStep, 0);

        // Bytes faded and composed over a base of 16 towards a colour of 224, each worked out
        // as brightness b * factor / 256 (not below the trace, 73) or b - step at or below
        // the trace, and the byte as 16 + 208 * w / 256 with w = b + b / 128, rounded down.
        const struct { int before; stereo::ScopeFade fade; int after, frame; } cases[] {
            { 200, tick, 176, 159 },                           // 176.6; 16 + 208 * 177 / 256 = 159.8
            { 80, tick, 73, 75 },                              // 70.6 is below the trace: 73
            { 73, { 226, 3 }, 70, 72 },                        // on the trace: a step of 3
            { 2, { 226, 3 }, 0, 16 },                          // gone: the base itself
            { 255, {}, 255, 224 },                             // no time passed: the colour itself
            { 255, stereo::ScopeFade::toNothing(), 0, 16 },    // cleared
            { 50, stereo::ScopeFade::toNothing(), 0, 16 },
        };

        for (const auto wide : { true, false })
            for (const auto& c : cases)
            {
                // A row long enough for the vector steps and a remainder after them.
                constexpr int n = 75;
                std::vector<std::uint8_t> brightness (n, (std::uint8_t) c.before), frame (n, 0);
                const std::vector<std::uint8_t> base (n, 16), colour (n, 224);
                const auto lit = stereo::fadeAndCompose (brightness.data(), base.data(), colour.data(), frame.data(), n, c.fade, wide);

                for (int i = 0; i < n; ++i)
                {
                    EXPECT_EQ (brightness[(size_t) i], c.after) << c.before << " at " << i << (wide ? " (wide)" : "");
                    EXPECT_EQ (frame[(size_t) i], c.frame) << c.before << " at " << i << (wide ? " (wide)" : "");
                }

                EXPECT_EQ (lit != 0, c.after != 0) << c.before;
            }
    }

    TEST (StereoMaths, TextsShowNoValueAsDashes)
    {
        EXPECT_EQ (vt::stereo::balanceText (6.04f), "L 6.0 dB");
        EXPECT_EQ (vt::stereo::balanceText (-1.0f), "R 1.0 dB");
        EXPECT_EQ (vt::stereo::balanceText (-0.01f), "0.0 dB");
        EXPECT_EQ (vt::stereo::balanceText (std::numeric_limits<float>::quiet_NaN()), "--");
        EXPECT_EQ (vt::stereo::monoLossText (-3.01f), "-3.0 LU");
        EXPECT_EQ (vt::stereo::monoLossText (-0.01f), "0.0 LU");
        EXPECT_EQ (vt::stereo::monoLossText (-60.0f), "< -60 LU");
        EXPECT_EQ (vt::stereo::monoLossText (std::numeric_limits<float>::quiet_NaN()), "--");
    }

    //==============================================================================
    using Pair = std::function<std::pair<float, float> (double)>;   // the pair at time t

    struct ScopeCase
    {
        int width, height;
        float scale;
    };

    class StereoScope : public vt::testing::EditorFixture,
                        public ::testing::WithParamInterface<ScopeCase>
    {
    protected:
        void SetUp() override
        {
            EditorFixture::SetUp();
            processor.loudnessSettings.view = vt::views::stereo;
            processor.stereoSettings.autoGain = false;
            openEditor();
            editor->setSize (GetParam().width, GetParam().height);
            render();   // the first paint fixes the device grid the points are drawn on
        }

        juce::Image render()
        {
            auto& view = editor->stereoView;
            return view.createComponentSnapshot (view.getLocalBounds(), true, GetParam().scale);
        }

        /** A few ticks of the signal through processBlock and the refresh. */
        void play (const Pair& pair)
        {
            for (int tick = 0; tick < 3; ++tick)
            {
                std::vector<float> left (1600), right (1600);
                for (size_t i = 0; i < left.size(); ++i)
                    std::tie (left[i], right[i]) = pair ((double) (tick * 1600 + (int) i) / 48000.0);
                process (left, right);
                editor->refresh (1.0f / 30.0f);
            }
        }

        /** The lit pixels of the scope, the top-left square of the given side: clearly teal,
            unlike its grid and labels. */
        static std::vector<juce::Point<int>> litPixels (const juce::Image& image, int side)
        {
            std::vector<juce::Point<int>> lit;

            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                {
                    const auto c = image.getPixelAt (x, y);
                    if (c.getGreen() - c.getRed() > 60)
                        lit.push_back ({ x, y });
                }

            return lit;
        }
    };

    TEST_P (StereoScope, MonoLeftRightAndOppositePolarityLandOnTheirLines)
    {
        // The view fills the graph's place; the scope is its top-left square of side
        // min (0.42 w, h - 126) (read-outs 116 and a gap of 10 under it), reduced by 14 on each
        // side: centre and radius in device pixels.
        const auto scale = GetParam().scale;
        const auto& view = editor->stereoView;
        const auto side = std::min ((int) ((float) view.getWidth() * 0.42f), view.getHeight() - 126);
        const auto centre = (float) side * 0.5f * scale;
        const auto radius = ((float) side * 0.5f - 14.0f) * scale;

        const double pi = juce::MathConstants<double>::pi;
        const auto tone = [pi] (double t) { return 0.8f * (float) std::sin (2.0 * pi * 441.0 * t); };

        // Each line through the centre as (across, up) per unit of the tone, with its reach.
        const struct { const char* name; Pair pair; float across, up; } cases[] {
            { "mono", [&] (double t) { return std::pair (tone (t), tone (t)); }, 0.0f, 1.0f },
            { "left only", [&] (double t) { return std::pair (tone (t), 0.0f); }, -0.5f, 0.5f },
            { "right only", [&] (double t) { return std::pair (0.0f, tone (t)); }, 0.5f, 0.5f },
            { "opposite", [&] (double t) { return std::pair (tone (t), -tone (t)); }, -1.0f, 0.0f },
        };

        for (const auto& c : cases)
        {
            editor->stereoView.clearScope();
            play (c.pair);
            const auto image = render();
            const auto lit = litPixels (image, (int) ((float) side * scale));
            ASSERT_GT (lit.size(), (size_t) (radius * 0.8f)) << c.name;

            auto reach = 0.0f;

            for (const auto& p : lit)
            {
                // Distance of the pixel's centre from the line, and how far along it lies.
                const auto dx = (float) p.x + 0.5f - centre, dy = centre - ((float) p.y + 0.5f);
                const auto length = std::hypot (c.across, c.up);
                const auto off = std::abs (dx * c.up - dy * c.across) / length;
                EXPECT_LE (off, 1.5f) << c.name << " at " << p.x << ", " << p.y;
                reach = std::max (reach, std::abs (dx * c.across + dy * c.up) / length);
            }

            // The tone's peak of 0.8 reaches 0.8 of the way along the line's full-scale length.
            EXPECT_NEAR (reach, 0.8f * radius * std::hypot (c.across, c.up), 2.0f * scale) << c.name;
        }
    }

    INSTANTIATE_TEST_SUITE_P (SizesAndScales, StereoScope,
                              ::testing::Values (ScopeCase { 1000, 580, 1.0f }, ScopeCase { 2000, 1200, 1.0f },
                                                 ScopeCase { 1000, 580, 2.0f }),
                              [] (const auto& testCase)
                              {
                                  return std::to_string (testCase.param.width) + "x" + std::to_string (testCase.param.height)
                                       + "_x" + std::to_string ((int) testCase.param.scale);
                              });

    //==============================================================================
    class StereoView : public vt::testing::EditorFixture
    {
    protected:
        void SetUp() override
        {
            EditorFixture::SetUp();
            processor.loudnessSettings.view = vt::views::stereo;
            openEditor();
        }

        /** Plays ticks of a two-tone stereo signal at the amplitude, then renders the scope. */
        juce::Image playAndRender (float amplitude, int ticks = 40)
        {
            for (int tick = 0; tick < ticks; ++tick)
            {
                std::vector<float> left (1600), right (1600);
                for (int i = 0; i < 1600; ++i)
                {
                    const auto t = (double) (tick * 1600 + i) / 48000.0;
                    left[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 300.0 * t);
                    right[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 300.0 * t + 1.0);
                }
                process (left, right);
                editor->refresh (1.0f / 30.0f);
            }

            auto& view = editor->stereoView;
            const auto scope = vt::StereoView::Layout::forBounds (view.getLocalBounds()).scope;
            return view.createComponentSnapshot (scope, true, 1.0f);
        }
    };

    TEST_F (StereoView, AutoGainDrawsMinus30dBFSLikeZeroAndChangesNoReading)
    {
        editor->stereoView.createComponentSnapshot (editor->stereoView.getLocalBounds());
        const auto loud = playAndRender (1.0f);
        const auto loudCorrelation = editor->meters.correlation;

        openEditor();
        editor->stereoView.createComponentSnapshot (editor->stereoView.getLocalBounds());
        const auto quiet = playAndRender (0.0316227766f);

        int differing = 0;
        for (int y = 0; y < loud.getHeight(); ++y)
            for (int x = 0; x < loud.getWidth(); ++x)
                differing += vt::test::isNear (loud.getPixelAt (x, y), quiet.getPixelAt (x, y), 24) ? 0 : 1;

        EXPECT_LT (differing, loud.getWidth() * loud.getHeight() / 200) << "pixels that differ";
        EXPECT_GT (editor->stereoView.displayGain(), 25.0f);

        // The readings come from the audio alone: the same correlation at either level, and
        // the display gain is not in any of them.
        EXPECT_NEAR (editor->meters.correlation, loudCorrelation, 1e-4f);
        EXPECT_NEAR (editor->meters.correlation, std::cos (1.0f), 0.02f);
    }

    TEST_F (StereoView, OffDrawsAQuietSignalSmallAndDoubleClickClears)
    {
        processor.stereoSettings.autoGain = false;
        editor->stereoView.createComponentSnapshot (editor->stereoView.getLocalBounds());
        const auto quiet = playAndRender (0.0316227766f);
        EXPECT_EQ (editor->stereoView.displayGain(), 1.0f);

        // At -30 dBFS the points stay within 4 % of the radius round the centre.
        const auto side = (float) quiet.getWidth();
        int lit = 0, far = 0;
        for (int y = 0; y < quiet.getHeight(); ++y)
            for (int x = 0; x < quiet.getWidth(); ++x)
            {
                const auto c = quiet.getPixelAt (x, y);
                if (c.getGreen() - c.getRed() > 60)
                {
                    ++lit;
                    far += std::hypot ((float) x + 0.5f - side * 0.5f, (float) y + 0.5f - side * 0.5f) > 0.04f * (side * 0.5f - 14.0f) + 1.5f ? 1 : 0;
                }
            }

        EXPECT_GT (lit, 0);
        EXPECT_EQ (far, 0);

        auto& view = editor->stereoView;
        const auto centre = vt::StereoView::Layout::forBounds (view.getLocalBounds()).scope.getCentre();
        view.mouseDoubleClick (vt::test::mouseEventAt (view, centre.toFloat()));
        const auto cleared = view.createComponentSnapshot (vt::StereoView::Layout::forBounds (view.getLocalBounds()).scope);
        EXPECT_EQ (vt::test::countPixels (cleared, cleared.getBounds(), [] (juce::Colour c) { return c.getGreen() - c.getRed() > 60; }), 0);
    }

    TEST_F (StereoView, PointsFadeToAFaintTraceThatIsGoneWithinTwoSeconds)
    {
        processor.stereoSettings.autoGain = false;
        auto& view = editor->stereoView;
        const auto scope = vt::StereoView::Layout::forBounds (view.getLocalBounds()).scope;
        const auto empty = view.createComponentSnapshot (scope, true, 1.0f);
        const auto clearlyLit = [] (juce::Colour c) { return c.getGreen() - c.getRed() > 60; };
        const auto differing = [&empty] (const juce::Image& image)
        {
            int n = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    n += image.getPixelAt (x, y) == empty.getPixelAt (x, y) ? 0 : 1;
            return n;
        };

        const auto shown = playAndRender (0.5f, 6);
        ASSERT_GT (vt::test::countPixels (shown, shown.getBounds(), clearlyLit), 100);

        // Ticks without new samples: after half a second no point is bright any more, but
        // their trace still shows; within two seconds the scope is empty again.
        const auto ticks = [this] (int count)
        {
            for (int i = 0; i < count; ++i)
                editor->refresh (1.0f / 30.0f);
        };

        ticks (15);
        const auto faded = view.createComponentSnapshot (scope, true, 1.0f);
        EXPECT_EQ (vt::test::countPixels (faded, faded.getBounds(), clearlyLit), 0);
        EXPECT_GT (differing (faded), 100);

        ticks (45);
        EXPECT_EQ (differing (view.createComponentSnapshot (scope, true, 1.0f)), 0);
    }

    TEST_F (StereoView, TheChoiceAndTheViewsSettingsSurviveSaveAndRestore)
    {
        // Start from the spectrum: the six boxes in the row, the Stereo view's hidden.
        processor.loudnessSettings.view = vt::views::spectrum;
        openEditor();
        EXPECT_TRUE (editor->graph.isVisible());
        EXPECT_TRUE (editor->modeBox.isVisible());
        EXPECT_FALSE (editor->scopeBox.isVisible());

        editor->viewBox.setSelectedId (3, juce::sendNotificationSync);
        EXPECT_TRUE (editor->stereoView.isVisible());
        EXPECT_FALSE (editor->graph.isVisible());
        EXPECT_FALSE (editor->loudnessView.isVisible());
        EXPECT_FALSE (editor->modeBox.isVisible());
        EXPECT_TRUE (editor->scopeBox.isVisible());
        EXPECT_EQ (editor->scopeBox.getBounds(), editor->modeBox.getBounds());   // the same grid
        EXPECT_EQ (editor->stripBox.getBounds(), editor->smoothingBox.getBounds());

        editor->scopeBox.setSelectedId (2, juce::sendNotificationSync);
        editor->autoGainBox.setSelectedId (1, juce::sendNotificationSync);
        editor->stripBox.setSelectedId (1, juce::sendNotificationSync);

        juce::MemoryBlock state;
        processor.getStateInformation (state);

        vt::Processor restored;
        restored.setStateInformation (state.getData(), (int) state.getSize());
        vt::Editor reopened (restored);
        EXPECT_TRUE (reopened.stereoView.isVisible());
        EXPECT_EQ (reopened.viewBox.getSelectedId(), 3);
        EXPECT_EQ (reopened.scopeBox.getText(), "Polar");
        EXPECT_EQ (reopened.autoGainBox.getText(), "Off");
        EXPECT_EQ (reopened.stripBox.getText(), "10 s");
        restored.editorBeingDeleted (&reopened);

        // Back to Loudness and Spectrum: the saved view follows each choice. The Loudness
        // view's controls take the row's columns in its place.
        editor->viewBox.setSelectedId (2, juce::sendNotificationSync);
        EXPECT_TRUE (editor->loudnessView.isVisible());
        EXPECT_EQ (processor.loudnessSettings.view.load(), vt::views::loudness);
        EXPECT_FALSE (editor->scopeBox.isVisible());
        EXPECT_FALSE (editor->modeBox.isVisible());
        auto& loudness = editor->loudnessView;
        const juce::Component* row[] { &loudness.targetBox, &loudness.scaleBox, &loudness.historyBox,
                                       &loudness.resetOnPlayButton, &loudness.pauseButton, &loudness.resetButton };
        const juce::Component* grid[] { &editor->modeBox, &editor->resolutionBox, &editor->smoothingBox,
                                        &editor->slopeBox, &editor->speedBox, &editor->rangeBox };
        for (size_t i = 0; i < std::size (row); ++i)
        {
            EXPECT_TRUE (row[i]->isVisible()) << i;
            EXPECT_EQ (row[i]->getParentComponent(), editor.get()) << i;
            EXPECT_EQ (row[i]->getBounds(), grid[i]->getBounds()) << i;
        }
        editor->viewBox.setSelectedId (1, juce::sendNotificationSync);
        EXPECT_TRUE (editor->graph.isVisible());
        EXPECT_TRUE (editor->modeBox.isVisible());
    }

    TEST_F (StereoView, HoverReadsTheBandAndTheFooterShowsIt)
    {
        playAndRender (0.5f, 20);
        auto& view = editor->stereoView;
        const auto plot = vt::StereoView::Layout::forBounds (view.getLocalBounds()).bandsPlot().toFloat();
        // The 1 kHz band is band 17 of 31.
        view.setHover ({ plot.getX() + plot.getWidth() * (17.5f / 31.0f), plot.getCentreY() });
        EXPECT_TRUE (view.hoverText().startsWith ("891 Hz - 1.12 kHz")) << view.hoverText();
        EXPECT_EQ (editor->footerText(), view.hoverText());

        view.setHover ({ -1.0f, -1.0f });
        EXPECT_TRUE (view.hoverText().isEmpty());
        EXPECT_TRUE (editor->footerText().startsWith ("Hover the vectorscope"));
    }

    //==============================================================================
    struct TickCase
    {
        double sampleRate;
        int width, height;
    };

    class StereoAllocation : public vt::testing::EditorFixture,
                             public ::testing::WithParamInterface<TickCase>
    {
    };

    TEST_P (StereoAllocation, AWarmTickAllocatesNothing)
    {
        const auto rate = GetParam().sampleRate;
        processor.prepareToPlay (rate, 512);
        processor.loudnessSettings.view = vt::views::stereo;
        openEditor();
        editor->setSize (GetParam().width, GetParam().height);
        auto image = juce::Image (juce::Image::ARGB, GetParam().width, GetParam().height, true, juce::SoftwareImageType());
        const auto n = (int) (rate / 30.0);

        for (int tick = 0; tick < 8; ++tick)
        {
            std::vector<float> left ((size_t) n), right ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                const auto t = (double) (tick * n + i) / rate;
                left[(size_t) i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t);
                right[(size_t) i] = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 3000.0 * t);
            }
            processor.fifo.write (left.data(), right.data(), n);

            if (tick < 4)
            {
                editor->refresh (1.0f / 30.0f);
            }
            else
            {
                const vt::test::ScopedAllocationCount allocations;
                editor->refresh (1.0f / 30.0f);
                EXPECT_EQ (allocations.count(), 0u) << "tick " << tick;
            }

            juce::Graphics g (image);
            editor->paintEntireComponent (g, true);
        }
    }

    INSTANTIATE_TEST_SUITE_P (RatesAndSizes, StereoAllocation,
                              ::testing::Values (TickCase { 48000.0, 1000, 580 }, TickCase { 192000.0, 2000, 1200 },
                                                 TickCase { 384000.0, 760, 440 }),
                              [] (const auto& testCase)
                              {
                                  return std::to_string ((int) testCase.param.sampleRate) + "_" + std::to_string (testCase.param.width);
                              });
}
