#pragma once

#include "support/Command.h"
#include "support/Signals.h"
#include "support/WavWriter.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Runs the built vantrel-analyse and reads its JSON; builds the level-stepped sines of the
// EBU test cases.

namespace vt::test
{

/** Runs vantrel-analyse (the build's own) with the arguments. */
inline CommandResult runAnalyse (const std::vector<std::string>& args, const std::string& environment = {},
                                 Stdout stdoutTo = Stdout::captured, Stdout stderrTo = Stdout::captured)
{
    return runCommand (VANTREL_ANALYSE, args, environment, stdoutTo, stderrTo);
}

/** A number of a file's object, or nothing when it is null or absent. */
inline std::optional<double> field (const juce::var& file, const char* name)
{
    const auto v = file.getProperty (name, juce::var());
    if (v.isDouble() || v.isInt() || v.isInt64())
        return (double) v;
    return std::nullopt;
}

/** The command's JSON array, one var per file; an empty array when it is not valid JSON. Every
    file's true peak is checked on the way: the oversampled signal holds every sample, so it can
    never read below the sample peak (0.01 dB: the output's float precision). */
inline juce::Array<juce::var> jsonFiles (const std::string& out)
{
    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (out.c_str()));
    const auto* array = parsed.getArray();

    if (array == nullptr)
        return {};

    for (const auto& file : *array)
    {
        const auto truePeak = field (file, "true_peak_dbtp"), samplePeak = field (file, "sample_peak_dbfs");
        if (truePeak && samplePeak)
            EXPECT_GE (*truePeak, *samplePeak - 0.01) << file["file"].toString() << ": true peak below the sample peak";
    }

    return *array;
}

/** One stretch of a test signal: a level in dBFS held for some seconds. */
struct Segment
{
    double dbfs;
    double seconds;
};

/** A sine at hz whose peak level steps through the segments (phase continuous), the same on
    every channel, as EBU Tech 3341 and 3342 define their cases. */
inline Channels steppedSine (const std::vector<Segment>& segments, int sampleRate, int channels = 2, double hz = 1000.0)
{
    constexpr double pi = 3.14159265358979323846;
    std::vector<float> s;

    for (const auto& seg : segments)
    {
        const auto amplitude = dbfsToAmplitude (seg.dbfs);
        const auto n = (std::size_t) std::llround (seg.seconds * sampleRate);

        for (std::size_t i = 0; i < n; ++i)
        {
            const auto t = (double) s.size() / sampleRate;
            s.push_back ((float) (amplitude * std::sin (2.0 * pi * hz * t)));
        }
    }

    return Channels ((std::size_t) channels, s);
}

/** The path of a file in the run's scratch folder. */
inline std::string scratchFile (const std::string& name)
{
    return (scratchFolder() / name).string();
}

/** Runs Debian's ffmpeg command quietly; true when it succeeded. */
inline bool ffmpeg (const std::vector<std::string>& args)
{
    std::vector<std::string> all { "-nostdin", "-hide_banner", "-loglevel", "error", "-y" };
    all.insert (all.end(), args.begin(), args.end());
    return runCommand ("ffmpeg", all).status == 0;
}

/** Runs Debian's sox command, showing only its errors; true when it succeeded. */
inline bool sox (const std::vector<std::string>& args)
{
    std::vector<std::string> all { "-V1" };
    all.insert (all.end(), args.begin(), args.end());
    return runCommand ("sox", all).status == 0;
}

} // namespace vt::test
