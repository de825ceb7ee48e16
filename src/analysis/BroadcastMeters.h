#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace vt
{

/** The level meters broadcast and music engineers read, besides the digital sample peak:
    quasi-peak programme meters after IEC 60268-10 (Type I with the DIN and the Nordic scale,
    Type II with the BBC and the EBU scale), the VU meter after IEC 60268-17 and the K-system's
    RMS meters (K-20, K-14, K-12). The order is the order of the editor's "Meter" choice after
    "Digital peak", and of the command's --meter names. */
enum class BroadcastMeterType : int { ppmDin, ppmNordic, ppmBbc, ppmEbu, vu, k20, k14, k12 };

inline constexpr int broadcastMeterTypeCount = 8;

/** How the meters' scales sit on digital full scale: the level in dBFS (the peak of a sine) of
    the alignment tone. EBU R 68 puts it at -18 dBFS, SMPTE RP 155 at -20 dBFS. */
inline constexpr double ebuAlignmentDbfs = -18.0;
inline constexpr double smpteAlignmentDbfs = -20.0;
inline constexpr double lowestAlignmentDbfs = -40.0;   // the range an alignment may be set in
inline constexpr double highestAlignmentDbfs = 0.0;

/** What sets one meter apart: its names, its unit and its scale. */
struct BroadcastMeterTraits
{
    BroadcastMeterType type;
    const char* key;       // the command line's name: "ppm-iia"
    const char* field;     // the outputs' name: "ppm_iia"
    const char* caption;   // the editor's: "PPM Type IIa (BBC)"
    const char* shortName; // where room is short (the meter panel's caption, the report): "PPM IIa"
    const char* unit;      // of a reading: "dB", "PPM", "VU"
    double lowest, highest;  // the ends of the scale, in the meter's unit
    bool aligned;          // true: the scale moves with the alignment level; K-meters are fixed to full scale
};

/** The traits of each meter, in BroadcastMeterType order. */
extern const std::array<BroadcastMeterTraits, broadcastMeterTypeCount> broadcastMeterTraits;

/** The traits of one meter. [any thread] */
const BroadcastMeterTraits& traitsOf (BroadcastMeterType type) noexcept;

/** The meter with that command-line name, or none. [any thread] */
std::optional<BroadcastMeterType> broadcastMeterNamed (std::string_view key) noexcept;

/** A level in dBFS (as levelDbfs gives it) in the meter's own unit, for the alignment level:
    DIN dB (0 dB the permitted maximum, 9 dB above alignment), Nordic and EBU dB around TEST
    (alignment), BBC marks (4 the alignment, 4 dB a mark), VU (0 the alignment), K dB (0 at
    -20, -14 or -12 dBFS). -inf stays -inf. [any thread] */
double toMeterUnits (BroadcastMeterType type, double dbfs, double alignmentDbfs) noexcept;

/** The inverse of toMeterUnits. [any thread] */
double fromMeterUnits (BroadcastMeterType type, double reading, double alignmentDbfs) noexcept;

/** An alignment level in range: a non-finite one is EBU R 68's, others are clamped to
    lowestAlignmentDbfs..highestAlignmentDbfs. [any thread] */
double saneAlignment (double alignmentDbfs) noexcept;

/** One of the broadcast meters over one to eight channels, sample by sample, with coefficients
    computed from the rate (any rate; checked from 8 kHz to 384 kHz against the standards).

    Each channel's level is kept as the dBFS level of the sine that would read the same, so a
    steady sine at the alignment level reads the alignment level on every meter and the scales
    are a mapping of dBFS (toMeterUnits):
    - Quasi-peak (IEC 60268-10): the rectified signal charges a store through a first-order
      integrator while it exceeds it (the rectifier-and-capacitor of the analogue meters) and
      the store falls exponentially, that is linearly in dB, otherwise. The charging time
      constant is the one that puts the standard's whole tone-burst table inside its
      tolerances (5 kHz bursts; Type I: 5 ms reads -2 dB; Type II: 10 ms reads -2 dB), the
      fall the standard's return time: Type I DIN 20 dB in 1.5 s (DIN 45406), Type I Nordic
      20 dB in 1.7 s, Type II 24 dB in 2.8 s (IEC 60268-10 clauses 4.8 and 5.13).
    - VU (IEC 60268-17): the full-wave rectified signal through the second-order low-pass whose
      step response reaches 99 % in 300 ms and overshoots by 1.25 % (the standard's 1 to
      1.5 %), discretised step-invariantly so that it follows the analogue response at every
      rate. Read as the sine whose rectified mean it is.
    - K-system RMS: the mean square over the last 600 ms, exactly (a sliding window of whole
      samples, summed in integers so that it never drifts), read with a sine's RMS equal to its
      peak level (AES17), so that a sine and pink noise of the same dBFS RMS read alike.
    A NaN or infinite sample counts as silence. The highest level since the last reset is kept
    per channel, for files. prepare() allocates; reset(), setType() and process() allocate
    nothing, take no lock and make no system call. */
class BroadcastMeter
{
public:
    static constexpr int maxChannels = 8;
    static constexpr double kWindowSeconds = 0.6;
    static constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

    /** Sizes the meter for the rate and the channels (clamped to 1..maxChannels), sets the
        type and clears everything. Allocates the K-meters' window. [not the audio thread] */
    void prepare (BroadcastMeterType type, double sampleRate, int numChannels);

    /** Chooses another meter and clears everything; allocates nothing. [the thread that
        processes] */
    void setType (BroadcastMeterType type) noexcept;

    /** Clears the levels, the maxima and the window: the meter reads silence. [the thread
        that processes] */
    void reset() noexcept;

    /** Measures numSamples samples of each channel; channels beyond those prepared are
        ignored, numSamples <= 0 changes nothing. [the thread that processes] */
    void process (const float* const* channels, int numChannels, int numSamples) noexcept;

    /** The channel's level now, in dBFS (the peak level of the sine that reads the same);
        -inf for silence or a channel not prepared. [the thread that processes] */
    double levelDbfs (int channel) const noexcept;

    /** The channel's highest level since the last reset, as levelDbfs. [the thread that
        processes] */
    double highestDbfs (int channel) const noexcept;

    /** The highest level of all the channels since the last reset. [the thread that processes] */
    double highestDbfs() const noexcept;

    BroadcastMeterType type() const noexcept { return meterType; }
    int numChannels() const noexcept { return channelCount; }
    double sampleRate() const noexcept { return rate; }

private:
    struct Channel
    {
        double store = 0.0;     // quasi-peak: the charged store; VU: unused
        double vuIn1 = 0.0;     // VU: the filter's past input and output samples
        double vuIn2 = 0.0;
        double vuOut1 = 0.0;
        double vuOut2 = 0.0;
        std::int64_t sum = 0;   // K: the window's quantised squares
        std::int64_t highestSum = 0;  // K: the highest sum since the reset
        double highest = 0.0;   // quasi-peak, VU: the highest linear reading since the reset
    };

    double linear (const Channel& c) const noexcept;
    double highestLinear (const Channel& c) const noexcept;
    double scaleToSine() const noexcept;
    void processQuasiPeak (Channel& c, const float* x, int n) const noexcept;
    void processVu (Channel& c, const float* x, int n) const noexcept;
    void processRms (Channel& c, std::vector<float>& window, const float* x, int n) noexcept;

    BroadcastMeterType meterType = BroadcastMeterType::ppmEbu;
    double rate = 48000.0;
    int channelCount = 0;
    std::array<Channel, maxChannels> state {};

    // Quasi-peak: charging step per sample, fall factor per sample, and the gain that makes a
    // steady sine read its peak.
    double charge = 0.0, fall = 1.0, quasiPeakGain = 1.0;
    // VU: step-invariant biquad on |x|.
    double b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    // K: the last windowLength samples of each channel (clamped), and where the next goes.
    std::vector<std::vector<float>> windows;
    int windowLength = 1;
    int windowPos = 0;
};

} // namespace vt
