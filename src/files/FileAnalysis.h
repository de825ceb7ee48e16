#pragma once

#include "analysis/BroadcastMeters.h"
#include "files/AudioDecoder.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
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

class SpectrumMeter;
class ViewsMeter;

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
    bool keepHistory = false;     // record the loudness history for a report
    bool keepSpectrum = false;    // measure the long-term spectrum (the app's Spectrum view)
    bool keepViews = false;       // keep what the app's Stereo and Spectrogram views show (FileViews)
    // Set from another thread to stop the analysis within about 50 ms, whatever the input is
    // doing (opening, probing, reading other streams, a pipe that stalls): the report then
    // comes back with error cancelledError. Null: the analysis cannot be cancelled.
    const std::atomic<bool>* cancel = nullptr;
    // Stop after this many samples per channel and report what they measure, with a warning
    // that says so; 0: the whole file. Bounds the work a hostile input can cause.
    std::int64_t maxSamples = 0;
    bool keepBins = false;  // keep the loudness meter's histograms, to gate files together
    // Broadcast meters whose highest reading over the file is reported, in this order, and
    // the alignment level their scales sit on.
    std::vector<BroadcastMeterType> meters;
    double alignmentDbfs = ebuAlignmentDbfs;
};

/** One broadcast meter's highest reading over a file, of all its channels. */
struct MeterMaximum
{
    BroadcastMeterType type = BroadcastMeterType::ppmEbu;
    double alignmentDbfs = ebuAlignmentDbfs;
    Reading dbfs;     // the level of the sine that reads the same, dBFS
    Reading reading;  // on the meter's own scale, in its unit
};

/** A file's long-term spectrum at every FFT size the Spectrum view offers (2^11 ... 2^15
    points): per bin, the mean and the highest power over all frames of a periodic Hann window
    with 50 % overlap, scaled as the live analyser scales a frame: |X|^2 (2 / window sum)^2, so
    a sine of amplitude 1 centred on a bin reads 1 (0 dB). Signals:
    left, right, mid (L + R) / 2 and side (L - R) / 2 of the file's first two channels (a
    one-channel file is both), and the mean of left and right, whose highest power is not the
    mean of the two channels' highest. Empty when not asked for or when the file is shorter
    than one frame of an order (that order's vectors stay empty). */
struct LongTermSpectrum
{
    static constexpr int minOrder = 11, maxOrder = 15, orderCount = maxOrder - minOrder + 1;
    enum Signal { left, right, mid, side, stereoMean, signalCount };

    struct Order
    {
        std::int64_t frames = 0;   // frames averaged
        // N / 2 + 1 bins per signal; linear power.
        std::array<std::vector<float>, signalCount> mean, highest;
    };

    double sampleRate = 0.0;
    std::array<Order, orderCount> orders;

    /** The order's data, or null outside minOrder..maxOrder or when it has no frame. [any thread] */
    const Order* forOrder (int order) const noexcept
    {
        if (order < minOrder || order > maxOrder)
            return nullptr;
        const auto& o = orders[(std::size_t) (order - minOrder)];
        return o.frames > 0 ? &o : nullptr;
    }
};

/** The momentary and short-term loudness of every 100 ms hop from the start of a file (entry k
    measured at (k + 1) * hopSeconds), -inf where there is no value. Bounded: entries past
    maxEntries (24 hours) are not kept, and `truncated` says so. */
struct LoudnessCurve
{
    static constexpr double hopSeconds = 0.1;
    static constexpr std::size_t maxEntries = 24 * 60 * 60 * 10;  // 6.9 MB of floats

    std::vector<float> momentary, shortTerm;
    bool truncated = false;
};

/** A file's 400 ms gating blocks and 3 s short-term values as the loudness meter keeps them:
    counts (and, for the blocks, summed energies) in bins of 0.1 LU and 0.05 LU from -70 LUFS,
    laid out as Loudness::histCount, histEnergy and rangeCount. Bins of several files summed
    are the blocks of one programme, gated as such. Empty unless asked for. */
struct LoudnessBins
{
    std::vector<std::uint64_t> blockCount;
    std::vector<double> blockEnergy;
    std::vector<std::uint64_t> shortTermCount;
};

