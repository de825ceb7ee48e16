#include "files/ChannelWeights.h"

#include <algorithm>

namespace vt::files
{

std::vector<double> bs1770Weights (const std::vector<std::string>& channelNames)
{
    const auto has = [&] (const char* name)
    {
        return std::find (channelNames.begin(), channelNames.end(), name) != channelNames.end();
    };

    // Behind a side pair, the back pair sits at 135 to 150 degrees, outside the surround zone.
    const auto backIsSurround = ! (has ("SL") || has ("SR"));
    std::vector<double> weights;

    for (const auto& name : channelNames)
    {
        if (name == "LFE" || name == "LFE2")
            weights.push_back (0.0);
        else if (name == "SL" || name == "SR" || name == "WL" || name == "WR" || name == "SDL" || name == "SDR")
            weights.push_back (1.41);
        else if ((name == "BL" || name == "BR") && backIsSurround)
            weights.push_back (1.41);
        else
            weights.push_back (1.0);
    }

    return weights;
}

const char* assumedLayoutName (int channels) noexcept
{
    static constexpr const char* names[] { "mono", "stereo", "3.0", "quad", "5.0", "5.1", "6.1", "7.1" };
    return channels >= 1 && channels <= 8 ? names[channels - 1] : "";
}

std::vector<std::string> assumedChannelNames (int channels)
{
    // Plain tables, never destroyed: an analysis's thread may still be finishing at exit.
    static constexpr const char* names[8][8] {
        { "FC" },
        { "FL", "FR" },
        { "FL", "FR", "FC" },
        { "FL", "FR", "BL", "BR" },
        { "FL", "FR", "FC", "SL", "SR" },
        { "FL", "FR", "FC", "LFE", "SL", "SR" },
        { "FL", "FR", "FC", "LFE", "BC", "SL", "SR" },
        { "FL", "FR", "FC", "LFE", "BL", "BR", "SL", "SR" },
    };

    if (channels < 1 || channels > 8)
        return {};

    return { names[channels - 1], names[channels - 1] + channels };
}

} // namespace vt::files
