/*
 * Reduces a stereo signal of any length to a fixed number of columns. process() adds samples to
 * the column that count falls in, and addFrame() adds a transform's power to the column its start
 * sample falls in. When a position lies past the last column, that half's columns are summed in
 * pairs and each then covers twice as many samples, so earlier sums are kept at half the
 * resolution. The halves merge at different moments; result() brings a copy of the spectrogram to
 * the stereo half's column length and turns the sums into readings.
 */
#include "files/ViewsMeter.h"

#include <algorithm>
#include <cmath>

namespace vt::files
{

namespace
{
    /** Merges the spectrogram's columns in pairs: their power sums and their frame counts. */
    void mergeRows (std::vector<float>& rows, std::vector<std::int64_t>& frames) noexcept
    {
        const auto half = (size_t) FileViews::maxColumns / 2;
        const auto rowCount = (size_t) FileViews::spectrogramRows;

        // Works in place: column i is written from columns 2i and 2i + 1, which are never below i,
        // so going upwards no source is overwritten before it is read. Column 3, for instance,
        // takes 6 and 7.
        for (size_t i = 0; i < half; ++i)
        {
            frames[i] = frames[2 * i] + frames[2 * i + 1];
            auto* to = rows.data() + i * rowCount;
            const auto* from = rows.data() + 2 * i * rowCount;

            for (size_t r = 0; r < rowCount; ++r)
                to[r] = from[r] + from[r + rowCount];
        }

        // The freed upper half must be zero, since later frames are added onto whatever is there.
        std::fill (frames.begin() + (std::ptrdiff_t) half, frames.end(), 0);
        std::fill (rows.begin() + (std::ptrdiff_t) (half * rowCount), rows.end(), 0.0f);
    }

    constexpr double correlationFloor = 1e-8;   // -80 dB, as the live meter's
    constexpr double gateLufs = -70.0;
    constexpr int frameSize = 1 << FileViews::spectrogramOrder;

    // One NaN or infinity would stay in a column's sums, the totals and the filters' state for the
    // rest of the file, so it counts as 0.
    inline float finiteOrSilence (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }

