#pragma once

#include <string>
#include <vector>

namespace vt::files
{

/** The BS.1770 weight of every channel of a layout given by FFmpeg's channel names ("FL",
    "SL", "LFE", ...): 0 for the low-frequency channels, 1.41 for the surrounds between 60 and
    120 degrees off centre (side, wide and surround-direct pairs; the back pair when the layout
    has no side pair, as in 5.1(back) and quad, where it is the surround pair), 1.0 for every
    other channel (front, centre, the back pair behind a side pair as in 7.1, back centre and
    the height channels). [any thread] */
std::vector<double> bs1770Weights (const std::vector<std::string>& channelNames);

/** The layout assumed for a file that names none, by channel count (1 to 8): FFmpeg's name
    for it, e.g. "5.1" for six channels in the WAVE order L R C LFE Ls Rs. [any thread] */
const char* assumedLayoutName (int channels) noexcept;

/** The channel names of the layout assumedLayoutName() gives for that many channels (1 to 8), in
    FFmpeg's spelling and the WAVE order: for a decoder that knows no layout. [any thread] */
std::vector<std::string> assumedChannelNames (int channels);

} // namespace vt::files
