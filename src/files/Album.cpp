#include "files/Album.h"

#include "analysis/IntegratedLoudness.h"
#include "analysis/Loudness.h"
#include "analysis/LoudnessRange.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vt::files
{

// The blocks of the files added are the blocks of the files joined end to end, except at the
// joins: there the joined programme has three more 400 ms blocks (those ending 100, 200 and
// 300 ms into the next file, when the first file's length is a whole number of 100 ms steps),
// each a mix of the two files' ends, and it counts a last step shorter than 100 ms, which a
// file on its own leaves out. The mixed blocks' energy is the time-weighted mean of the two
// sides, so they hardly move the mean the gate is set from, nor the gated mean unless they
// straddle a gate; the short-term values at a join (29 of them, over 3 s) move the loudness
// range a little more. The K-weighting filters and the true-peak oversampler also start from
// rest at each file, where in the joined one they carry the last file's ringing for a few
// samples. Hence album figures agree with a joined file's within a few hundredths of an LU.

Album::Album()
{
    bins.blockCount.assign (Loudness::binCount, 0);
    bins.blockEnergy.assign (Loudness::binCount, 0.0);
    bins.shortTermCount.assign (Loudness::rangeBinCount, 0);
}

void Album::add (const FileReport& report)
{
    if (! report.error.empty())
    {
        ++notAnalysed;
        return;
    }

    // Without its bins a file would count as silence: a caller's mistake, not a measurement.
    if (report.bins.blockCount.empty())
        throw std::invalid_argument ("a file's report joins an album only with its loudness bins (AnalysisOptions::keepBins)");

    ++files;
    seconds += report.seconds;

    const auto addTo = [] (auto& total, const auto& part)
    {
        for (size_t k = 0; k < std::min (total.size(), part.size()); ++k)
            total[k] += part[k];
    };

    addTo (bins.blockCount, report.bins.blockCount);
    addTo (bins.blockEnergy, report.bins.blockEnergy);
    addTo (bins.shortTermCount, report.bins.shortTermCount);

    const auto highest = [] (std::optional<double>& best, const Reading& r)
    {
        if (r.value)
            best = best ? std::max (*best, *r.value) : *r.value;
    };

    highest (maxMomentary, report.maxMomentary);
    highest (maxShortTerm, report.maxShortTerm);
    highest (truePeak, report.truePeak);
    highest (samplePeak, report.samplePeak);
}

AlbumReport Album::result() const
{
    AlbumReport album;
    album.files = files;
    album.notAnalysed = notAnalysed;
    album.seconds = seconds;

    const auto valueOr = [&] (const std::optional<double>& v, const char* reason) -> Reading
    {
        if (files == 0)
            return { std::nullopt, "no file measured" };
        return v ? Reading { v, {} } : Reading { std::nullopt, reason };
    };

    const auto integrated = integratedLoudness (bins.blockCount.data(), bins.blockEnergy.data());
    album.integrated = valueOr (std::isfinite (integrated) ? std::optional<double> (integrated) : std::nullopt,
                                "no 400 ms block above the -70 LUFS gate");

    std::uint64_t shortTermValues = 0;
    for (const auto n : bins.shortTermCount)
        shortTermValues += n;

    album.loudnessRange = valueOr (shortTermValues > 0 ? std::optional<double> (loudnessRange (bins.shortTermCount.data()))
                                                       : std::nullopt,
                                   "no short-term loudness above the -70 LUFS gate");
    album.maxMomentary = valueOr (maxMomentary, "silent");
    album.maxShortTerm = valueOr (maxShortTerm, "silent");
    album.truePeak = valueOr (truePeak, "digital silence");
    album.samplePeak = valueOr (samplePeak, "digital silence");

    if (album.integrated.value && album.truePeak.value)
        album.peakToLoudness = { *album.truePeak.value - *album.integrated.value, {} };
    else
        album.peakToLoudness = valueOr ({}, album.integrated.value ? "no true peak" : "no integrated loudness");

    return album;
}

AlbumReport measureAlbum (const std::vector<FileReport>& reports)
{
    Album album;
    for (const auto& r : reports)
        album.add (r);
    return album.result();
}

} // namespace vt::files
