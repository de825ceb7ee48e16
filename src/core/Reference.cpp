/*
 * Measures what the views compare with: a file read by a job, or the side-chain metered on a
 * thread of its own. One mutex guards the job, the path, the problem text and both published
 * measurements. A finished file job is collected only inside measurement() or message(), so
 * calling them is what completes a load. Side-chain audio runs from the FIFO through a meter into
 * a fresh snapshot, at most twice a second. Both routes derive their stereo figures from the
 * long-term spectrum with stereoOf.
 */
#include "core/Reference.h"

#include "analysis/Loudness.h"
#include "analysis/StereoBands.h"
#include "core/FileAnalyser.h"
#include "files/FileJob.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <vector>

namespace vt
{

const juce::Identifier Reference::type { "REFERENCE" };

namespace
{
    const juce::Identifier sourceProperty { "source" };   // "file" or sideChainName
    const juce::Identifier pathProperty { "path" };

    constexpr double pi = 3.14159265358979323846;

    // |H|^2 of one section at the normalised angular frequency w.
    double powerOf (const Loudness::Biquad& s, double w)
    {
        // z stands for one sample of delay, e^(-jw), and std::norm gives the squared magnitude, so
        // the result multiplies powers, not amplitudes.
        const auto z = std::polar (1.0, -w);
        return std::norm ((s.b0 + s.b1 * z + s.b2 * z * z) / (1.0 + s.a1 * z + s.a2 * z * z));
    }

    // Sums of the left, right and mid powers over bins [first, last], each bin weighted.
    struct Sums
    {
        double left = 0.0, right = 0.0, mid = 0.0;

        double mean() const noexcept { return 0.5 * (left + right); }
        // With M = (L + R) / 2 and S = (L - R) / 2, |M|^2 + |S|^2 is the mean of the channel
        // powers. Rounding can take the difference just below zero for near-mono material, hence
        // the floor.
        double side() const noexcept { return std::max (0.0, mean() - mid); }
        // Re (L R*), from |M|^2 = (|L|^2 + |R|^2 + 2 Re (L R*)) / 4.
        double cross() const noexcept { return 2.0 * mid - mean(); }
    };