    /** The K-weighted loudness of a mean square over two channels of weight 1. */
    double lufsOf (double meanSquare) noexcept
    {
        return meanSquare > 0.0 ? -0.691 + 10.0 * std::log10 (meanSquare) : -std::numeric_limits<double>::infinity();
    }
}

ViewsMeter::ViewsMeter (double sampleRate)
    : rate (sampleRate),
      columns ((size_t) FileViews::maxColumns),
      rows ((size_t) FileViews::maxColumns * FileViews::spectrogramRows, 0.0f),
      frames ((size_t) FileViews::maxColumns, 0),
      scope ((size_t) FileViews::scopeSize * FileViews::scopeSize, 0),
      rowFirst ((size_t) FileViews::spectrogramRows, 1),
      rowLast ((size_t) FileViews::spectrogramRows, 0)
{
    weightL = weightR = Loudness::kWeighting (rate);
    const auto binsPerHz = frameSize / rate;

    for (int r = 0; r < FileViews::spectrogramRows; ++r)
    {
        // A row takes the bins whose frequency lies in it; a row narrower than a bin takes the
        // bin nearest its centre. Rows above half the rate take none.
        if (FileViews::rowCentreHz (r) >= rate * 0.5)
            continue;

        // The row takes the bins from its low edge up to, but not including, the next row's: with
        // edges at 10.2 and 12.0 bins it takes 11 alone, and bin 12 goes to the next row.
        auto first = (int) std::ceil (FileViews::rowLowHz (r) * binsPerHz);
        auto last = std::min (frameSize / 2, (int) std::ceil (FileViews::rowLowHz (r + 1) * binsPerHz) - 1);

        // (Never bin 0: at the highest rates the lowest rows' nearest bin would be DC.)
        if (last < first)
            first = last = std::clamp ((int) std::lround (FileViews::rowCentreHz (r) * binsPerHz), 1, frameSize / 2);

        rowFirst[(size_t) r] = first;
        rowLast[(size_t) r] = last;
    }
}

ViewsMeter::Column& ViewsMeter::Column::operator+= (const Column& o) noexcept
{
    left += o.left;
    right += o.right;
    product += o.product;
    kLeft += o.kLeft;
    kRight += o.kRight;
    kProduct += o.kProduct;
    samples += o.samples;
    return *this;
}

int ViewsMeter::Timeline::columnFor (std::int64_t sample, bool& merge) noexcept
{
    const auto column = sample / columnSamples;
    merge = column >= FileViews::maxColumns;

    if (merge)
        return -1;

    used = std::max (used, (int) column + 1);
    return (int) column;
}

void ViewsMeter::mergeStereo() noexcept
{
    const auto half = (size_t) FileViews::maxColumns / 2;

    for (size_t i = 0; i < half; ++i)
    {
        auto merged = columns[2 * i];
        merged += columns[2 * i + 1];
        columns[i] = merged;
    }

    std::fill (columns.begin() + (std::ptrdiff_t) half, columns.end(), Column {});
    stereoTime.columnSamples *= 2;
    // Rounds up so that an odd last column is kept: 5 used columns become 3, the third holding the
    // fifth alone.
    stereoTime.used = (stereoTime.used + 1) / 2;
}

void ViewsMeter::mergeSpectrogram() noexcept
{
    mergeRows (rows, frames);
    spectrogramTime.columnSamples *= 2;
    spectrogramTime.used = (spectrogramTime.used + 1) / 2;
}

int ViewsMeter::stereoColumnFor (std::int64_t sample) noexcept
{
    // A position far ahead can need several merges; each doubles the column length, so the loop
    // ends once the sample fits.
    for (bool merge = true;;)
    {
        const auto column = stereoTime.columnFor (sample, merge);

        if (! merge)
            return column;

        mergeStereo();
    }
}

int ViewsMeter::spectrogramColumnFor (std::int64_t sample) noexcept
{
    for (bool merge = true;;)
    {
        const auto column = spectrogramTime.columnFor (sample, merge);

        if (! merge)
            return column;

        mergeSpectrogram();
    }
}

void ViewsMeter::process (const float* left, const float* right, int n) noexcept
{
    constexpr auto size = FileViews::scopeSize;
    constexpr auto half = 0.5f * (float) size;

    for (int done = 0; done < n;)
    {
        // The samples up to the end of the column the next one falls in.
        auto& column = columns[(size_t) stereoColumnFor (count)];
        // Read after stereoColumnFor(), which may have merged and doubled it. The block is cut at
        // the column's end: with columns of 1024 samples and count at 1000, a call of 100 samples
        // takes 24, then 76.
        const auto columnSamples = stereoTime.columnSamples;
        const auto take = (int) std::min<std::int64_t> (n - done, columnSamples - count % columnSamples);
        double ll = 0.0, rr = 0.0, lr = 0.0, kll = 0.0, krr = 0.0, klr = 0.0;

        for (int i = done; i < done + take; ++i)
        {
            const auto l = finiteOrSilence (left[i]);
            const auto r = finiteOrSilence (right[i]);
            const auto ld = (double) l, rd = (double) r;
            ll += ld * ld;
            rr += rd * rd;
            lr += ld * rd;

            // The filters also run on silent samples: they still ring from earlier ones, and their
            // state must carry on unbroken across columns and calls.
            const auto kl = weightL[1].process (weightL[0].process (ld));
            const auto kr = weightR[1].process (weightR[0].process (rd));
            kll += kl * kl;
            krr += kr * kr;
            klr += kl * kr;

            if (l == 0.0f && r == 0.0f)
                continue;   // digital silence would pile up on the centre

            // Side runs across and mid upwards: equal channels land in the centre column, l = -1
            // with r = 1 at the right edge, l = r = 1 on the top row. Samples past full scale are
            // held at the grid's edge.
            const auto x = std::clamp ((int) ((r - l) * 0.5f * half + half), 0, size - 1);
            const auto y = std::clamp ((int) (half - (l + r) * 0.5f * half), 0, size - 1);
            ++scope[(size_t) (y * size + x)];
        }

        column.left += ll;
        column.right += rr;
        column.product += lr;
        column.kLeft += kll;
        column.kRight += krr;
        column.kProduct += klr;
        column.samples += take;
        totalKLeft += kll;
        totalKRight += krr;
        totalKProduct += klr;
        count += take;
        done += take;
    }
}

void ViewsMeter::addFrame (std::int64_t start, const float* x) noexcept
{
    const auto c = (size_t) spectrogramColumnFor (start);
    // Counted before the null check, so that silent frames pull the column's average down.
    ++frames[c];

    if (x == nullptr)
        return;

    auto* row = rows.data() + c * (size_t) FileViews::spectrogramRows;
    constexpr auto mask = frameSize - 1;

    for (size_t r = 0; r < (size_t) FileViews::spectrogramRows; ++r)
    {
        const auto first = rowFirst[r], last = rowLast[r];

        if (last < first)
            continue;

        // With X the transform of L + iR: |L_k|^2 + |R_k|^2 = (|X_k|^2 + |X_N-k|^2) / 2; the
        // mean of the two channels is half of that.
        double sum = 0.0;

        for (int k = first; k <= last; ++k)
        {
            const auto m = (frameSize - k) & mask;
            const double ur = x[2 * k], ui = x[2 * k + 1], vr = x[2 * m], vi = x[2 * m + 1];
            sum += ur * ur + ui * ui + vr * vr + vi * vi;
        }

        // 0.25 is the half from the identity times the half for the mean of two channels. Dividing
        // by the number of bins gives the mean power of a bin, so a wide row does not read higher
        // for its width.
        row[r] += (float) (sum * 0.25 / (last - first + 1));
    }
}

FileViews ViewsMeter::result() const
{
    // The spectrogram's frames lag the samples by up to a frame, so its half may be a merge
    // behind the stereo half (never ahead): its columns are merged to the same length here.
    auto spectrogram = rows;
    auto frameCounts = frames;
    auto spectrogramSamples = spectrogramTime.columnSamples;
    const auto rowCount = (size_t) FileViews::spectrogramRows;

    // Both lengths are the same base doubled some number of times, so doubling meets the stereo
    // length exactly.
    while (spectrogramSamples < stereoTime.columnSamples)
    {
        mergeRows (spectrogram, frameCounts);
        spectrogramSamples *= 2;
    }

    FileViews views;
    views.sampleRate = rate;
    views.columnSamples = stereoTime.columnSamples;
    views.columns = stereoTime.used;
    const auto used = (size_t) views.columns;
    views.correlation.resize (used);
    views.monoLoss.resize (used);
    views.spectrogram.resize (used * rowCount);
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();

    for (size_t c = 0; c < used; ++c)
    {
        const auto& column = columns[c];
        const auto samples = (double) std::max<std::int64_t> (1, column.samples);
        // Both channels must be above the floor: with one silent the quotient would have no
        // meaning, and NaN marks the column as having no reading. The clamp takes off rounding
        // past 1.
        const auto valid = column.left / samples > correlationFloor && column.right / samples > correlationFloor;
        views.correlation[c] = valid ? (float) std::clamp (column.product / std::sqrt (column.left * column.right), -1.0, 1.0) : nan;

        const auto audible = lufsOf ((column.kLeft + column.kRight) / samples) > gateLufs;
        views.monoLoss[c] = audible ? Loudness::stereoReading (column.kLeft, column.kRight, column.kProduct).monoLoss : nan;

        // A column no frame started in keeps its zeros instead of dividing 0 by 0.
        const auto frameCount = (float) std::max<std::int64_t> (1, frameCounts[c]);

        for (size_t r = 0; r < rowCount; ++r)
            views.spectrogram[c * rowCount + r] = spectrogram[c * rowCount + r] / frameCount;
    }

    if (count > 0 && lufsOf ((totalKLeft + totalKRight) / (double) count) > gateLufs)
    {
        const auto whole = Loudness::stereoReading (totalKLeft, totalKRight, totalKProduct);
        views.balance = whole.balance;
        views.wholeMonoLoss = whole.monoLoss;
    }

    views.scope = scope;
    return views;
}

} // namespace vt::files
