#include "files/FileAnalysis.h"

#include "analysis/IntegratedLoudness.h"
#include "analysis/Loudness.h"
#include "analysis/LoudnessRange.h"
#include "analysis/TruePeak.h"
#include "files/SpectrumMeter.h"
#include "files/ViewsMeter.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace vt::files
{

namespace
{
    constexpr double momentarySeconds = 0.4;
    constexpr double shortTermSeconds = 3.0;

    Reading valueOf (double v)
    {
        return { v, {} };
    }

    Reading none (std::string reason)
    {
        return { std::nullopt, std::move (reason) };
    }

    // A level in dB from the meters' float, which is -inf when the meter has none.
    Reading levelOr (float db, const char* reason)
    {
        // Infinity and NaN both fail the test and give an empty reading with the reason; -23.5
        // gives a value and no reason.
        return std::isfinite (db) ? valueOf (db) : none (reason);
    }

    struct PeakScan
    {
        float peak = 0.0f;       // the largest magnitude, when every sample is finite
        bool nonFinite = false;  // some sample is NaN or infinite
    };

    // The largest |x| of n samples, four at a time in the compilers' vector types (an
    // elementwise maximum written as a plain loop is not vectorised without fast-math), with
    // NaN and infinity spotted by their exponent bits on the way: SSE2 does it all.
    PeakScan peakOf (const float* x, int n) noexcept
    {
        using Floats = float __attribute__ ((vector_size (16)));
        using Ints = std::int32_t __attribute__ ((vector_size (16)));
        // Clearing the sign bit leaves |x|: -0.5 is 0xbf000000 and becomes 0x3f000000, which is
        // 0.5. An exponent field of all ones marks infinity or NaN.
        constexpr std::int32_t magnitudeBits = 0x7fffffff, exponentBits = 0x7f800000;

        Floats highest {};
        Ints special {};
        int i = 0;

        // Whole groups of four go through here, the rest through the loop below: n = 10 takes two
        // passes and leaves samples 8 and 9.
        for (; i + 4 <= n; i += 4)
        {
            Ints bits;
            // The copy accepts x at any address, where a load through a vector pointer would need
            // 16-byte alignment.
            std::memcpy (&bits, x + i, sizeof bits);
            const Ints magnitude = bits & magnitudeBits;
            // A cast between vector types of equal size keeps the bits; it does not convert
            // integers to floats.
            const auto value = (Floats) magnitude;
            // A NaN lane compares false, so it cannot displace the peak found so far.
            highest = highest < value ? value : highest;
            // A true comparison sets all bits of its lane, and the OR keeps that mark through
            // later passes.
            special |= (magnitude & exponentBits) == exponentBits;
        }

        PeakScan scan;
        scan.peak = std::max (std::max (highest[0], highest[1]), std::max (highest[2], highest[3]));
        scan.nonFinite = (special[0] | special[1] | special[2] | special[3]) != 0;

        for (; i < n; ++i)
        {
            scan.nonFinite = scan.nonFinite || ! std::isfinite (x[i]);
            scan.peak = std::max (scan.peak, std::abs (x[i]));
        }

        return scan;
    }

    bool cancelled (const AnalysisOptions& options) noexcept
    {
        // Relaxed order is enough, because no other data is published through the flag.
        return options.cancel != nullptr && options.cancel->load (std::memory_order_relaxed);
    }

    // A cancelled analysis's report: the error alone, as for a file that could not be read,
    // so that nothing half measured can pass for a result.
    FileReport cancelledReport (const std::string& path)
    {
        FileReport report;
        report.file = path;
        report.error = cancelledError;
        return report;
    }

    constexpr const char* onlyLfe = "only LFE channels, which BS.1770 leaves out of the loudness";

    std::atomic<bool> threadStartsFail { false };
}

// Hands the audio to the loudness meter on a thread of its own, in chunks large enough that
// the hand-over costs nothing next to the filtering, through a queue of a few chunks: memory
// stays bounded however long the file.
struct FileMeter::LoudnessThread
{
    // At 48 kHz a chunk is about 0.34 s of audio, and a stereo one takes 16384 * 2 * 4 bytes = 128
    // KiB.
    static constexpr int chunkFrames = 16384;
    static constexpr size_t depth = 4;

    FileMeter& meter;
    const int channels;
    // Guards queue, spare, closing and abandoned. filling and filled belong to the feeding thread.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<std::vector<float>, int>> queue;  // planar chunks, chunkFrames apart
    // Measured buffers return here for reuse. With four queued, one being filled and one being
    // measured, at most six are in circulation.
    std::vector<std::vector<float>> spare;
    std::vector<float> filling;
    int filled = 0;
    bool closing = false;
    bool abandoned = false;  // closing without measuring the chunks still queued
    std::thread thread;

    // Throws std::system_error when the thread cannot be started.
    LoudnessThread (FileMeter& m, int numChannels)
        : meter (m), channels (numChannels), filling ((size_t) numChannels * chunkFrames)
    {
        if (threadStartsFail.load())
            throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again),
                                     "the loudness thread was not allowed to start");

        thread = std::thread ([this] { run(); });
    }

    ~LoudnessThread() { close(); }

    void append (const float* const* input, int n)
    {
        for (int done = 0; done < n;)
        {
            // Takes what still fits: with 16000 frames filled and n = 1024, 384 complete the chunk
            // and the other 640 start the next.
            const auto take = std::min (n - done, chunkFrames - filled);

            for (int c = 0; c < channels; ++c)
                std::memcpy (filling.data() + (size_t) c * chunkFrames + filled, input[c] + done, (size_t) take * sizeof (float));

            filled += take;
            done += take;

            if (filled == chunkFrames)
                handOver();
        }
    }

    // Queues the current chunk and puts another buffer in its place. With depth chunks waiting it
    // blocks until the worker takes one, which holds decoding to the meter's pace.
    void handOver()
    {
        std::vector<float> next;
        {
            std::unique_lock<std::mutex> lock (mutex);
            changed.wait (lock, [this] { return queue.size() < depth; });
            queue.emplace_back (std::move (filling), filled);

            if (! spare.empty())
            {
                next = std::move (spare.back());
                spare.pop_back();
            }
        }
        // Feeder and worker wait on this one condition variable, for room and for chunks, and
        // recheck their own predicate on waking.
        changed.notify_all();

        // A recycled buffer already has this size; a new one is allocated here, outside the lock.
        next.resize ((size_t) channels * chunkFrames);
        filling = std::move (next);
        filled = 0;
    }

    // Measures what is left and joins the worker. Once joined, the thread is no longer joinable
    // and a further call returns at once, so finish() and the destructors may follow one another
    // or follow abandon().
    void close()
    {
        if (! thread.joinable())
            return;

        // The partial chunk must be queued before closing is set, because the worker leaves when
        // it sees closing with an empty queue.
        if (filled > 0)
            handOver();

        {
            const std::lock_guard<std::mutex> lock (mutex);
            closing = true;
        }
        changed.notify_all();
        thread.join();
    }

    // Unlike close(), drops the queued chunks and the partly filled one. A chunk being measured at
    // that moment still runs to its end before join() returns.
    void abandon()
    {
        if (! thread.joinable())
            return;

        {
            const std::lock_guard<std::mutex> lock (mutex);
            closing = abandoned = true;
            queue.clear();
        }
        changed.notify_all();
        thread.join();
    }

    void run()
    {
        std::vector<const float*> pointers ((size_t) channels);

        for (;;)
        {
            std::pair<std::vector<float>, int> chunk;
            {
                std::unique_lock<std::mutex> lock (mutex);
                changed.wait (lock, [this] { return ! queue.empty() || closing; });

                // An empty queue here means closing. With chunks left, closing alone does not end
                // the loop, which is how close() gets them all measured.
                if (queue.empty() || abandoned)
                    return;

                chunk = std::move (queue.front());
                queue.pop_front();
            }
            changed.notify_all();

            // The channels lie chunkFrames apart even in a short last chunk, whose frame count
            // travels in chunk.second.
            for (int c = 0; c < channels; ++c)
                pointers[(size_t) c] = chunk.first.data() + (size_t) c * chunkFrames;

            // Runs without the lock, so the feeder can queue more meanwhile. Until the join, the
            // meter's loudness and history are left to this thread.
            meter.measureLoudness (pointers.data(), chunk.second);

            const std::lock_guard<std::mutex> lock (mutex);
            spare.push_back (std::move (chunk.first));
        }
    }
};

