/*
 * Compares our spectrum with a reference's, point by point in dB. Our side can be a running mean
 * of linear power, turned back into tilted dB when published. The reference side is computed from
 * a measurement at its own sample rate, cached by view settings and point count, then shifted by
 * the loudness difference. A smoothed difference is taken from the two. A measurement has to be
 * set before an update has any effect, and the update leaves behind the levels it compared.
 */
#include "editor/sources/ReferenceCurves.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vt
{

namespace comparison
{
    // With ours at -14 and the reference at -9 the result is -5, so the reference is drawn 5 dB
    // lower.
    float matchShiftDb (std::optional<double> oursLufs, std::optional<double> referenceLufs, bool match) noexcept
    {
        if (! match || ! oursLufs.has_value() || ! referenceLufs.has_value()
            || ! std::isfinite (*oursLufs) || ! std::isfinite (*referenceLufs))
            return 0.0f;

        return (float) (*oursLufs - *referenceLufs);
    }

    // A sixth of an octave each side, rounded up: 1001 points from 20 to 20480 Hz are 100 per
    // octave, and 100 / 6 gives 17. An unusable axis gives 0.
    int thirdOctaveHalfWidth (int points, double minHz, double maxHz) noexcept
    {
        if (points < 2 || minHz <= 0.0 || maxHz <= minHz)
            return 0;

        const auto pointsPerOctave = (double) (points - 1) / std::log2 (maxHz / minHz);
        return std::max (1, (int) std::ceil (pointsPerOctave / 6.0));
    }

    // Runs in one pass whatever the width. out must be neither input, because points leaving the
    // window are read again after out has been written there.
    void differenceCurve (const std::vector<float>& ours, const std::vector<float>& reference, float shiftDb,
                          int halfWidth, std::vector<float>& out)
    {
        const auto n = (int) ours.size();
        out.resize ((size_t) n);

        const auto valueAt = [&] (int i, float& value) noexcept
        {
            if (i < 0 || i >= n || i >= (int) reference.size())
                return false;

            const auto a = ours[(size_t) i], b = reference[(size_t) i];

            // Written as a negated comparison so that NaN counts as silence too.
            if (! (a > silentDb) || ! (b > silentDb))
                return false;

            value = a - (b + shiftDb);
            return true;
        };

        // A sliding window: what enters on the right, what leaves on the left.
        double sum = 0.0;
        int count = 0;
        float v = 0.0f;

        // Fills the window for point 0 except its right end, which the main loop adds first.
        for (int i = -halfWidth; i < halfWidth; ++i)
            if (valueAt (i, v)) { sum += v; ++count; }

        for (int i = 0; i < n; ++i)
        {
            if (valueAt (i + halfWidth, v)) { sum += v; ++count; }

            float own = 0.0f;
            // Near the ends or beside silence the mean is over the valid points alone, hence count
            // rather than the full width.
            out[(size_t) i] = valueAt (i, own) && count > 0 ? (float) (sum / count)
                                                             : std::numeric_limits<float>::quiet_NaN();

            if (valueAt (i - halfWidth, v)) { sum -= v; --count; }
        }
    }
} // namespace comparison

void LiveAverage::add (const std::vector<float>& levels, const std::vector<float>& powers, std::int64_t key, bool publish)
{
    if (levels.size() != sums.size() || key != curvesKey)
    {
        sums.assign (levels.size(), 0.0);
        meanDb.assign (levels.size(), Spectrum::floorDb);
        curvesKey = key;
        count = 0;
    }

    // restart() only zeroes count, so the old sums are dropped here and the old mean stays
    // readable until this add.
    if (count == 0)
        std::fill (sums.begin(), sums.end(), 0.0);

    publish = publish || count == 0;
    ++count;

    // The points' powers without their tilt (-1 marks a point without a value yet, as silence).
    const auto powerAt = [&] (size_t i) noexcept
    {
        return i < powers.size() ? std::max (powers[i], Spectrum::floorPower) : Spectrum::floorPower;
    };

    for (size_t i = 0; i < levels.size(); ++i)
        sums[i] += (double) powerAt (i);

    if (! publish)
        return;

    // The mean power, in dB, with the tilt the levels carry on top of their powers.
    for (size_t i = 0; i < levels.size(); ++i)
    {
        // Averaging is done on power: 1 and 0.01 give 0.505, about -3 dB, where averaging the dB
        // values would give -10. The tilt comes from this refresh's level and power.
        const auto tiltDb = (double) levels[i] - 10.0 * std::log10 ((double) powerAt (i));
        const auto mean = sums[i] / count;
        meanDb[i] = (float) std::max ((double) Spectrum::floorDb, 10.0 * std::log10 (mean) + (std::isfinite (tiltDb) ? tiltDb : 0.0));
    }
}

bool ReferenceCurves::madeFor (const View& v, int points) const noexcept
{
    // The sample rate is left out because request holds the reference's rate, not the view's.
    return curves != nullptr && points == requestPoints && v.mode == request.mode && v.order == request.order
        && v.smoothing == request.smoothing && v.slope == request.slope && v.minHz == request.minHz && v.maxHz == request.maxHz;
}

ReferenceCurves::ReferenceCurves() = default;
ReferenceCurves::~ReferenceCurves() = default;

bool ReferenceCurves::setMeasurement (std::shared_ptr<const ReferenceMeasurement> measurement)
{
    // Compares pointers, not contents.
    if (measurement == current)
        return false;

    current = std::move (measurement);
    // No real point count matches 0, so the next update recomputes the curves even if the view is
    // unchanged.
    requestPoints = 0;

    if (current == nullptr)
    {
        shifted.clear();
        diff.clear();
        oursLevels.clear();
        shift = 0.0f;
    }

    return true;
}

void ReferenceCurves::update (const View& shownView, int points, const std::vector<float>& ours,
                              std::optional<double> oursLufs, bool match)
{
    if (current == nullptr)
        return;

    const auto& longTerm = current->report.spectrum;

    // The reference's bins at its own rate, on our axis, so that its points are ours.
    auto wanted = shownView;
    wanted.sampleRate = longTerm.sampleRate > 0.0 ? longTerm.sampleRate : current->report.stream.sampleRate;

    if (curves == nullptr)
        curves = std::make_unique<Spectrum>();

    // Only the spectrum is cached; shift, levels and difference are redone on each call, as
    // loudness and our levels may have moved.
    if (points != requestPoints || wanted.mode != request.mode || wanted.order != request.order
        || wanted.smoothing != request.smoothing || wanted.slope != request.slope || wanted.minHz != request.minHz
        || wanted.maxHz != request.maxHz || wanted.sampleRate != request.sampleRate)
    {
        request = wanted;
        requestPoints = points;
        curves->showLongTerm (wanted, points, longTerm);
    }

    shift = comparison::matchShiftDb (oursLufs, current->report.integrated.value, match);

    // Without a curve, oursLevels merely gives the reference something to bind to; the zero size
    // below keeps it unread.
    const auto& source = curves->curveCount > 0 ? curves->curves[0].levels : oursLevels;
    shifted.resize (curves->curveCount > 0 ? source.size() : 0);

    // Silence is not shifted: +20 dB would turn -160 into -140, which differenceCurve would take
    // for a level.
    for (size_t i = 0; i < shifted.size(); ++i)
        shifted[i] = source[i] > comparison::silentDb ? source[i] + shift : Spectrum::floorDb;

    oursLevels.assign (ours.begin(), ours.end());
    const auto halfWidth = std::max (comparison::thirdOctaveHalfWidth (points, wanted.minHz, wanted.maxHz), 1);
    // The shift passed is 0 because shifted already contains it.
    comparison::differenceCurve (oursLevels, shifted, 0.0f, halfWidth, diff);
}

} // namespace vt