/** What the app's Stereo and Spectrogram views show of a whole file, of its first two channels
    (a one-channel file is both), in a size that does not grow with the file's length: at most
    maxColumns columns of time, each columnSamples long. The columns start baseColumnSamples
    long; when a file outgrows them, neighbours merge in pairs and the length doubles, so the
    columns always cover the file from its first sample, and a column holds exactly what its
    samples measure whatever the length. About 1.5 MB at most.
    - correlation: the phase correlation of each column (sum L R over the root of sum L^2 sum R^2,
      as the live meter reads it), NaN where either channel is below -80 dB;
    - monoLoss: the loudness of the mono fold-down minus the stereo loudness of each column, in
      LU, as the live loudness meter reads it, NaN where the column is at or below -70 LUFS;
    - balance and wholeMonoLoss: the K-weighted level of left over right in dB and the mono
      loss of the whole file, NaN when it is at or below -70 LUFS;
    - scope: how many sample pairs fell in each cell of a scopeSize x scopeSize grid over the
      vectorscope's square, (R - L) / 2 across and (L + R) / 2 up, full scale at the edges
      (pairs beyond it on the edge); pairs of digital silence are not counted;
    - spectrogram: for each column, the mean power over the frames starting in it (a periodic
      Hann window of 2^spectrogramOrder points every half frame, scaled as the long-term
      spectrum's) of the mean of left and right, in spectrogramRows rows of 1/rowsPerOctave
      octave from lowestHz up; a row above half the sample rate reads 0. */
struct FileViews
{
    static constexpr int maxColumns = 1024;
    static constexpr int baseColumnSamples = 4096;
    static constexpr int scopeSize = 256;
    static constexpr int spectrogramOrder = 13;
    static constexpr int rowsPerOctave = 24, spectrogramRows = 10 * rowsPerOctave;
    static constexpr double lowestHz = 20.0;

    /** Lower edge and centre of spectrogram row r, in Hz (the upper edge is the next row's
        lower one). Inline: the windows that draw a report do not link the analyser. [any thread] */
    static double rowLowHz (int row) noexcept { return lowestHz * std::pow (2.0, (double) row / rowsPerOctave); }
    static double rowCentreHz (int row) noexcept { return lowestHz * std::pow (2.0, (row + 0.5) / rowsPerOctave); }

    double sampleRate = 0.0;
    std::int64_t columnSamples = baseColumnSamples;
    int columns = 0;                        // columns with samples; 0: nothing kept
    std::vector<float> correlation, monoLoss;   // one per column
    float balance = std::numeric_limits<float>::quiet_NaN();
    float wholeMonoLoss = std::numeric_limits<float>::quiet_NaN();   // the mono loss of the whole file
    std::vector<std::uint64_t> scope;       // scopeSize rows from the top, scopeSize cells each
    std::vector<float> spectrogram;         // columns x spectrogramRows, linear power, column by column

    /** Seconds of the file at the start of column c. [any thread] */
    double secondsAt (double column) const noexcept
    {
        return sampleRate > 0.0 ? column * (double) columnSamples / sampleRate : 0.0;
    }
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
    LoudnessCurve history;                    // empty unless asked for
    LongTermSpectrum spectrum;                // empty unless asked for
    LoudnessBins bins;                        // empty unless asked for
    std::vector<MeterMaximum> meterMaxima;    // one per meter asked for, in that order
    FileViews views;                          // empty unless asked for
};

/** Feeds planar blocks of one file's audio through the plug-in's meters: the loudness meter
    (stereo and mono files of weight 1 through its own path, other layouts, a lone surround
    or LFE channel among them, with their channel weights), one true-peak meter per pair of
    channels, and the sample peak. Offline: one thread owns it. */
class FileMeter
{
public:
    /** Prepares the meters for the rate and the channels' weights (1 to 8 channels). With
        loudnessThread, the loudness meter runs on a thread of its own, beside the decoder and
        the peak meters. keepSpectrum adds the long-term spectrum of the first two channels,
        keepViews what the Stereo and Spectrogram views show of them.
        [the owning thread] */
    FileMeter (double sampleRate, std::vector<double> weights, bool dualMono, bool loudnessThread = false,
               bool keepHistory = false, bool keepSpectrum = false, bool keepViews = false);
    ~FileMeter();