    std::string missingMessage (const std::string& file)
    {
        return "The reference file " + file + " is missing: load it again or choose another.";
    }
}

// Derives band correlation and width, overall correlation and mono loss from averaged powers
// alone; the left, right and mid spectra are enough to recover the cross term. Without a usable
// spectrum the result keeps its initial values.
ReferenceStereo stereoOf (const files::LongTermSpectrum& spectrum)
{
    ReferenceStereo result;
    const files::LongTermSpectrum::Order* order = nullptr;
    int size = 0;

    // Searches downwards, so the largest transform present, with the narrowest bins, is used.
    for (int o = files::LongTermSpectrum::maxOrder; o >= files::LongTermSpectrum::minOrder && order == nullptr; --o)
        if ((order = spectrum.forOrder (o)) != nullptr)
            size = 1 << o;

    // Written as a negated comparison so that a NaN rate is turned away too.
    if (order == nullptr || ! (spectrum.sampleRate > 0.0))
        return result;

    using Signal = files::LongTermSpectrum::Signal;
    const auto& left = order->mean[Signal::left];
    const auto& right = order->mean[Signal::right];
    const auto& mid = order->mean[Signal::mid];
    const auto binHz = spectrum.sampleRate / size;
    const auto nyquist = 0.5 * spectrum.sampleRate;

    const auto sum = [&] (double lowHz, double highHz, const std::vector<double>* weights)
    {
        Sums s;
        // Bin 0 (DC) is left out. A narrow low band may hold no bin: with 11.72 Hz bins, 17.8 to
        // 22.4 Hz gives first 2 and last 1, so the sums stay zero and the band is not marked
        // valid.
        const auto first = std::max<std::size_t> (1, (std::size_t) std::ceil (lowHz / binHz));
        const auto last = std::min (left.size() - 1, (std::size_t) std::floor (highHz / binHz));
        for (auto k = first; k <= last; ++k)
        {
            const auto w = weights != nullptr ? (*weights)[k] : 1.0;
            s.left += w * left[k];
            s.right += w * right[k];
            s.mid += w * mid[k];
        }
        return s;
    };

    // The factor is about 1.122, so a band centred on 1000 Hz runs from 891 to 1122 Hz.
    const auto edge = std::pow (10.0, 0.05);  // half a third of a decade
    for (int b = 0; b < ReferenceStereo::bandCount; ++b)
    {
        const auto centre = StereoBands::centreHz (b);
        if (centre >= nyquist)
            continue;

        const auto s = sum (centre / edge, std::min (nyquist, centre * edge), nullptr);
        auto& band = result.bands[(std::size_t) b];

        if (s.left > StereoBands::minPower && s.right > StereoBands::minPower)
        {
            band.valid = true;
            band.correlation = (float) std::clamp (s.cross() / std::sqrt (s.left * s.right), -1.0, 1.0);
            // Side over mid in dB: equal powers give 0. The 1e-30 floor keeps the logarithm finite
            // for pure mono, and no mid at all counts as the widest value.
            const auto widthDb = s.mid > 0.0 ? 10.0 * std::log10 (std::max (s.side(), 1e-30) / s.mid) : ReferenceStereo::maxWidthDb;
            band.widthDb = (float) std::clamp (widthDb, (double) ReferenceStereo::minWidthDb, (double) ReferenceStereo::maxWidthDb);
        }
    }

    const auto whole = sum (0.0, nyquist, nullptr);
    if (whole.left > 0.0 && whole.right > 0.0)
        result.correlation = (float) std::clamp (whole.cross() / std::sqrt (whole.left * whole.right), -1.0, 1.0);

    // The mono loss as the loudness meter measures it, K-weighted: its own filters at this rate.
    Loudness weighting;
    // Called for the coefficients only; no audio runs through this meter.
    weighting.prepare (spectrum.sampleRate);
    std::vector<double> kWeights (left.size());
    for (std::size_t k = 0; k < kWeights.size(); ++k)
    {
        const auto w = 2.0 * pi * (double) k / size;
        // The two sections run in series, so their power responses multiply. The left filters'
        // weights serve both channels.
        kWeights[k] = powerOf (weighting.shelfL, w) * powerOf (weighting.highPassL, w);
    }

    const auto weighted = sum (0.0, nyquist, &kWeights);
    // Identical channels give 0; uncorrelated channels of equal power have half the mean left in
    // mid, about -3 dB. Opposite channels hit the lower clamp.
    if (weighted.mean() > 0.0)
        result.monoLossLu = (float) std::clamp (10.0 * std::log10 (std::max (weighted.mid, 1e-30) / weighted.mean()),
                                                (double) ReferenceStereo::minMonoLoss, 0.0);
    return result;
}

// Starts no thread. The FIFO and the rate are used until the measuring thread ends, so they must
// outlive this object; Processor declares both before its reference member.
Reference::Reference (StereoFifo& sideChainFifo, const std::atomic<double>& sampleRate, bool hasSideChain)
    : fifo (sideChainFifo), rate (sampleRate), sideChainAvailable (hasSideChain)
{
}

Reference::~Reference()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Set under the lock so the thread cannot check the flag, miss the notification and then
        // wait. The join comes after the lock is released, since the thread needs it to see quit.
        quit = true;
    }
    wake.notify_all();

    if (sideChainThread.joinable())
        sideChainThread.join();
}

// Drops the previous file's measurement at once, so there is no file reference until the new job
// is collected.
void Reference::load (const std::string& file)
{
    files::AnalysisOptions options;
    // stereoOf needs the spectrum once the job is done.
    options.keepSpectrum = true;
    // hardware_concurrency() may return 0 when the count is unknown, which also means no extra
    // thread.
    options.loudnessThread = std::thread::hardware_concurrency() >= 3;

    const std::lock_guard<std::mutex> guard (lock);
    job.reset();
    fileMeasurement.reset();
    problem.clear();
    path = file;
    job = std::make_unique<files::FileJob> (file, options, fileDecoder());
}

