#pragma once

#include "analysis/LoudnessHistory.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

namespace vt
{

/** Loudness meter after ITU-R BS.1770: K-weighting, 400 ms momentary and 3 s short-term
    loudness every 100 ms, and a histogram of the 400 ms gating blocks above -70 LUFS from
    which integratedLoudness() derives the gated integrated loudness.

    Owned by the processor and fed on the audio thread; the editor reads the published values
    and the histogram on the message thread without locks (see the member comments). */
class Loudness
{
public:
    /** One second-order section with the state of the transposed direct form II; a fresh one
        passes its input.

        The state is updated from the state itself rather than from the output, as a state-space
        filter: z1 <- z2 + (b1 - a1 b0) x - a1 z1, z2 <- (b2 - a2 b0) x - a2 z1, which is the
        transposed direct form's update with the output substituted. The same values, but the
        chain from one sample's state to the next is a multiplication and a subtraction instead
        of an addition, a multiplication and two more additions, and that chain is what the
        per-sample loop waits on. */
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double z1 = 0.0, z2 = 0.0;

        /** Filters one sample. [audio thread] */
        double process (double x) noexcept
        {
            return step (b0, b1 - a1 * b0, b2 - a2 * b0, a1, a2, x, z1, z2);
        }

        /** The update of process() on values or vectors of them (the stereo path runs both
            channels' sections side by side); beta1 = b1 - a1 b0 and beta2 = b2 - a2 b0. Every
            path computes exactly this, so every path reads alike. [audio thread] */
        template <typename T>
        static T step (T b0, T beta1, T beta2, T a1, T a2, T x, T& z1, T& z2) noexcept
        {
            const T y = b0 * x + z1;
            const T next = (z2 + beta1 * x) - a1 * z1;
            z2 = beta2 * x - a2 * z1;
            z1 = next;
            return y;
        }
    };

    static constexpr int ringSize = 30;   // hops in the short-term window (3 s)
    static constexpr int binCount = 800;  // 0.1 LU bins from -70 LUFS up
    static constexpr int subRingSize = 40;     // 10 ms sub-hops in the momentary window
    static constexpr int rangeBinCount = 1600; // 0.05 LU bins of short-term loudness from -70 LUFS
    static constexpr double rangeBinsPerLu = 20.0;
    static constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
    static constexpr int maxChannels = 8;      // channels processWeighted() takes
    static constexpr float noValue = std::numeric_limits<float>::quiet_NaN();
    static constexpr float maxBalanceDb = 60.0f;
    static constexpr float minMonoLoss = -60.0f;

    /** The K-weighting's two sections for a rate: the shelf first, then the high-pass. [any thread] */
    static std::array<Biquad, 2> kWeighting (double sampleRate) noexcept;

    /** Balance and mono loss (see the members of those names) of a stretch of stereo audio
        from its K-weighted powers: the sums of L^2, of R^2 and of L R over the stretch. Both
        are noValue when the stretch has no power. [any thread] */
    struct StereoReading
    {
        float balance = noValue, monoLoss = noValue;
    };
    static StereoReading stereoReading (double left, double right, double product) noexcept;

    /** Builds a meter whose sections pass their input; call prepare() before use. [any thread] */
    Loudness();

    /** Designs the K-weighting for the rate and clears all measurement state. A host may call
        this while process() runs on the audio thread: it then waits for that block to finish
        (process() never waits; a block that arrives meanwhile is not measured).
        [the thread that prepares the processor] */
    void prepare (double sampleRate);

    /** Feeds n samples of one block; right may be null for a single channel. Carries out a
        pending reset first; an empty block (n <= 0) changes nothing, a pending reset included.
        Takes no lock and allocates nothing. [audio thread] */
    void process (const float* left, const float* right, int n) noexcept;

    /** Feeds n samples of numChannels channels (up to maxChannels), each channel's K-weighted
        power counted with its BS.1770 weight (0 leaves a channel out). For layouts other than
        the plug-in's own: a meter is fed through this or through process(), not both, since
        each keeps its own filter state. Balance and mono loss stay noValue on this path.
        Takes no lock and allocates nothing.
        [the thread that feeds the meter] */
    void processWeighted (const float* const* channels, const double* weights, int numChannels, int n) noexcept;

    /** Asks the audio thread to clear the measurement at the start of its next block.
        Lock-free. [message thread, or the audio thread itself] */
    void requestReset() noexcept;

    /** True from requestReset() until the audio thread has carried the request out; the
        published values and the histogram are stale meanwhile. [any thread] */
    bool resetPending() const noexcept;

    // Published every hop by the audio thread, read by the meter panel. -inf means no value.
    std::atomic<float> momentary { minusInfinity };
    std::atomic<float> shortTerm { minusInfinity };

    // Stereo readings of the short-term window, published every hop once the window is full.
    // balance: the level of left over right in dB (K-weighted short-term power of each
    // channel), limited to +-maxBalanceDb. monoLoss: the short-term loudness of the mono
    // fold-down ((L + R) / 2 on both channels) minus the stereo short-term loudness, in LU,
    // 0 down to minMonoLoss. Both are noValue (NaN) until the window is full and while its
    // loudness is at or below -70 LUFS. A mono input reads 0 for both.
    std::atomic<float> balance { noValue };
    std::atomic<float> monoLoss { noValue };

    // Highest momentary loudness (evaluated every 10 ms, so a short burst is caught wherever it
    // falls on the 100 ms grid) and highest short-term loudness (every hop) since the last
    // reset, leaving out paused time. Written by the audio thread, read by the editor.
    std::atomic<float> maxMomentary { minusInfinity };
    std::atomic<float> maxShortTerm { minusInfinity };