FileMeter::FileMeter (double sampleRate, std::vector<double> channelWeights, bool dualMono, bool useLoudnessThread,
                      bool recordHistory, bool keepSpectrum, bool keepViews)
    : rate (sampleRate),
      weights (std::move (channelWeights)),
      countMonoTwice (dualMono && weights.size() == 1),
      stereoPath (weights.size() == 2 && weights[0] == 1.0 && weights[1] == 1.0),
      monoPath (weights.size() == 1 && weights[0] == 1.0),
      loudnessWeights (weights),
      anyLoudness (std::any_of (weights.begin(), weights.end(), [] (double w) { return w > 0.0; })),
      loudness (std::make_unique<Loudness>()),
      peaks (weights.size(), 0.0f),
      keepHistory (recordHistory),
      spectrumWanted (keepSpectrum)
{
    loudness->prepare (rate);

    if (countMonoTwice)
        loudnessWeights[0] *= 2.0;

    for (size_t c = 0; c < weights.size(); c += 2)
    {
        truePeaks.push_back (std::make_unique<TruePeak>());
        truePeaks.back()->prepare (rate);
    }

    // The views' spectrogram takes its frames from the spectrum meter's transforms.
    if (keepViews)
        views = std::make_unique<ViewsMeter> (rate);

    if (keepSpectrum || keepViews)
        spectrum = std::make_unique<SpectrumMeter> (rate, views.get());

    // Where the system has no thread to spare (a process limit, say), the loudness is measured
    // on this thread instead: slower, but every file is still measured.
    if (useLoudnessThread)
    {
        try
        {
            loudnessThread = std::make_unique<LoudnessThread> (*this, (int) weights.size());
        }
        catch (const std::system_error&)
        {
            // loudnessThread stays null: process() measures the loudness itself.
        }
    }
}