// Forgets the file and the restored side-chain mark, but leaves a live side-chain measurement in
// place.
void Reference::clear()
{
    const std::lock_guard<std::mutex> guard (lock);
    job.reset();
    fileMeasurement.reset();
    path.clear();
    problem.clear();
    savedSideChain = false;
}

void Reference::cancel()
{
    const std::lock_guard<std::mutex> guard (lock);
    // Only a job not yet collected is dropped; a file already measured keeps its path and result.
    if (job != nullptr)
    {
        job.reset();
        path.clear();
    }
}

bool Reference::loading() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return job != nullptr && ! job->finished();
}

double Reference::progress() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return job != nullptr ? job->progress() : 0.0;
}

std::string Reference::filePath() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return path;
}

// Not const, because it may collect a finished job first; a read failure is thereby reported in
// the same call.
std::string Reference::message()
{
    const std::lock_guard<std::mutex> guard (lock);
    takeFinishedFile();

    if (! problem.empty())
        return problem;

    if (savedSideChain && ! sideChainEnabled.load (std::memory_order_relaxed) && fileMeasurement == nullptr && job == nullptr)
        return sideChainAvailable
                   ? std::string ("The reference comes from the side-chain: route audio to the plug-in's \"Reference\" input.")
                   : std::string ("The reference came from a side-chain, which this version of the plug-in has no input for: load a reference file.");

    return {};
}

// The caller must hold the lock. The job is released whatever the outcome, so each result is taken
// once.
void Reference::takeFinishedFile()
{
    if (job == nullptr || ! job->finished())
        return;

    const auto report = job->takeReport();
    job.reset();

    if (report == nullptr)
        return;

    if (! report->error.empty())
    {
        // A cancelled job leaves no message, as nothing went wrong with the file.
        problem = report->error == files::cancelledError ? std::string()
                                                         : "The reference " + path + " could not be read: " + report->error + ".";
        return;
    }

    auto measured = std::make_shared<ReferenceMeasurement>();
    measured->origin = ReferenceMeasurement::Origin::file;
    measured->name = path;
    measured->report = *report;
    measured->stereo = stereoOf (report->spectrum);
    fileMeasurement = std::move (measured);
}

std::shared_ptr<const ReferenceMeasurement> Reference::measurement()
{
    const std::lock_guard<std::mutex> guard (lock);
    takeFinishedFile();

    // The side-chain takes precedence once it has published something; until then, or when the
    // host disables it, the file's measurement is returned.
    if (sideChainEnabled.load (std::memory_order_relaxed) && liveMeasurement != nullptr)
        return liveMeasurement;

    return fileMeasurement;
}

bool Reference::sideChainInUse() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return sideChainEnabled.load (std::memory_order_relaxed) && liveMeasurement != nullptr;
}

void Reference::startSideChain()
{
    const std::lock_guard<std::mutex> guard (lock);
    // Processor calls this at each prepare with the side-chain enabled, so a thread already
    // started must make it a no-op.
    if (! sideChainThread.joinable() && ! quit)
        sideChainThread = std::thread ([this] { runSideChain(); });
}

