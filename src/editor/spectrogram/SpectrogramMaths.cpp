#include "editor/spectrogram/SpectrogramMaths.h"

#include "editor/Colours.h"

#include <array>
#include <cmath>

namespace vt::spectrogram
{

namespace
{
    struct Stop
    {
        float at;
        juce::uint8 r, g, b;
    };

    // The palette map's stops sit at the shares of the lightness span (CIE L* 5.5 ... 93.8)
    // that their own lightness reaches, so that equal steps in level look like equal steps in
    // lightness along the whole map: the graph's background top (L* 5.5), teal at 40 % over it
    // (38.7), the teal accent (81.2) and the text colour (93.8).
    constexpr std::array<Stop, 4> paletteStops { {
        { 0.0f,   0x0c, 0x13, 0x18 },
        { 0.376f, 0x20, 0x65, 0x62 },
        { 0.857f, 0x3e, 0xe0, 0xd0 },
        { 1.0f,   0xe9, 0xee, 0xf2 },
    } };

    // The colours are every 16th entry (and the last) of the 256 of matplotlib's "magma" map,
    // rounded to 8 bits; the map's data are CC0 (public domain). Magma's entries are evenly
    // spaced for CAM02-UCS; here each stop sits at its share of the map's whole length in
    // CIEDE2000 differences instead (measured along these straight lines), so that equal steps
    // in level are equal steps in the difference the tests measure, from black to pale yellow.
    constexpr std::array<Stop, 17> magmaStops { {
        { 0.0f,    0x00, 0x00, 0x04 },
        { 0.0858f, 0x0a, 0x08, 0x22 },
        { 0.1701f, 0x1d, 0x11, 0x47 },
        { 0.2269f, 0x36, 0x10, 0x6b },
        { 0.2637f, 0x51, 0x12, 0x7c },
        { 0.3019f, 0x6a, 0x1c, 0x81 },
        { 0.3458f, 0x83, 0x26, 0x81 },
        { 0.3923f, 0x9c, 0x2e, 0x7f },
        { 0.4487f, 0xb7, 0x37, 0x79 },
        { 0.5107f, 0xd0, 0x41, 0x6f },
        { 0.5831f, 0xe7, 0x52, 0x63 },
        { 0.6530f, 0xf5, 0x6b, 0x5c },
        { 0.7202f, 0xfc, 0x89, 0x61 },
        { 0.7848f, 0xfe, 0xa7, 0x72 },
        { 0.8536f, 0xfe, 0xc4, 0x88 },
        { 0.9311f, 0xfd, 0xe2, 0xa3 },
        { 1.0f,    0xfc, 0xfd, 0xbf },
    } };

    constexpr std::array<Stop, 2> greyStops { {
        { 0.0f, 0x10, 0x10, 0x10 },
        { 1.0f, 0xf0, 0xf0, 0xf0 },
    } };

    template <size_t n>
    juce::Colour along (const std::array<Stop, n>& stops, float t) noexcept
    {
        size_t i = 1;

        while (i < n - 1 && t > stops[i].at)
            ++i;

        const auto& a = stops[i - 1];
        const auto& b = stops[i];
        const auto f = (t - a.at) / (b.at - a.at);
        const auto mix = [f] (juce::uint8 x, juce::uint8 y)
        {
            return (juce::uint8) std::lround ((float) x + f * ((float) y - (float) x));
        };

        return juce::Colour (mix (a.r, b.r), mix (a.g, b.g), mix (a.b, b.b));
    }
}

juce::Colour colourFor (SpectrogramColours map, float t) noexcept
{
    t = std::isnan (t) ? 0.0f : juce::jlimit (0.0f, 1.0f, t);
    switch (map)
    {
        case SpectrogramColours::grey:    return along (greyStops, t);
        // 256 entries, as the published map has: between them, where one channel falls while
        // the lightness rises, rounding each channel on its own could dim a colour a little.
        case SpectrogramColours::magma:   return along (magmaStops, std::round (t * 255.0f) / 255.0f);
        case SpectrogramColours::palette: break;
    }

    return along (paletteStops, t);
}

float levelFraction (float dB, float floorDb, float topDb) noexcept
{
    if (std::isnan (dB) || ! (topDb > floorDb))
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, (dB - floorDb) / (topDb - floorDb));
}

LevelCode codeForLevel (float dB) noexcept
{
    if (std::isnan (dB))
        return noLevel;

    const auto steps = std::round ((codeTopDb - dB) / codeStepDb);
    return (LevelCode) juce::jlimit (0.0f, (float) (noLevel - 1), steps);
}

float levelForCode (LevelCode code) noexcept
{
    if (code == noLevel)
        return -std::numeric_limits<float>::infinity();

    return codeTopDb - (float) code * codeStepDb;
}

float yForFrequency (double hz, float height, double minHz, double maxHz) noexcept
{
    return height - (float) ((double) height * std::log (hz / minHz) / std::log (maxHz / minHz));
}

double frequencyAtY (float y, float height, double minHz, double maxHz) noexcept
{
    if (! (height > 0.0f))
        return minHz;

    const auto share = 1.0 - (double) juce::jlimit (0.0f, height, y) / (double) height;
    return minHz * std::pow (maxHz / minHz, share);
}

RowSource rowSource (int row, int rows, int lastIndex) noexcept
{
    RowSource source;

    if (rows <= 0 || lastIndex <= 0)
        return source;

    // Point i lies at share i / lastIndex of the axis from the bottom; row r spans the shares
    // 1 - (r + 1) / rows .. 1 - r / rows.
    const auto last = (double) lastIndex;
    const auto bottom = (1.0 - (double) (row + 1) / rows) * last;
    const auto top = (1.0 - (double) row / rows) * last;
    source.lo = (int) std::ceil (bottom - 1.0e-9);
    // A point on a row's top edge belongs to the row above; the top row keeps the last point.
    source.hi = row == 0 ? lastIndex : juce::jmin (lastIndex, (int) std::ceil (top - 1.0e-9) - 1);
    source.at = juce::jlimit (0.0, last, 0.5 * (bottom + top));
    return source;
}

std::int64_t columnOf (std::int64_t sample, int columns, int seconds, double sampleRate) noexcept
{
    if (sample < 0 || columns <= 0 || seconds <= 0 || ! (sampleRate > 0.0))
        return -1;

    return (std::int64_t) std::floor ((double) sample * (double) columns / ((double) seconds * sampleRate));
}

int timeStep (int seconds) noexcept
{
    return seconds <= 5 ? 1 : seconds <= 15 ? 5 : seconds <= 30 ? 5 : 10;
}

juce::String timeLabel (int secondsAgo)
{
    return secondsAgo == 0 ? juce::String ("now") : "-" + juce::String (secondsAgo) + " s";
}

juce::String ageReadout (double seconds)
{
    if (! (seconds >= 0.05))
        return "now";

    return juce::String (seconds, 1) + " s ago";
}

} // namespace vt::spectrogram