FileMeter::~FileMeter()
{
    finish();
}

void FileMeter::finish()
{
    if (loudnessThread != nullptr)
        loudnessThread->close();

    // The interpolators hold the last samples' peaks in their delay until the silence after
    // the end of the file comes through. Flushing again reads only silence.
    for (auto& truePeak : truePeaks)
        truePeak->flush();
}

void FileMeter::addBroadcastMeters (const std::vector<BroadcastMeterType>& types, double alignmentDbfs)
{
    meterAlignment = saneAlignment (alignmentDbfs);

    for (const auto type : types)
    {
        broadcastMeters.push_back (std::make_unique<BroadcastMeter>());
        broadcastMeters.back()->prepare (type, rate, (int) weights.size());
    }
}

void FileMeter::failThreadStarts (bool fail) noexcept
{
    threadStartsFail.store (fail);
}

void FileMeter::abandon()
{
    if (loudnessThread != nullptr)
        loudnessThread->abandon();
}

void FileMeter::measureLoudness (const float* const* channels, int numSamples) noexcept
{
    const auto numChannels = (int) weights.size();

    // Mono and plain stereo go through the very path the plug-in runs; a mono file counted
    // as dual mono is the same channel fed to both sides, as a host feeds a mono track to a
    // stereo plug-in. Everything else, a lone channel of another weight included (a surround
    // or LFE stem), is weighted channel by channel.
    if (monoPath)
        loudness->process (channels[0], countMonoTwice ? channels[0] : nullptr, numSamples);
    else if (stereoPath)
        loudness->process (channels[0], channels[1], numSamples);
    else
        loudness->processWeighted (channels, loudnessWeights.data(), numChannels, numSamples);

    if (keepHistory)
        collectHistory();

    // The views' stereo half runs beside the loudness meter, on its thread when it has one:
    // its K-weighting is the larger part of its work. Their spectrogram half takes its frames
    // from the spectrum meter, on the decoder's thread.
    if (views != nullptr)
        views->process (channels[0], channels[numChannels > 1 ? 1 : 0], numSamples);
}