    FileMeter (const FileMeter&) = delete;
    FileMeter& operator= (const FileMeter&) = delete;

    /** Adds broadcast meters over every channel, whose maxima fill() reports; call before
        the first process(). [the owning thread] */
    void addBroadcastMeters (const std::vector<BroadcastMeterType>& types, double alignmentDbfs);

    /** Measures numSamples samples of every channel. [the owning thread] */
    void process (const float* const* channels, int numSamples);

    /** Waits until every sample given has been measured and reads the true peak's filters out
        to the end of the signal; call before fill(). Calling it again changes nothing.
        [the owning thread] */
    void finish();

    /** Stops the loudness thread, if any, without measuring what it still holds: the figures
        are then incomplete, for an analysis given up. [the owning thread] */
    void abandon();

    /** Writes the figures measured into the report. [the owning thread, after finish()] */
    void fill (FileReport& report) const;

    /** Copies the loudness meter's histograms out. [the owning thread, after finish()] */
    void fillBins (LoudnessBins& bins) const;

    /** Samples that were NaN or infinite, all channels together. [the owning thread] */
    std::int64_t nonFiniteSamples() const noexcept { return nonFinite; }

    /** Whether the loudness meter runs on a thread of its own: asked for, and the system could
        start one (when it cannot, the meter runs on the owning thread and nothing is lost).
        [the owning thread] */
    bool hasLoudnessThread() const noexcept { return loudnessThread != nullptr; }

    /** Makes the loudness threads of meters built from now on fail to start, as they do when
        the process may start no more threads: for the checks of the fallback. [any thread] */
    static void failThreadStarts (bool fail) noexcept;

private:
    struct LoudnessThread;

    void measureLoudness (const float* const* channels, int numSamples) noexcept;
    void collectHistory();

    double rate;
    std::vector<double> weights;
    bool countMonoTwice;
    bool stereoPath;  // two channels of weight 1: the plug-in's own stereo path
    bool monoPath;    // one channel of weight 1: the plug-in's own mono path
    // The weights the loudness meter's weighted path gets, off its own paths: the channels'
    // own, or for a lone channel counted twice, twice its weight (both copies read alike).
    std::vector<double> loudnessWeights;
    bool anyLoudness;  // some channel has a weight above 0: not LFE alone
    std::unique_ptr<Loudness> loudness;
    std::vector<std::unique_ptr<TruePeak>> truePeaks;  // channels 2k and 2k + 1
    std::vector<float> peaks;                          // sample peak per channel, linear
    std::int64_t samples = 0;
    std::int64_t nonFinite = 0;
    bool keepHistory;
    LoudnessCurve history;
    std::vector<float> newMomentary, newShortTerm;  // hops taken from the meter's ring
    std::unique_ptr<ViewsMeter> views;        // null unless asked for
    std::unique_ptr<SpectrumMeter> spectrum;  // null unless asked for (or for the views' spectrogram)
    bool spectrumWanted;   // the report gets the long-term spectrum
    std::unique_ptr<LoudnessThread> loudnessThread;
    std::vector<std::unique_ptr<BroadcastMeter>> broadcastMeters;
    double meterAlignment = ebuAlignmentDbfs;
};

/** Called now and then while a file decodes: seconds decoded, and the length the container
    announces (0 when unknown). */
using ProgressCallback = std::function<void (double decodedSeconds, double expectedSeconds)>;

/** Measures one file, decoded by the decoder `open` makes for it. Never throws: a file that
    cannot be measured comes back with `error` set to a one-line cause. [any thread; each call
    is independent] */
FileReport analyseFileWith (const DecoderOpener& open, const std::string& path, const AnalysisOptions& options,
                            const ProgressCallback& progress = {});

/** Measures what a decoder already opened reads (made by `open`, which may throw as a
    DecoderOpener does); `name` goes into the report as the file's. [any thread] */
FileReport analyseDecoded (const std::function<std::unique_ptr<AudioDecoder>()>& open, const std::string& name,
                           const AnalysisOptions& options, const ProgressCallback& progress = {});

} // namespace vt::files
