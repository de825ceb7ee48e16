#include "editor/stereo/StereoMaths.h"

#include "analysis/CpuFeatures.h"

#include <algorithm>
#include <cmath>

namespace vt::stereo
{

juce::Point<float> ScopeGeometry::pointFor (float left, float right, float gain) const noexcept
{
    auto across = (right - left) * 0.5f * gain;
    auto up = (left + right) * 0.5f * gain;

    // The polar display shows a pair and its negation (the same stereo position) at one place.
    if (mode == ScopeMode::polar && up < 0.0f)
    {
        across = -across;
        up = -up;
    }

    return { centreX + across * radius, centreY - up * radius };
}

ScopeGeometry::Reading ScopeGeometry::readingAt (juce::Point<float> position, float gain) const noexcept
{
    const auto across = (position.x - centreX) / (radius * gain);
    const auto up = (centreY - position.y) / (radius * gain);
    Reading reading;
    reading.angleDegrees = (float) juce::radiansToDegrees (std::atan2 (across, up));
    // (L + R) / 2 and (R - L) / 2 hold the pair's mean power (L^2 + R^2) / 2 between them.
    const auto power = across * across + up * up;
    reading.levelDb = power > 0.0f ? 10.0f * std::log10 (power) : -std::numeric_limits<float>::infinity();

    // In the lower half of the Lissajous scope the position is that of the negated pair.
    if (reading.angleDegrees > 90.0f)
        reading.angleDegrees -= 180.0f;
    else if (reading.angleDegrees < -90.0f)
        reading.angleDegrees += 180.0f;

    return reading;
}

bool ScopeGeometry::contains (juce::Point<float> position) const noexcept
{
    const auto dx = (position.x - centreX) / radius;
    const auto dy = (centreY - position.y) / radius;

    if (mode == ScopeMode::polar)
        return dy >= 0.0f && dx * dx + dy * dy <= 1.0f;

    return std::abs (dx) + std::abs (dy) <= 1.0f;
}

ScopeGeometry scopeGeometry (juce::Rectangle<float> area, ScopeMode mode, float margin) noexcept
{
    ScopeGeometry geometry;
    geometry.mode = mode;
    const auto inner = area.reduced (margin);

    if (mode == ScopeMode::polar)
    {
        geometry.radius = std::max (1.0f, std::min (inner.getWidth() * 0.5f, inner.getHeight()));
        geometry.centreX = inner.getCentreX();
        geometry.centreY = inner.getCentreY() + geometry.radius * 0.5f;
    }
    else
    {
        geometry.radius = std::max (1.0f, std::min (inner.getWidth(), inner.getHeight()) * 0.5f);
        geometry.centreX = inner.getCentreX();
        geometry.centreY = inner.getCentreY();
    }

    return geometry;
}

void AutoGain::update (float blockPeak, float dt) noexcept
{
    const auto peak = std::isfinite (blockPeak) ? std::abs (blockPeak) : 0.0f;
    const auto fall = std::exp (-std::max (0.0f, dt) / releaseSeconds);
    envelope = std::max (peak, envelope * fall);
}

float AutoGain::gain() const noexcept
{
    return envelope * maxGain > headroom ? headroom / envelope : maxGain;
}

const std::array<std::uint8_t, 256>& pointBrightening() noexcept
{
    static const auto table = []
    {
        using namespace persistence;
        std::array<std::uint8_t, 256> t {};

        for (size_t b = 0; b < t.size(); ++b)
        {
            const auto heat = std::pow ((double) b / 255.0, 1.0 / brightnessGamma);
            const auto hotter = std::min (1.0, heat + (double) pointHeat);
            t[b] = (std::uint8_t) std::lround (255.0 * std::pow (hotter, (double) brightnessGamma));
        }

        return t;
    }();

    return table;
}

ScopeFade ScopeFade::forTick (float dt, float& carry) noexcept
{
    using namespace persistence;
    ScopeFade fade;

    if (! (dt > 0.0f))
        return fade;

    fade.factor = (int) std::lround (256.0f * std::exp (-dt / fadeSeconds));
    carry += (float) traceLevel * std::min (dt, traceSeconds) / traceSeconds;
    fade.traceStep = std::min (traceLevel, (int) carry);
    carry = std::min (carry - (float) fade.traceStep, 1.0f);
    return fade;
}

namespace
{
    // The row loop, built twice: as it is and, where the processor has them, for AVX2's
    // vectors of 32 bytes.
    inline std::uint8_t fadeAndComposeRow (std::uint8_t* brightness, const std::uint8_t* base, const std::uint8_t* colour,
                                           std::uint8_t* frame, int n, ScopeFade fade) noexcept
    {
        // 16-bit arithmetic throughout (255 * 256 fits), so that each vector step takes 8 or 16
        // bytes; the branches are selects the compiler vectorises.
        const auto factor = (std::uint16_t) std::clamp (fade.factor, 0, 256);
        const auto step = (std::uint16_t) std::clamp (fade.traceStep, 0, 255);
        const auto floor = (std::uint16_t) std::clamp (fade.floor, 0, 255);
        constexpr auto trace = (std::uint16_t) persistence::traceLevel;
        std::uint8_t lit = 0;

        for (int i = 0; i < n; ++i)
        {
            const std::uint16_t b = brightness[i];
            const std::uint16_t faster = (std::uint16_t) ((std::uint16_t) (b * factor) >> 8);
            const std::uint16_t slower = b > step ? (std::uint16_t) (b - step) : (std::uint16_t) 0;
            const std::uint16_t faded = b > trace ? std::max (floor, faster) : slower;
            brightness[i] = (std::uint8_t) faded;
            lit |= (std::uint8_t) faded;

            // 255 becomes a weight of 256: a full pixel shows the colour itself.
            const std::uint16_t weight = (std::uint16_t) (faded + (faded >> 7));
            frame[i] = (std::uint8_t) ((std::uint16_t) (base[i] * (std::uint16_t) (256 - weight) + colour[i] * weight) >> 8);
        }

        return lit;
    }