    // Seconds of audio measured since the last reset, paused time left out. Written by the
    // audio thread each block, read by the editor.
    std::atomic<double> measuredSeconds { 0.0 };

    // Set by the editor: while true, the integrated loudness, the loudness range, the maxima,
    // the measured time and the history stand still; momentary and short-term keep moving.
    // Read by the audio thread once per block.
    std::atomic<bool> paused { false };

    // Momentary and short-term loudness of every hop measured (not paused) since the last reset.
    LoudnessHistory history;

    // Whether the stereo path runs its AVX2 build: set where the processor has AVX2. The two
    // builds do the same sums in the same order and read alike, to the bit; the checks turn it
    // off to compare them. Turning it on elsewhere would be illegal.
    bool usesWideVectors = false;

    // Hop bookkeeping, touched only by whoever holds `busy`: the audio thread, or prepare().
    int hopSize = 4800;     // samples per 100 ms hop, at least 1
    int hopCount = 0;       // samples in the current hop
    int ringFill = 0;       // valid entries of hopRing
    int ringPos = 0;        // entry of hopRing that the next hop goes to
    double hopEnergy = 0.0; // weighted squares of the current hop, all channels

    Biquad shelfL, shelfR;
    Biquad highPassL, highPassR;

    // The filters of processWeighted(), one pair per channel.
    std::array<Biquad, maxChannels> weightedShelf, weightedHighPass;

    double hopRing[ringSize] {}; // mean square of each of the last 30 hops

    // The same hops per channel and as the product of both channels' weighted samples, for
    // balance and mono loss. A mono input counts as the same signal on both channels.
    struct StereoEnergy
    {
        double left = 0.0, right = 0.0, product = 0.0;
    };
    StereoEnergy hopStereo;
    // The stereo path's sums since the last hop or sub-hop boundary, added sample by sample and
    // folded into the hop's and sub-hop's sums at each boundary: the boundaries lie at the same
    // samples however the audio is split into blocks, so the readings do not depend on the split.
    StereoEnergy pendingStereo;
    StereoEnergy stereoRing[ringSize] {};

    // The same momentary window kept in 10 ms sub-hops, for the maximum momentary loudness.
    int subSize = 480;
    int subCount = 0;
    int subFill = 0;
    int subPos = 0;
    double subEnergy = 0.0;
    double subRing[subRingSize] {};
    double maxMomentaryEnergy = 0.0;  // mean squares behind the published maxima
    double maxShortTermEnergy = 0.0;
    double measuredRate = 48000.0;  // the rate measuredSeconds counts in
    std::int64_t measuredSamples = 0;

    // Pause bookkeeping: how many whole hops / sub-hops in a row have been measured without a
    // paused block, and whether the current one has seen a paused block. A window counts for
    // the gated measurements only when all of it was measured.
    int liveHops = 0, liveSubHops = 0;
    bool hopTainted = false, subTainted = false;

    // Gating histogram: bin k counts the blocks of loudness -70 + k/10 <= L < -70 + (k+1)/10
    // (bin 799 also takes everything louder) and sums their mean squares. Written only by the
    // audio thread with relaxed load + store (it is the sole writer, so no read-modify-write is
    // needed), read by the meter panel with relaxed loads: no data race, and the audio thread
    // never waits. A reader may see a block's count a paint before its energy.
    std::atomic<std::uint32_t> histCount[binCount] {};
    std::atomic<double> histEnergy[binCount] {};

    // Loudness-range histogram: bin k counts the short-term values (one per hop) of loudness
    // -70 + k/20 <= L < -70 + (k+1)/20 LUFS, the last bin taking everything louder. Shared
    // like the gating histogram: one writer with relaxed load + store, readers with relaxed
    // loads (loudnessRange()).
    std::atomic<std::uint32_t> rangeCount[rangeBinCount] {};

    // Reset handshake: requestReset() counts requests (the editor's Reset button, or the audio
    // thread on a transport start); process() clears the measurement and then publishes the
    // count it has served (release), so a reader that sees the two equal also sees the cleared
    // values, never a half-cleared histogram.
    std::atomic<std::uint32_t> resetsRequested { 0 };
    std::atomic<std::uint32_t> resetsDone { 0 };

    // Held by process() for a block and by prepare() while it rebuilds the state, so that a
    // host racing the two cannot tear a hop. process() only tries to take it and skips the
    // block when prepare() holds it; prepare() waits for the block in progress.
    std::atomic<bool> busy { false };

private:
    template <typename Run>
    void feed (int n, Run&& run) noexcept;
    void processStereo (const float* left, const float* right, int begin, int end) noexcept;
    void processStereoWide (const float* left, const float* right, int begin, int end) noexcept;  // AVX2 build
    void foldPendingStereo() noexcept;
    void clearMeasurement() noexcept;
    void finishHop (bool isPaused) noexcept;
    void finishSubHop (bool isPaused) noexcept;
    void addGatingBlock (double meanSquare, double loudness) noexcept;
    void addRangeValue (double loudness) noexcept;
    void publishStereo (double shortTermMeanSquare) noexcept;

    static_assert (std::atomic<double>::is_always_lock_free, "the histogram must not lock on the audio thread");
    static_assert (std::atomic<std::uint32_t>::is_always_lock_free, "the histogram must not lock on the audio thread");
    static_assert (std::atomic<float>::is_always_lock_free, "published values must not lock on the audio thread");
    static_assert (std::atomic<bool>::is_always_lock_free, "the audio thread must not lock");

public:
    Loudness (const Loudness&) = delete;
    Loudness& operator= (const Loudness&) = delete;
};

} // namespace vt
