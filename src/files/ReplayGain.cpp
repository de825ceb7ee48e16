#include "files/ReplayGain.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vt::files
{

namespace
{
    // Fixed decimals in the C locale: std::to_chars ignores the process's locale, and a tag read
    // by players must have a point whatever the machine that wrote it.
    std::string fixed (double value, int decimals)
    {
        // -0.00 reads as a negative gain to a person; the rounding makes it zero.
        const auto scale = std::pow (10.0, decimals);
        if (std::abs (value) * scale < 0.5)
            value = 0.0;

        char text[64];
        const auto [end, ec] = std::to_chars (text, text + sizeof text, value, std::chars_format::fixed, decimals);
        return ec == std::errc() ? std::string (text, end) : std::string();
    }
}

GainAndPeak replayGainOf (const FileReport& report)
{
    return replayGainOf (report.integrated, report.truePeak);
}

GainAndPeak replayGainOf (const Reading& integrated, const Reading& truePeak)
{
    GainAndPeak values;

    if (integrated.value)
        values.gainDb = replayGainReferenceLufs - *integrated.value;

    if (truePeak.value)
        values.peak = std::pow (10.0, *truePeak.value / 20.0);

    return values;
}

std::string replayGainTagText (double gainDb)
{
    return fixed (gainDb, 2) + " dB";
}

std::string replayPeakTagText (double peak)
{
    return fixed (peak, 6);
}

std::int16_t r128GainOf (double replayGainDb)
{
    // The same programme at -23 LUFS instead of -18: 5 dB less gain.
    const auto q78 = std::round ((replayGainDb + (r128ReferenceLufs - replayGainReferenceLufs)) * 256.0);
    return (std::int16_t) std::clamp (q78, -32768.0, 32767.0);
}

} // namespace vt::files
