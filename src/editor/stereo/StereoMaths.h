#pragma once

#include "core/LoudnessSettings.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>

namespace vt::stereo
{

/** Where sample pairs land in the vectorscope's area. */
struct ScopeGeometry
{
    ScopeMode mode = ScopeMode::lissajous;
    float centreX = 0.0f, centreY = 0.0f;  // mono silence
    float radius = 0.0f;                   // pixels from the centre to full scale (gain 1)

    /** Pixel position of the pair (left, right) drawn at display gain g: Lissajous puts
        (L + R) / 2 up and (R - L) / 2 across, so that |L| or |R| of g reaches the edge of the
        turned square; Polar folds the lower half onto the upper one. [any thread] */
    juce::Point<float> pointFor (float left, float right, float gain) const noexcept;

    /** The stereo position (degrees: 0 mono, -45 left only, +45 right only, +-90 opposite
        polarity) and level (dBFS of the pair's mean power, at gain g) that a pixel position
        shows; level is -inf at the centre. [any thread] */
    struct Reading
    {
        float angleDegrees = 0.0f, levelDb = 0.0f;
    };
    Reading readingAt (juce::Point<float> position, float gain) const noexcept;

    /** True when the position lies inside the drawn scope (square or half disc). [any thread] */
    bool contains (juce::Point<float> position) const noexcept;
};

/** The geometry of a scope drawn in area, leaving margin pixels free at its edge. [any thread] */
ScopeGeometry scopeGeometry (juce::Rectangle<float> area, ScopeMode mode, float margin) noexcept;

/** Display gain of the auto-gain: follows the sample peak of the input up at once and down
    slowly, so that the loudest recent sample lands a tenth inside the scope's edge whatever
    the level (at most +60 dB). Never touches the audio or any reading. */
struct AutoGain
{
    static constexpr float releaseSeconds = 1.5f;   // how quickly a quieter signal is brought up
    static constexpr float maxGain = 1000.0f;       // +60 dB: quieter than -60 dBFS stays small
    static constexpr float headroom = 0.9f;         // the peak lands a tenth inside the edge

    float envelope = 0.0f;   // recent sample peak, linear

    /** Folds in the peak of the samples since the last tick, dt seconds later. [message thread] */
    void update (float blockPeak, float dt) noexcept;
    /** The gain to draw with now. [message thread] */
    float gain() const noexcept;
};

/** The vectorscope's persistence, kept as the brightness of each pixel: 0 shows the scope's
    background, 255 the points' colour. A point brightens its pixel as if it added pointHeat
    to a heat of 0 to 255 that is shown at brightness (heat / 255)^brightnessGamma, so that a
    lone point shows clearly and a few on one pixel saturate it. Between ticks the brightness
    fades by a factor with time constant fadeSeconds down to traceLevel, the faint trace older
    points leave, and the trace then falls in steady steps to nothing within traceSeconds.
    All of it is integer arithmetic on bytes, which the compiler turns into vector code. */
namespace persistence
{
    inline constexpr float pointHeat = 110.0f / 255.0f;   // one point's share of a full pixel
    inline constexpr float brightnessGamma = 0.55f;
    inline constexpr float fadeSeconds = 0.27f;
    inline constexpr int traceLevel = 73;                 // a heat of about a tenth
    inline constexpr float traceSeconds = 0.9f;
}

/** Brightness of a pixel after one more point, for each brightness before it. [any thread] */
const std::array<std::uint8_t, 256>& pointBrightening() noexcept;

/** One tick's fade: brightness above the trace level is multiplied by factor / 256, but not
    below floor (the trace level itself, or 0 to clear); brightness at or below the trace
    level loses traceStep. */
struct ScopeFade
{
    int factor = 256;
    int traceStep = 0;
    int floor = persistence::traceLevel;

    /** The fade that leaves nothing lit. [any thread] */
    static constexpr ScopeFade toNothing() noexcept { return { 0, 255, 0 }; }

    /** The fade for a tick dt seconds after the last. The trace falls by whole steps, so the
        part of a step that a short tick leaves is carried in carry to the next. [any thread] */
    static ScopeFade forTick (float dt, float& carry) noexcept;
};

/** Fades n bytes of brightness by one tick and composes the same bytes of the frame: each
    byte of base moved towards the same byte of colour by its new brightness (0: base, 255:
    colour). Returns the OR of the new brightness, 0 when nothing is lit any more. wide allows
    the AVX2 build where the processor has it (false tests the other). [any thread] */
std::uint8_t fadeAndCompose (std::uint8_t* brightness, const std::uint8_t* base, const std::uint8_t* colour,
                             std::uint8_t* frame, int n, ScopeFade fade, bool wide = true) noexcept;

/** y of a correlation in a strip: +1 at the top, -1 at the bottom. [any thread] */
float correlationY (float correlation, float top, float height) noexcept;

/** Mono loss shown in the strip: 0 LU at the top, monoLossFloorLu at the bottom. */
inline constexpr float monoLossFloorLu = -12.0f;

/** y of a mono loss in LU in a strip, limited to the strip. [any thread] */
float monoLossY (float lu, float top, float height) noexcept;

/** x of a strip entry age seconds old, now at the right edge. [any thread] */
float stripX (double ageSeconds, double spanSeconds, float left, float width) noexcept;

/** The balance scale's half width in dB: the bar runs from -balanceRangeDb to +balanceRangeDb. */
inline constexpr float balanceRangeDb = 12.0f;

/** x of a balance (dB, left louder positive, drawn towards the left) on the scale,
    limited to it. [any thread] */
float balanceX (float db, float left, float width) noexcept;

/** Width per band: side-to-mid level from widthFloorDb (nearly mono) to widthTopDb. */
inline constexpr float widthFloorDb = -30.0f, widthTopDb = 10.0f;

/** y of a band width in a row of the given top and height, limited to it. [any thread] */
float widthY (float db, float top, float height) noexcept;

/** Texts: "L 3.2 dB", "R 1.0 dB", "0.0 dB", "--" when there is no value. [message thread] */
juce::String balanceText (float db);
/** "-3.0 LU", "< -60 LU" at the floor, "--" when there is no value. [message thread] */
juce::String monoLossText (float lu);
/** "+20.0 dB" display gain. [message thread] */
juce::String gainText (float gain);
/** "0.89 to 1.12 kHz" style band range. [message thread] */
juce::String bandRangeText (float lowHz, float highHz);

} // namespace vt::stereo
