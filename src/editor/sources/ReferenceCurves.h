#pragma once

#include "analysis/Spectrum.h"
#include "core/Reference.h"
#include "core/View.h"

#include <memory>
#include <optional>
#include <vector>

namespace vt
{

/** Pure maths of the spectrum comparison, kept apart so that tests can call it. */
namespace comparison
{
    /** Levels at or below this are silence: they take no part in a difference. */
    constexpr float silentDb = -150.0f;
    /** The difference curve's scale: +-12 dB. */
    constexpr float differenceRangeDb = 12.0f;

    /** The shift that brings the reference's spectrum to our loudness: our integrated loudness
        minus the reference's when matching and both have one, else 0. [any thread] */
    float matchShiftDb (std::optional<double> oursLufs, std::optional<double> referenceLufs, bool match) noexcept;

    /** How many display points either side make a window of at least a third of an octave on
        `points` points spaced logarithmically from minHz to maxHz. [any thread] */
    int thirdOctaveHalfWidth (int points, double minHz, double maxHz) noexcept;

    /** ours - (reference + shiftDb) per display point, then the mean of that over halfWidth
        points either side (in dB, so a tilt in dB per octave stays that tilt). A point where
        either level is silent, or with no valid neighbour, is NaN. out takes the length of
        ours; allocates only when that grows. [any thread] */
    void differenceCurve (const std::vector<float>& ours, const std::vector<float>& reference, float shiftDb,
                          int halfWidth, std::vector<float>& out);
}

/** Our long-term spectrum while the live input is shown: the mean power at each display point
    of the live curve's levels since the last restart, one entry per refresh. [message thread] */
class LiveAverage
{
public:
    /** Adds one refresh's curve: its levels (dB, tilt included) and their powers (linear,
        without the tilt; negative for none), as Spectrum::Curve holds them, so that adding costs
        no logarithm. A new point count, or new curves (key), starts over. The mean levels follow
        when publish is true (and always after a start): they are what the graph draws, and
        drawing them anew costs more than adding. Allocates only when the point count grows.
        [message thread] */
    void add (const std::vector<float>& levels, const std::vector<float>& powers, std::int64_t key, bool publish = true);
    /** Forgets everything added: the window's Reset. [message thread] */
    void restart() noexcept { count = 0; }

    /** The mean levels in dB (empty before the first add). [message thread] */
    const std::vector<float>& levels() const noexcept { return meanDb; }
    int refreshes() const noexcept { return count; }

private:
    std::vector<double> sums;
    std::vector<float> meanDb;
    std::int64_t curvesKey = 0;
    int count = 0;
};

/** The reference drawn in the spectrum graph: its long-term spectrum through the graph's bands
    and tilt on our display points, shifted by the match gain, and the difference curve.
    Computed on the message thread at each refresh from a measurement made elsewhere, never on
    the audio thread. [message thread, all of it] */
class ReferenceCurves
{
public:
    ReferenceCurves();
    ~ReferenceCurves();

    /** Takes the measurement to compare with (null: none); returns whether it changed. */
    bool setMeasurement (std::shared_ptr<const ReferenceMeasurement>);
    const std::shared_ptr<const ReferenceMeasurement>& measurement() const noexcept { return current; }
    bool shown() const noexcept { return current != nullptr; }

    /** Whether the curves were computed for this view and point count. */
    bool madeFor (const View& shownView, int points) const noexcept;

    /** Computes the curves for the graph's view and point count against our levels, and our
        integrated loudness; allocates only when the point count or the order changed. */
    void update (const View& shownView, int points, const std::vector<float>& ours, std::optional<double> oursLufs, bool match);

    /** The reference's levels on our points, shifted: empty without a reference. */
    const std::vector<float>& levels() const noexcept { return shifted; }
    /** ours - reference per point, NaN where there is none. */
    const std::vector<float>& difference() const noexcept { return diff; }
    /** Our levels the difference was taken from. */
    const std::vector<float>& ours() const noexcept { return oursLevels; }
    /** The shift applied to the reference's levels, dB. */
    float shiftDb() const noexcept { return shift; }

private:
    std::shared_ptr<const ReferenceMeasurement> current;
    std::unique_ptr<Spectrum> curves;
    View request;
    int requestPoints = 0;
    std::vector<float> shifted, diff, oursLevels;
    float shift = 0.0f;
};

} // namespace vt
