#pragma once

#include "analysis/BroadcastMeters.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <optional>

namespace vt
{

/** The meter panel's "Meter" choices: "Digital peak" (0), then the broadcast meters in
    BroadcastMeterType order (1 + the type). */
inline constexpr int meterChoiceCount = 1 + broadcastMeterTypeCount;

/** The alignment levels offered, in the order the menu lists them: EBU R 68's, the default,
    and SMPTE RP 155's. */
inline constexpr std::array<double, 2> meterAlignmentsDbfs { ebuAlignmentDbfs, smpteAlignmentDbfs };

/** The meter panel's choice of level meter and alignment level, which travel in the saved state
    beside the host parameters (the host never sees them). The editor writes and reads them on
    the message thread; atomics because the host may save the state from another thread. */
struct MeterSettings
{
    std::atomic<int> meter { 0 };      // 0 "Digital peak", else 1 + a BroadcastMeterType
    std::atomic<int> alignment { 0 };  // index into meterAlignmentsDbfs

    /** The broadcast meter chosen, or none for the digital peak. [any thread] */
    std::optional<BroadcastMeterType> broadcastType() const noexcept;

    /** The alignment level chosen, dBFS. [any thread] */
    double alignmentDbfs() const noexcept;

    /** The settings as a child for the saved state: the meter by its command-line name
        ("digital-peak", "ppm-iia", ...) so that a new meter can never change what a saved one
        means, the alignment in whole dBFS. [message thread or host thread] */
    juce::ValueTree toValueTree() const;

    /** Takes the saved child's values; a state without the child, or a value that is not one
        of the choices, gives the defaults: "Digital peak" at -18 dBFS. [the thread that
        restores the state] */
    void restoreFrom (const juce::ValueTree& saved);

    static const juce::Identifier type;
};

/** The caption of a "Meter" choice ("Digital peak", "PPM Type IIa (BBC)"...); the first for an
    index out of range. [any thread] */
const char* meterChoiceName (int choice) noexcept;

/** The caption of an alignment choice ("-18 dBFS (EBU R 68)"...). [any thread] */
const char* alignmentChoiceName (int index) noexcept;

} // namespace vt