   #if VT_X86_VECTORS
    __attribute__ ((target ("avx2"), flatten))
   #endif
    std::uint8_t fadeAndComposeRowWide (std::uint8_t* brightness, const std::uint8_t* base, const std::uint8_t* colour,
                                        std::uint8_t* frame, int n, ScopeFade fade) noexcept
    {
        return fadeAndComposeRow (brightness, base, colour, frame, n, fade);
    }

    const bool wideVectors = cpu::has (cpu::Feature::avx2);
}

std::uint8_t fadeAndCompose (std::uint8_t* brightness, const std::uint8_t* base, const std::uint8_t* colour,
                             std::uint8_t* frame, int n, ScopeFade fade, bool wide) noexcept
{
    return wide && wideVectors ? fadeAndComposeRowWide (brightness, base, colour, frame, n, fade)
                       : fadeAndComposeRow (brightness, base, colour, frame, n, fade);
}

float correlationY (float correlation, float top, float height) noexcept
{
    return top + (1.0f - std::clamp (correlation, -1.0f, 1.0f)) * 0.5f * height;
}

float monoLossY (float lu, float top, float height) noexcept
{
    return top + std::clamp (lu / monoLossFloorLu, 0.0f, 1.0f) * height;
}

float stripX (double ageSeconds, double spanSeconds, float left, float width) noexcept
{
    const auto fraction = spanSeconds > 0.0 ? std::clamp (ageSeconds / spanSeconds, 0.0, 1.0) : 0.0;
    return left + width * (float) (1.0 - fraction);
}

float balanceX (float db, float left, float width) noexcept
{
    const auto v = std::clamp (db / balanceRangeDb, -1.0f, 1.0f);
    return left + width * 0.5f * (1.0f - v);
}

float widthY (float db, float top, float height) noexcept
{
    const auto v = std::clamp ((db - widthFloorDb) / (widthTopDb - widthFloorDb), 0.0f, 1.0f);
    return top + height * (1.0f - v);
}

juce::String balanceText (float db)
{
    if (! std::isfinite (db))
        return "--";

    const auto text = juce::String (std::abs (db), 1);

    if (text == "0.0")
        return "0.0 dB";

    return (db > 0.0f ? "L " : "R ") + text + " dB";
}

juce::String monoLossText (float lu)
{
    if (std::isnan (lu))
        return "--";

    if (lu <= -60.0f)
        return "< -60 LU";

    const auto text = juce::String (lu, 1);
    return (text == "-0.0" ? juce::String ("0.0") : text) + " LU";
}

juce::String gainText (float gain)
{
    const auto db = 20.0f * std::log10 (std::max (gain, 1.0e-6f));
    return (db >= 0.0f ? "+" : "") + juce::String (db, 1) + " dB";
}

juce::String bandRangeText (float lowHz, float highHz)
{
    const auto hz = [] (float f)
    {
        return f >= 1000.0f ? juce::String (f / 1000.0f, f >= 10000.0f ? 1 : 2) + " kHz"
                            : juce::String (juce::roundToInt (f)) + " Hz";
    };

    return hz (lowHz) + " - " + hz (highHz);
}

} // namespace vt::stereo
