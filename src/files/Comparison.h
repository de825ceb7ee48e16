#pragma once

#include "files/FileAnalysis.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace vt::files
{

/** The third-octave bands a file's spectrum is compared in: centred at 1000 * 2^(k / 3) Hz for
    k = -17 ... 13 (20 Hz ... 20 kHz), each from centre * 2^(-1/6) to centre * 2^(1/6). */
struct ThirdOctaveBands
{
    static constexpr int lowest = -17, highest = 13, count = highest - lowest + 1;

    /** The centre of band b (0 ... count - 1), in Hz. [any thread] */
    static double centre (int b) noexcept;
};

/** The power of each third-octave band, in dB, of the stereo mean's long-term mean spectrum at
    one FFT order: the bins' powers summed over the band, a bin at the band's edge counted by
    the share of its width inside it, up to `upperLimitHz` (the lower of the two Nyquist
    frequencies compared). No value for a band with no power, or whose centre is at or above the
    limit. [any thread] */
std::array<std::optional<double>, ThirdOctaveBands::count> thirdOctaveLevels (const LongTermSpectrum& spectrum, int order,
                                                                              double upperLimitHz);

/** A file measured against a reference: the reference's own report and the differences, each
    this file minus the reference. */
struct Comparison
{
    std::shared_ptr<const FileReport> reference;  // its spectrum may have been dropped

    Reading integratedDifference;      // LU
    Reading loudnessRangeDifference;   // LU
    Reading truePeakDifference;        // dB
    Reading plrDifference;             // LU
    Reading matchGain;                 // dB: reference integrated minus this file's, the gain that
                                       // brings this file to the reference's loudness
    // Per third-octave band, this file's level with the match gain applied minus the
    // reference's, so that the shapes compare; none where either has no level. The levels are of
    // the first two channels together as the loudness counts them (a mono file once, twice
    // as dual mono), so that a mono file matches the same audio on two channels.
    std::array<std::optional<double>, ThirdOctaveBands::count> spectrumDifference;
    std::string spectrumReason;        // why no band has a value; empty when some have
};

/** Compares a file's report (with its long-term spectrum) with a reference's, both measured
    without error. The spectra are compared at the largest FFT order both have. [any thread] */
Comparison compare (const FileReport& file, std::shared_ptr<const FileReport> reference);

} // namespace vt::files