void FileMeter::collectHistory()
{
    // The meter's own ring holds the last hour; taking its new hops after every chunk (a
    // fraction of a second of audio) keeps every one of them.
    const auto kept = (std::uint64_t) history.momentary.size();
    // The count of entries kept doubles as the read position: a total of 1203 with 1200 kept means
    // three new hops.
    const auto total = loudness->history.total();

    if (total <= kept || history.truncated)
        return;

    auto wanted = (std::size_t) std::min<std::uint64_t> (total - kept, LoudnessHistory::capacity);
    newMomentary.resize (wanted);
    newShortTerm.resize (wanted);
    const auto got = (std::size_t) loudness->history.readNewest (newMomentary.data(), newShortTerm.data(), (int) wanted);

    // At the limit the batch loses its end: with 863998 entries and four new ones, room is 2, so
    // two are stored and truncated is set. Both curves grow by the same count, so an index means
    // the same hop in each.
    const auto room = LoudnessCurve::maxEntries - history.momentary.size();
    const auto taken = std::min (got, room);
    history.momentary.insert (history.momentary.end(), newMomentary.begin(), newMomentary.begin() + (std::ptrdiff_t) taken);
    history.shortTerm.insert (history.shortTerm.end(), newShortTerm.begin(), newShortTerm.begin() + (std::ptrdiff_t) taken);
    history.truncated = taken < got;
}

