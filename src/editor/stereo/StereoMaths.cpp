#include "editor/stereo/StereoMaths.h"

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