// Body of the measuring thread. The meter belongs to this thread alone; other threads see only the
// snapshots put into liveMeasurement under the lock.
void Reference::runSideChain()
{
    constexpr int block = 4096;
    constexpr auto publishEvery = std::chrono::milliseconds (500);
    std::vector<float> left (block), right (block);
    std::unique_ptr<files::FileMeter> meter;
    double meterRate = 0.0;
    bool heard = false;
    auto lastPublished = std::chrono::steady_clock::now();

    for (;;)
    {
        {
            std::unique_lock<std::mutex> guard (lock);
            // The timeout doubles as the FIFO's polling interval, while quit ends the wait early.
            // The lock is released before any metering.
            wake.wait_for (guard, std::chrono::milliseconds (10), [this] { return quit.load(); });
            if (quit)
                return;
        }

        const auto now = rate.load();
        if (meter == nullptr || now != meterRate || sideChainReset.exchange (false))
        {
            // A new rate, or a Reset: the measurement starts again from the audio that follows.
            meter = std::make_unique<files::FileMeter> (now, std::vector<double> { 1.0, 1.0 }, false, false, false, true);
            meterRate = now;
            // Until a non-zero sample arrives nothing is published, so an enabled but silent input
            // does not displace the file.
            heard = false;
            const std::lock_guard<std::mutex> guard (lock);
            liveMeasurement.reset();
        }

        // Empties the FIFO in pieces of at most one block before looking at the clock.
        for (int n; (n = fifo.read (left.data(), right.data(), block)) > 0;)
        {
            const float* channels[] { left.data(), right.data() };
            meter->process (channels, n);
            heard = heard || std::any_of (left.begin(), left.begin() + n, [] (float x) { return x != 0.0f; })
                          || std::any_of (right.begin(), right.begin() + n, [] (float x) { return x != 0.0f; });
        }

        const auto time = std::chrono::steady_clock::now();
        // Once something has been heard, later silence is still measured and published.
        if (! heard || time - lastPublished < publishEvery)
            continue;

        lastPublished = time;
        auto measured = std::make_shared<ReferenceMeasurement>();
        measured->origin = ReferenceMeasurement::Origin::sideChain;
        measured->name = sideChainName;
        measured->report.file = sideChainName;
        measured->report.stream.sampleRate = meterRate;
        measured->report.stream.channels = 2;
        // Filling the report and deriving the stereo figures happen without the lock, which is
        // then held only to swap the pointer. Readers holding the older snapshot keep it intact.
        meter->fill (measured->report);
        measured->stereo = stereoOf (measured->report.spectrum);

        const std::lock_guard<std::mutex> guard (lock);
        liveMeasurement = std::move (measured);
    }
}

// With neither a side-chain nor a path the tree has no properties, and Processor then leaves it
// out of the state.
juce::ValueTree Reference::toValueTree() const
{
    const std::lock_guard<std::mutex> guard (lock);
    juce::ValueTree tree (type);

    // The side-chain while it stands in for the file (or was restored so); the file's path in
    // any case, so that it is there again when the side-chain is not.
    const auto sideChain = (sideChainEnabled.load (std::memory_order_relaxed) && liveMeasurement != nullptr) || savedSideChain;

    if (sideChain)
        tree.setProperty (sourceProperty, sideChainName, nullptr);
    else if (! path.empty())
        tree.setProperty (sourceProperty, "file", nullptr);

    if (! path.empty())
        tree.setProperty (pathProperty, juce::String::fromUTF8 (path.c_str()), nullptr);

    return tree;
}

void Reference::restoreFrom (const juce::ValueTree& saved)
{
    // A state is the whole of what was saved: one saved without a reference has none.
    if (! saved.hasType (type))
    {
        clear();
        return;
    }

    const auto source = saved[sourceProperty].toString();
    const auto file = saved[pathProperty].toString();
    const auto sideChain = source == sideChainName;

    // A side-chain source is accepted without a path; a file source needs one.
    if (! sideChain && (source != "file" || file.isEmpty()))
    {
        clear();
        return;
    }

    // Must come before the mark is set, because clear() resets it.
    clear();
    {
        const std::lock_guard<std::mutex> guard (lock);
        savedSideChain = sideChain;
    }

    if (file.isEmpty())
        return;

    const auto text = file.toStdString();

    // The absolute-path test comes first, as juce::File expects an absolute path. A missing file
    // keeps its path, so saving again does not lose it.
    if (! juce::File::isAbsolutePath (file) || ! juce::File (file).existsAsFile())
    {
        const std::lock_guard<std::mutex> guard (lock);
        path = text;
        problem = missingMessage (text);
        return;
    }

    // Called with the lock free: load() takes the same non-recursive mutex.
    load (text);
}

} // namespace vt
