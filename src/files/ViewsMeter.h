#pragma once

#include "analysis/Loudness.h"
#include "files/FileAnalysis.h"

#include <cstdint>
#include <vector>

namespace vt::files
{

/** Measures what the Stereo and Spectrogram views show of a file (see FileViews) from its
    first two channels, in memory that does not grow with the file's length. The samples come
    through process(), the frames of FileViews::spectrogramOrder through addFrame() from the
    spectrum meter. The two halves keep columns of their own, so that they may run on two
    threads (the loudness meter's and the decoder's): process() and addFrame() each touch only
    their own half, and result() puts them together once both threads are done. */
class ViewsMeter
{
public:
    /** Sets up the columns, the scope's grid and the rows' bins for the rate. [the owning thread] */
    explicit ViewsMeter (double sampleRate);

    /** Measures n samples of both channels; a one-channel file passes the same pointer twice.
        Allocates nothing. [one thread at a time] */
    void process (const float* left, const float* right, int n) noexcept;

    /** Adds one spectrogram frame that starts at sample `start`: x is the transform of the
        windowed left + i right (N = 2^FileViews::spectrogramOrder complex values, interleaved),
        scaled so that a full-scale sine on a bin reads 1; null for a silent frame. Allocates
        nothing. [one thread at a time, which may be another than process()'s] */
    void addFrame (std::int64_t start, const float* x) noexcept;

    /** What was measured. [after every process() and addFrame() call has returned] */
    FileViews result() const;

private:
    /** What one column of the stereo half sums. */
    struct Column
    {
        double left = 0.0, right = 0.0, product = 0.0;        // plain squares and product
        double kLeft = 0.0, kRight = 0.0, kProduct = 0.0;     // the same, K-weighted
        std::int64_t samples = 0;

        Column& operator+= (const Column&) noexcept;
    };

    /** Columns of one half: which samples each covers, and how many are in use. */
    struct Timeline
    {
        std::int64_t columnSamples = FileViews::baseColumnSamples;
        int used = 0;

        /** The column sample s falls in; true in merge when the columns must first be merged
            in pairs (then call again). */
        int columnFor (std::int64_t sample, bool& merge) noexcept;
    };

    int stereoColumnFor (std::int64_t sample) noexcept;
    int spectrogramColumnFor (std::int64_t sample) noexcept;
    void mergeStereo() noexcept;
    void mergeSpectrogram() noexcept;

    double rate;
    Timeline stereoTime, spectrogramTime;
    std::vector<Column> columns;        // maxColumns
    std::vector<float> rows;            // maxColumns x spectrogramRows power sums
    std::vector<std::int64_t> frames;   // frames per spectrogram column
    std::vector<std::uint64_t> scope;   // scopeSize^2
    std::vector<int> rowFirst, rowLast; // each row's bins, inclusive; none when last < first
    std::int64_t count = 0;             // samples measured
    std::array<Loudness::Biquad, 2> weightL, weightR;
    double totalKLeft = 0.0, totalKRight = 0.0, totalKProduct = 0.0;
};

} // namespace vt::files
