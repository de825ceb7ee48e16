#pragma once

#include "files/FileAnalysis.h"

#include <optional>
#include <string>
#include <vector>

namespace vt::files
{

/** A loudness target a file is checked against: the plug-in's presets by their command-line
    names, EBU R 128 s1 for short-form content, or one made from the command line. */
struct Target
{
    std::string name;
    double lufs = -23.0;         // integrated loudness aimed at
    double toleranceLu = 1.0;    // the reading may lie this far either side
    double ceilingDbtp = -1.0;   // highest true peak allowed
    bool shortForm = false;      // also: max short-term or max momentary under its limit
    bool checksLoudness = true;  // false: a target of meter limits alone

    /** A broadcast meter's highest reading over the file may be at most this, in its unit. */
    struct MeterLimit
    {
        BroadcastMeterType type;
        double highest;
    };
    std::vector<MeterLimit> meterLimits;
};

/** The target with that command-line name ("ebu-r128", "ebu-r128-s1", "atsc-a85",
    "streaming", "podcast"), or none. [any thread] */
std::optional<Target> targetNamed (const std::string& name);

/** Every name targetNamed() knows, in the plug-in's order. [any thread] */
std::vector<std::string> targetNames();

/** Whether a broadcast meter's highest reading keeps to a limit in its unit: checked on the
    reading to two decimals, since a steady tone reads within 0.01 dB of its level and a
    line-up tone set exactly to the limit must pass it. [any thread] */
bool withinMeterLimit (double reading, double highest) noexcept;

/** Pass or fail, and the reasons for a failure. */
struct Verdict
{
    bool pass = false;
    std::vector<std::string> reasons;
};

/** Checks a measured file against the target. A figure the check needs that does not exist
    (no integrated loudness) fails it; a meter that read nothing (silence) is under any limit,
    and a meter limit whose meter was not measured fails. [any thread] */
Verdict check (const Target& target, const FileReport& report);

} // namespace vt::files
