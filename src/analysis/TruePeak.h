#pragma once

#include <array>
#include <atomic>
#include <limits>

namespace vt
{

/** True-peak meter after ITU-R BS.1770 Annex 2: the signal is oversampled and the highest
    absolute value of the oversampled stream is held per channel.

    Design: a cascade of half-band interpolators, each doubling the rate. Every stage is a
    Kaiser-windowed sinc whose even phase is a pure delay (the input sample passes as it is)
    and whose odd phase is a short symmetric FIR, so the peak of the oversampled stream is the
    larger of the input peak and the peaks of each stage's odd-phase output. The first stage
    carries the steep edge (24 odd-phase taps, flat to 0.45 fs, images from 0.55 fs on
    suppressed); the later stages only have to remove images more than an octave away and
    are a few taps long.
    Three stages (8x) run up to 96 kHz, two (4x) up to 192 kHz, one (2x) above. Eight-times
    oversampling leaves at most cos (pi * 0.45 / 8), -0.14 dB, of sampling under-read for a
    sine at 0.45 fs; 4x would leave -0.55 dB. Measured worst readings of steady full-scale
    sines from 20 Hz to 0.45 fs at many phases (the tolerance test prints them): -0.11 dB
    and +0.04 dB of the true peak at 44.1, 48 and 96 kHz alike, the oversampled grid being the
    same fraction of the rate.

    The filters run on chunks of samples and the compiler vectorises their loops over time.
    The last stage after the first reads its input as the two streams it interleaves (the
    previous stage's input and odd phase) and only looks for the peak of its output, so no
    interleaved copy is written for it.
    A stage's output can exceed the largest magnitude it reads by at most the sum of the
    magnitudes of its odd-phase taps (2.33, 1.47 and 1.28 for the three stages). So once the
    held peak is that far above what a chunk feeds the stage before the last, the rest of the
    cascade cannot raise it and is not run for that chunk, except for the few odd-phase values
    the next chunk reads as history; likewise the last stage alone. The readings are the same
    as those of the whole cascade, to the bit. Measured: noise of steady level costs about a
    seventh less than the whole cascade; beats decaying onto a bed 12 dB below them about two
    fifths less.
    The cascade is built twice: for the baseline instruction set, and for AVX2, whose eight-wide
    vectors take more than two fifths off its cost. Each instance picks the AVX2 build when the
    processor has it. No fused multiply-add is allowed in either build, so both do the same
    sums in the same order and read alike, to the bit. State is the few input samples each
    stage needs, held in fixed arrays: no allocation, no lock. */
class TruePeak
{
public:
    static constexpr int maxStages = 3;
    static constexpr int chunk = 128;  // input samples per pass through the cascade
    static constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

    /** Designs the filters for eight-times oversampling and clears everything. [any thread] */
    TruePeak();

    /** Chooses the oversampling for the rate, clears the filter state and the maxima. A host
        may call this while process() runs: it then waits for that block to finish (process()
        never waits; a block that arrives meanwhile is not measured).
        [the thread that prepares the processor] */
    void prepare (double sampleRate);

    /** Feeds n samples of one block; right may be null for a single channel. Carries out a
        pending reset first. Takes no lock and allocates nothing. [audio thread] */
    void process (const float* left, const float* right, int n) noexcept;

    /** Feeds the filters' delay as silence, so that the peaks between the last samples given
        and the silence after them are read: a signal that has ended is reconstructed as
        followed by zeros, so a file's last samples count as fully as its first. Harmless when called again (it reads silence);
        audio fed afterwards follows that silence. Takes no lock and allocates nothing.
        [the thread that feeds the meter] */
    void flush() noexcept;

    /** Oversampling factor in use: 2, 4 or 8. [any thread after prepare] */
    int oversampling() const noexcept { return 1 << numStages; }

    // Highest true peak per channel since the last reset in dBTP, -inf when none; written by
    // the audio thread when a channel's peak rises, read by the editor.
    std::atomic<float> maxDb[2] { minusInfinity, minusInfinity };

    // Set by the editor's Reset, taken by exchange at the start of the next process(). A reset
    // clears the maxima but keeps the filters' history: the signal goes on, and restarting
    // from silence would read a false overshoot at the first samples.
    std::atomic<bool> resetRequested { false };

    // Held by process() for a block and by prepare() while it rebuilds the state.
    std::atomic<bool> busy { false };

    // Whether chunks that cannot raise the held peak skip the rest of the cascade. Always on
    // in use; the checks turn it off to compare the readings with those of the whole cascade.
    bool skipsBelowPeak = true;

    // Whether process() runs the cascade's AVX2 build: set where the processor has AVX2. The
    // checks turn it off to compare the builds; turning it on elsewhere would be illegal.
    bool usesWideVectors = false;

private:
    // Odd-phase taps of each stage: 2 * halfTaps[s] taps, symmetric.
    static constexpr std::array<int, maxStages> halfTaps { 12, 3, 2 };
    static constexpr int maxHistory = 2 * 12 - 1;
    // Silent input samples flush() feeds: more than every stage's reach together, counted in
    // input samples (the first stage's taps, the later stages' taps at a half and a quarter of
    // an input sample each, and the carried odd-phase values), so that the last non-zero value
    // leaves every stage and the state is silent again.
    static constexpr int flushLength = 64;

    struct Stage
    {
        int history = 0;                    // input samples kept from the previous chunk
        std::array<float, 2 * 12> taps {};  // odd-phase taps, first 2 * halfTaps used
        int numTaps = 0;
        float gain = 1.0f;                  // bound of |output| / largest |input| it reads
    };

    // Samples of the last stage's odd-phase input kept from the previous chunk.
    static constexpr int carried = 4;

    struct Channel
    {
        // Stage s reads buffer[s]: its history followed by chunk << s new samples. A last
        // stage after the first reads its input as the two streams it is interleaved from (the
        // previous stage's input and odd phase), so the last of three needs no buffer.
        std::array<std::array<float, maxHistory + (chunk << (maxStages - 2))>, maxStages - 1> buffer {};
        // The odd phase of the stage before the last, after carried samples of history.
        std::array<float, carried + (chunk << (maxStages - 2))> oddBeforeLast {};
        float peak = 0.0f;  // held linear maximum, audio thread only
    };

    // Runs n samples of one channel through the cascade; publishes its peak when it rose.
    void measure (int channel, const float* input, int n) noexcept;
    void processChannel (Channel& channel, const float* input, int n) noexcept;
    void processChannelWide (Channel& channel, const float* input, int n) noexcept;  // AVX2 build
    void clear() noexcept;

    std::array<Stage, maxStages> stages;
    std::array<Channel, 2> channels;
    std::array<float, chunk << (maxStages - 1)> odd {};  // scratch: odd-phase output of a stage
    int numStages = maxStages;

public:
    TruePeak (const TruePeak&) = delete;
    TruePeak& operator= (const TruePeak&) = delete;
};

} // namespace vt