void FileMeter::process (const float* const* channels, int numSamples)
{
    if (numSamples <= 0)
        return;

    const auto numChannels = (int) weights.size();

    if (loudnessThread != nullptr)
        loudnessThread->append (channels, numSamples);
    else
        measureLoudness (channels, numSamples);

    // On this thread: the spectrum is the larger part of the work, and a thread of its own
    // took no time off where the cores were busy (the app analyses beside the live input).
    // Left and right: a one-channel file is both.
    if (spectrum != nullptr)
        spectrum->process (channels[0], channels[numChannels > 1 ? 1 : 0], numSamples);

    for (int c = 0; c < numChannels; c += 2)
        truePeaks[(size_t) c / 2]->process (channels[c], c + 1 < numChannels ? channels[c + 1] : nullptr, numSamples);

    for (auto& m : broadcastMeters)
        m->process (channels, numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
    {
        const auto scan = peakOf (channels[c], numSamples);

        if (scan.nonFinite)
        {
            for (int i = 0; i < numSamples; ++i)
                nonFinite += std::isfinite (channels[c][i]) ? 0 : 1;
        }
        else
        {
            peaks[(size_t) c] = std::max (peaks[(size_t) c], scan.peak);
        }
    }

    samples += numSamples;
}

void FileMeter::fill (FileReport& report) const
{
    const auto seconds = (double) samples / rate;
    report.samples = samples;
    report.seconds = seconds;
    report.dualMono = countMonoTwice;
    report.history = history;

    if (spectrum != nullptr && spectrumWanted)
        report.spectrum = spectrum->result();

    report.meterMaxima.clear();
    for (const auto& m : broadcastMeters)
    {
        MeterMaximum maximum;
        maximum.type = m->type();
        maximum.alignmentDbfs = meterAlignment;
        const auto highest = m->highestDbfs();
        maximum.dbfs = levelOr ((float) highest, "silent");
        if (maximum.dbfs.value)
            maximum.reading = valueOf (toMeterUnits (m->type(), *maximum.dbfs.value, meterAlignment));
        else
            maximum.reading = maximum.dbfs;
        report.meterMaxima.push_back (std::move (maximum));
    }

    if (views != nullptr)
        report.views = views->result();

    const auto tooShortForBlock = seconds < momentarySeconds;
    const auto tooShortForWindow = seconds < shortTermSeconds;

    report.integrated = levelOr (integratedLoudness (*loudness),
                                 tooShortForBlock ? "shorter than one 400 ms block"
                                                  : "no 400 ms block above the -70 LUFS gate");
    report.maxMomentary = levelOr (loudness->maxMomentary.load(),
                                   tooShortForBlock ? "shorter than one 400 ms block" : "silent");
    report.maxShortTerm = levelOr (loudness->maxShortTerm.load(),
                                   tooShortForWindow ? "shorter than one 3 s window" : "silent");

    std::uint64_t rangeValues = 0;
    for (const auto& count : loudness->rangeCount)
        rangeValues += count.load (std::memory_order_relaxed);

    if (rangeValues > 0)
        report.loudnessRange = valueOf (loudnessRange (*loudness));
    else
        report.loudnessRange = none (tooShortForWindow ? "shorter than one 3 s window"
                                                       : "no short-term loudness above the -70 LUFS gate");

    report.truePeakPerChannel.clear();
    auto overall = -std::numeric_limits<float>::infinity();

    for (size_t c = 0; c < weights.size(); ++c)
    {
        const auto db = truePeaks[c / 2]->maxDb[c % 2].load();
        report.truePeakPerChannel.push_back (levelOr (db, "digital silence"));
        overall = std::max (overall, db);
    }

    report.truePeak = levelOr (overall, "digital silence");

    const auto samplePeak = *std::max_element (peaks.begin(), peaks.end());
    report.samplePeak = samplePeak > 0.0f ? valueOf (20.0 * std::log10 ((double) samplePeak)) : none ("digital silence");

    if (report.integrated.value && report.truePeak.value)
        report.peakToLoudness = valueOf (*report.truePeak.value - *report.integrated.value);
    else
        report.peakToLoudness = none (report.integrated.value ? "no true peak" : "no integrated loudness");

    // LFE alone has no loudness at all, however loud: not silence, not a reading below the gate.
    if (! anyLoudness)
        for (auto* figure : { &report.integrated, &report.loudnessRange, &report.maxMomentary, &report.maxShortTerm,
                              &report.peakToLoudness })
            *figure = none (onlyLfe);
}

void FileMeter::fillBins (LoudnessBins& bins) const
{
    bins.blockCount.resize (Loudness::binCount);
    bins.blockEnergy.resize (Loudness::binCount);
    bins.shortTermCount.resize (Loudness::rangeBinCount);

    // LFE alone has no loudness: its blocks count for nothing, not as silence.
    for (int k = 0; k < Loudness::binCount; ++k)
    {
        bins.blockCount[(size_t) k] = anyLoudness ? loudness->histCount[k].load (std::memory_order_relaxed) : 0;
        bins.blockEnergy[(size_t) k] = anyLoudness ? loudness->histEnergy[k].load (std::memory_order_relaxed) : 0.0;
    }

    for (int k = 0; k < Loudness::rangeBinCount; ++k)
        bins.shortTermCount[(size_t) k] = anyLoudness ? loudness->rangeCount[k].load (std::memory_order_relaxed) : 0;
}

namespace
{
    std::string count (std::int64_t n, const char* one, const char* many)
    {
        return std::to_string (n) + " " + (n == 1 ? one : many);
    }

    std::string seconds3 (std::int64_t samples, double rate)
    {
        char text[32];
        std::snprintf (text, sizeof text, "%.3f", (double) samples / rate);
        return text;
    }

    // Decodes what the decoder reads and measures it into the report; throws what the decoder
    // throws.
    void measure (AudioDecoder& decoder, FileReport& report, const AnalysisOptions& options, const ProgressCallback& progress)
    {
        report.stream = decoder.info();
        const auto& info = report.stream;

        FileMeter meter (info.sampleRate, info.weights, options.dualMono, options.loudnessThread, options.keepHistory,
                         options.keepSpectrum, options.keepViews);
        meter.addBroadcastMeters (options.meters, options.alignmentDbfs);
        std::int64_t decoded = 0;
        std::int64_t nextReport = 0;
        const auto reportEvery = (std::int64_t) info.sampleRate;  // once per second of audio
        const auto limit = options.maxSamples > 0 ? options.maxSamples : std::numeric_limits<std::int64_t>::max();
        bool stoppedAtLimit = false;

        try
        {
            while (decoder.decodeSome ([&] (const float* const* channels, int n)
                                       {
                                           const auto take = (int) std::min<std::int64_t> (n, limit - decoded);
                                           meter.process (channels, take);
                                           decoded += take;
                                       }))
            {
                if (cancelled (options))
                    throw DecodeCancelled();

                if (decoded >= limit)
                {
                    stoppedAtLimit = true;
                    break;
                }

                if (progress && decoded >= nextReport)
                {
                    progress ((double) decoded / info.sampleRate, info.expectedSeconds);
                    nextReport = decoded + reportEvery;
                }
            }
        }
        catch (...)
        {
            // Nothing of a failed analysis is reported, so the loudness thread need not finish.
            meter.abandon();
            throw;
        }

        meter.finish();

        if (decoded == 0)
            throw std::runtime_error ("no audio samples could be decoded");

        if (meter.nonFiniteSamples() > 0)
            throw std::runtime_error (std::to_string (meter.nonFiniteSamples())
                                      + " samples are NaN or infinite: the audio has no defined loudness");

        meter.fill (report);

        if (options.keepBins)
            meter.fillBins (report.bins);

        if (stoppedAtLimit)
            report.warnings.push_back ("measured the first " + count (decoded, "sample", "samples") + " only");

        if (const auto damaged = decoder.damagedPackets(); damaged > 0)
            report.warnings.push_back (count (damaged, "damaged packet", "damaged packets") + " skipped");

        const auto announced = info.announcedSamples;

        if (! stoppedAtLimit && announced > 0 && decoded + decoder.trimmedSamples() < announced - decoder.lengthTolerance())
            report.warnings.push_back ("decoded " + std::to_string (decoded) + " of the " + std::to_string (announced)
                                       + " samples the header announces (" + seconds3 (decoded, info.sampleRate) + " of "
                                       + seconds3 (announced, info.sampleRate) + " s)");
    }

    // The frame of every analysis, whatever its input: a cancel before or during it gives the
    // cancelled report (the error alone), any other failure its one-line cause, so that a file,
    // a pipe and bytes in memory fail alike.
    template <typename OpenAndMeasure>
    FileReport guardedAnalysis (const std::string& name, const AnalysisOptions& options, OpenAndMeasure&& openAndMeasure)
    {
        FileReport report;
        report.file = name;

        if (cancelled (options))
            return cancelledReport (name);

        try
        {
            openAndMeasure (report);
        }
        catch (const DecodeCancelled&)
        {
            return cancelledReport (name);
        }
        catch (const std::exception& e)
        {
            report.error = e.what();
        }

        return report;
    }
}

FileReport analyseFileWith (const DecoderOpener& open, const std::string& path, const AnalysisOptions& options,
                            const ProgressCallback& progress)
{
    return guardedAnalysis (path, options, [&] (FileReport& report)
    {
        // "-" is standard input, which has nothing to look at before reading.
        if (path != "-")
        {
            namespace fs = std::filesystem;
            std::error_code ec;
            const auto status = fs::status (path, ec);

            if (ec == std::errc::permission_denied)
                throw std::runtime_error ("permission denied");

            if (! fs::exists (status))
                throw std::runtime_error ("no such file");

            if (fs::is_directory (status))
                throw std::runtime_error ("is a directory");

            if (fs::is_regular_file (status) && fs::file_size (path, ec) == 0 && ! ec)
                throw std::runtime_error ("empty file");
        }

        const auto decoder = open (path, options.stream, options.cancel);
        if (decoder == nullptr)
            throw std::runtime_error ("no decoder reads this file");
        measure (*decoder, report, options, progress);
    });
}

FileReport analyseDecoded (const std::function<std::unique_ptr<AudioDecoder>()>& open, const std::string& name,
                           const AnalysisOptions& options, const ProgressCallback& progress)
{
    return guardedAnalysis (name, options, [&] (FileReport& report)
    {
        const auto decoder = open();
        if (decoder == nullptr)
            throw std::runtime_error ("no decoder reads this file");
        measure (*decoder, report, options, progress);
    });
}

} // namespace vt::files
