#pragma once

#include "analysis/BroadcastMeters.h"
#include "core/MeterSettings.h"

#include <juce_graphics/juce_graphics.h>

namespace vt::meter
{

/** The broadcast meter the meter panel shows, fed on the message thread with every sample the
    audio thread hands over through the FIFO, as the panel's digital peak and RMS are. The
    audio thread does none of this work: a sample-by-sample quasi-peak, VU or RMS window costs
    a quarter to a half of what processBlock costs today, and only the panel reads it.
    Message thread only. */
class LiveBroadcastMeter
{
public:
    /** Takes up the meter chosen in the settings at the rate: a new choice or rate starts the
        meter from silence (a new rate allocates its window); the digital peak stops it.
        [message thread] */
    void follow (const MeterSettings& settings, double sampleRate);

    /** Measures n samples of left and right; nothing while no broadcast meter is chosen.
        [message thread] */
    void update (const float* left, const float* right, int n) noexcept;

    /** The meter being shown, or none while the digital peak is. [message thread] */
    std::optional<BroadcastMeterType> shown() const noexcept;

    /** A channel's reading now on the meter's scale for the alignment level; -inf for
        silence or when no meter is shown. [message thread] */
    double reading (int channel) const noexcept;

    /** The higher channel's level now in dBFS; -inf as reading(). [message thread] */
    double highestDbfs() const noexcept;

    /** A value's text, built again only when the value changes. */
    struct CachedText
    {
        const juce::String& textFor (double value, BroadcastMeterType type, juce::String (*make) (BroadcastMeterType, double));

        double shownValue = 0.0;
        int shownType = -1;
        juce::String text;
    };

    CachedText readingText, dbfsText;   // the panel's read-outs

private:
    BroadcastMeter meter;
    int choice = 0;               // as MeterSettings::meter; 0: no meter runs
    double rate = 0.0;            // the rate the meter is prepared for; 0: not yet
    double alignment = ebuAlignmentDbfs;
};

} // namespace vt::meter
