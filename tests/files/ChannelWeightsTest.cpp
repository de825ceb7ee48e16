// The BS.1770 channel weights for the layouts files carry.

#include "files/ChannelWeights.h"

#include <gtest/gtest.h>

namespace
{

// Passes each layout's speaker names to bs1770Weights and compares the whole result, because a
// weight depends on the other speakers present: BL and BR expect 1.41 in quad but 1 in 7.1, where
// SL and SR are there too.
TEST (ChannelWeights, FollowTheSpeakerAngles)
{
    // weights[i] belongs to names[i], so both lists need the same length and order; layout only
    // labels a failure.
    struct Case { const char* layout; std::vector<std::string> names; std::vector<double> weights; };
    const Case cases[] {
        { "mono", { "FC" }, { 1.0 } },
        { "stereo", { "FL", "FR" }, { 1.0, 1.0 } },
        { "5.1 side", { "FL", "FR", "FC", "LFE", "SL", "SR" }, { 1, 1, 1, 0, 1.41, 1.41 } },
        { "5.1 back", { "FL", "FR", "FC", "LFE", "BL", "BR" }, { 1, 1, 1, 0, 1.41, 1.41 } },
        { "quad", { "FL", "FR", "BL", "BR" }, { 1, 1, 1.41, 1.41 } },
        // The back pair of 7.1 sits at 135-150 degrees, behind the surround zone.
        { "7.1", { "FL", "FR", "FC", "LFE", "BL", "BR", "SL", "SR" }, { 1, 1, 1, 0, 1, 1, 1.41, 1.41 } },
        { "6.1", { "FL", "FR", "FC", "LFE", "BC", "SL", "SR" }, { 1, 1, 1, 0, 1, 1.41, 1.41 } },
        { "7.1 wide", { "FL", "FR", "FC", "LFE", "BL", "BR", "FLC", "FRC" }, { 1, 1, 1, 0, 1.41, 1.41, 1, 1 } },
        { "5.1.2", { "FL", "FR", "FC", "LFE", "SL", "SR", "TFL", "TFR" }, { 1, 1, 1, 0, 1.41, 1.41, 1, 1 } },
    };

    // Vectors compare exactly, without tolerance: 1.4125 in place of 1.41 would fail.
    for (const auto& c : cases)
        EXPECT_EQ (vt::files::bs1770Weights (c.names), c.weights) << c.layout;
}

} // namespace
