#pragma once

#include "files/FileAnalysis.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vt::files
{

/** What the files of an album measure as one programme. */
struct AlbumReport
{
    std::string folder;           // the folder of its files (with -r); empty: every file given
    bool perFolder = false;       // folder names the album's folder
    std::size_t files = 0;        // files measured into it
    std::size_t notAnalysed = 0;  // its files that could not be measured, left out
    double seconds = 0.0;         // the files' durations added

    Reading integrated;      // LUFS
    Reading loudnessRange;   // LU
    Reading maxMomentary;    // LUFS
    Reading maxShortTerm;    // LUFS
    Reading truePeak;        // dBTP
    Reading samplePeak;      // dBFS
    Reading peakToLoudness;  // LU
};

/** Gathers the files of an album as they finish, in any order: their gating blocks and
    short-term values (each report needs its bins: AnalysisOptions::keepBins) and their
    peaks. Holds a few histograms, whatever the number of files. [one thread at a time] */
class Album
{
public:
    Album();

    /** Adds a file; one with an error counts as not analysed. Throws std::invalid_argument for
        a file measured without its bins. [the owning thread] */
    void add (const FileReport& report);

    /** The album's figures from the files added so far. [the owning thread] */
    AlbumReport result() const;

private:
    LoudnessBins bins;
    std::size_t files = 0, notAnalysed = 0;
    double seconds = 0.0;
    std::optional<double> maxMomentary, maxShortTerm, truePeak, samplePeak;
};

/** The album of the reports (each with its bins): integrated loudness over all their blocks,
    the highest true peak and the rest, as for album gain. Throws as Album::add. [any thread] */
AlbumReport measureAlbum (const std::vector<FileReport>& reports);

} // namespace vt::files
