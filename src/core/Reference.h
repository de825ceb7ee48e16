#pragma once

#include "core/StereoFifo.h"
#include "files/FileAnalysis.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vt
{

namespace files
{
class FileJob;
}

/** The stereo image of a long-term spectrum: correlation and width in the Stereo view's 31
    bands (the bands of StereoBands), and over the whole band the correlation and the mono loss
    (the K-weighted level of the mono fold-down (L + R) / 2 minus that of the stereo signal). */
struct ReferenceStereo
{
    static constexpr int bandCount = 31;
    static constexpr float minWidthDb = -40.0f, maxWidthDb = 40.0f, minMonoLoss = -60.0f;

    struct Band
    {
        bool valid = false;          // both channels carry power in the band
        float correlation = 0.0f;    // -1 ... +1
        float widthDb = minWidthDb;  // side over mid, held within minWidthDb ... maxWidthDb
    };

    std::array<Band, bandCount> bands {};
    std::optional<float> correlation;   // none for silence
    std::optional<float> monoLossLu;    // 0 down to minMonoLoss; none for silence
};

/** The stereo image of the spectrum's mean powers at its largest FFT order. [any thread] */
ReferenceStereo stereoOf (const files::LongTermSpectrum& spectrum);

/** What the views compare with: a reference's figures (integrated loudness, loudness range,
    maximum short-term loudness, true peak, PLR), its long-term spectrum and its stereo image. */
struct ReferenceMeasurement
{
    enum class Origin { file, sideChain };

    Origin origin = Origin::file;
    std::string name;            // the file's path, or sideChainName
    files::FileReport report;    // measured without error, with its long-term spectrum
    ReferenceStereo stereo;
};

/** The saved name of a reference taken from the side-chain input. */
inline constexpr const char* sideChainName = "side-chain";

/** The reference a processor compares with: a file, measured in the background by the file
    engine (with the decoder registered through setFileDecoder(): JUCE's readers in the
    plug-ins, FFmpeg in the app), or the live side-chain input, measured like a file on a thread
    of its own from the FIFO the audio thread fills. While the side-chain carries audio it takes
    the place of a file reference. Every member may be called from the message thread and from
    the host's threads (a state restored or saved), never from the audio thread. */
class Reference
{
public:
    /** Reads the side-chain from fifo, at the rate sampleRate holds; both outlive the reference.
        hasSideChain: whether the processor has a side-chain input at all. [message thread] */
    Reference (StereoFifo& fifo, const std::atomic<double>& sampleRate, bool hasSideChain);
    /** Stops the side-chain's thread and drops any file being measured. [message thread] */
    ~Reference();

    Reference (const Reference&) = delete;
    Reference& operator= (const Reference&) = delete;

    /** Starts measuring a file as the reference, in place of any other file. */
    void load (const std::string& path);
    /** Forgets the file reference (and stops measuring one); the side-chain stays. */
    void clear();
    /** Stops measuring the file being measured; the previous file reference is gone too. */
    void cancel();

    /** Whether a file is being measured, and its share done (0 ... 1, -1 while unknown). */
    bool loading() const;
    double progress() const;

    /** The file reference's path: set while it loads, once measured, and when the saved file was
        missing or unreadable; empty without a file reference. */
    std::string filePath() const;

    /** What the window should say about the reference: why a file could not be measured, or that
        a saved one is missing; empty when all is well. */
    std::string message();

    /** The measurement to compare with: the side-chain's while it is in use, otherwise the
        file's once measured; null when there is none. */
    std::shared_ptr<const ReferenceMeasurement> measurement();

    /** Whether the side-chain is in use: its bus is enabled and it has carried audio since the
        last reset. */
    bool sideChainInUse() const;

    /** Starts the side-chain's measuring thread, if not yet running. [the thread that prepares
        the processor, when its side-chain bus is enabled] */
    void startSideChain();
    /** Set by the audio thread each block: whether the side-chain bus is enabled. [audio thread] */
    void setSideChainEnabled (bool enabled) noexcept { sideChainEnabled.store (enabled, std::memory_order_relaxed); }
    /** Starts the side-chain's measurement afresh, with the processor's Reset. Lock-free. [any thread] */
    void resetSideChain() noexcept { sideChainReset.store (true, std::memory_order_relaxed); }

    /** The reference for the saved state: its source (a file, or sideChainName while the
        side-chain is in use) and the file's path, if there is one. */
    juce::ValueTree toValueTree() const;
    /** Takes the reference from a saved child: a file is measured again, a missing file gives
        message(); no child (a state saved without a reference, or before there were any)
        leaves no file reference. */
    void restoreFrom (const juce::ValueTree& saved);

    static const juce::Identifier type;

private:
    void takeFinishedFile();
    void runSideChain();

    StereoFifo& fifo;
    const std::atomic<double>& rate;
    const bool sideChainAvailable;

    mutable std::mutex lock;   // guards everything below but the atomics
    std::unique_ptr<files::FileJob> job;
    std::string path, problem;
    std::shared_ptr<const ReferenceMeasurement> fileMeasurement, liveMeasurement;
    bool savedSideChain = false;   // the restored state chose the side-chain

    std::atomic<bool> sideChainEnabled { false }, sideChainReset { false }, quit { false };
    std::condition_variable wake;
    std::thread sideChainThread;
};

} // namespace vt
