#pragma once

#include "files/Decoder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt
{
class Loudness;
class TruePeak;
}

namespace vt::files
{

/** A figure that may not exist, with the reason when it does not. */
struct Reading
{
    std::optional<double> value;
    std::string reason;  // why there is no value; empty when there is one
};

/** What the checker was asked to do with each file. */
struct AnalysisOptions
{
    int stream = -1;        // the audio stream to measure; -1: the first audio stream
    bool dualMono = false;  // a one-channel file counts as two identical channels
    bool loudnessThread = false;  // run the loudness meter on a thread of its own (a core is spare)
};

/** Everything measured in one file, or why it could not be measured. */
struct FileReport
{
    std::string file;   // the path as given
    std::string error;  // not empty: the file could not be analysed, nothing else is valid

    StreamInfo stream;
    std::int64_t samples = 0;  // decoded per channel
    double seconds = 0.0;
    bool dualMono = false;     // a one-channel file measured as two identical channels

    Reading integrated;        // LUFS
    Reading loudnessRange;     // LU
    Reading maxMomentary;      // LUFS
    Reading maxShortTerm;      // LUFS
    Reading truePeak;          // dBTP, the highest of the channels
    Reading samplePeak;        // dBFS
    Reading peakToLoudness;    // LU, true peak minus integrated loudness
    std::vector<Reading> truePeakPerChannel;  // dBTP
    std::vector<std::string> warnings;        // measured, but the file is not quite what it says
};

/** Feeds planar blocks of one file's audio through the plug-in's meters: the loudness meter
    (stereo and mono files through its own path, other layouts with their channel weights),
    one true-peak meter per pair of channels, and the sample peak. Offline: one thread owns it. */
class FileMeter
{
public:
    /** Prepares the meters for the rate and the channels' weights (1 to 8 channels). With
        loudnessThread, the loudness meter runs on a thread of its own, beside the decoder and
        the peak meters. [the owning thread] */
    FileMeter (double sampleRate, std::vector<double> weights, bool dualMono, bool loudnessThread = false);
    ~FileMeter();

    FileMeter (const FileMeter&) = delete;
    FileMeter& operator= (const FileMeter&) = delete;

    /** Measures numSamples samples of every channel. [the owning thread] */
    void process (const float* const* channels, int numSamples);

    /** Waits until every sample given has been measured; call before fill(). [the owning thread] */
    void finish();

    /** Writes the figures measured into the report. [the owning thread, after finish()] */
    void fill (FileReport& report) const;

    /** Samples that were NaN or infinite, all channels together. [the owning thread] */
    std::int64_t nonFiniteSamples() const noexcept { return nonFinite; }

private:
    struct LoudnessThread;

    void measureLoudness (const float* const* channels, int numSamples) noexcept;

    double rate;
    std::vector<double> weights;
    bool countMonoTwice;
    bool stereoPath;  // two channels of weight 1: the plug-in's own stereo path
    std::unique_ptr<Loudness> loudness;
    std::vector<std::unique_ptr<TruePeak>> truePeaks;  // channels 2k and 2k + 1
    std::vector<float> peaks;                          // sample peak per channel, linear
    std::int64_t samples = 0;
    std::int64_t nonFinite = 0;
    std::unique_ptr<LoudnessThread> loudnessThread;
};

/** Called now and then while a file decodes: seconds decoded, and the length the container
    announces (0 when unknown). */
using ProgressCallback = std::function<void (double decodedSeconds, double expectedSeconds)>;

/** Decodes and measures one file. Never throws: a file that cannot be measured comes back with
    `error` set to a one-line cause. [any thread; each call is independent] */
FileReport analyseFile (const std::string& path, const AnalysisOptions& options,
                        const ProgressCallback& progress = {});

} // namespace vt::files
