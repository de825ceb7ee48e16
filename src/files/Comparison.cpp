/*
 * Sets one file's report against a reference's: the differences of the figures, then of the
 * third-octave spectra once the loudness is matched. The match gain comes from the integrated
 * loudnesses and shifts the file's bands, so without it the spectrum part is left out. Both
 * spectra are read at the same order and up to the same frequency, so that a band covers the same
 * range in both.
 */
#include "files/Comparison.h"

#include <algorithm>
#include <cmath>

namespace vt::files
{

// Band lowest + b counts thirds of an octave from 1 kHz: 0 gives 1000 Hz, 3 gives 2000 Hz.
double ThirdOctaveBands::centre (int b) noexcept
{
    return 1000.0 * std::exp2 ((double) (lowest + b) / 3.0);
}

std::array<std::optional<double>, ThirdOctaveBands::count> thirdOctaveLevels (const LongTermSpectrum& spectrum, int order,
                                                                              double upperLimitHz)
{
    std::array<std::optional<double>, ThirdOctaveBands::count> levels {};
    const auto* data = spectrum.forOrder (order);

    // Written as a negated comparison so that a NaN rate is caught too.
    if (data == nullptr || ! (spectrum.sampleRate > 0.0))
        return levels;

    const auto& power = data->mean[LongTermSpectrum::stereoMean];
    const auto binWidth = spectrum.sampleRate / (double) (1 << order);
    // Half a band either way, a factor of about 1.122: the 1 kHz band runs from 891 to 1122 Hz.
    const auto edge = std::exp2 (1.0 / 6.0);

    for (int b = 0; b < ThirdOctaveBands::count; ++b)
    {
        const auto centre = ThirdOctaveBands::centre (b);
        if (centre >= upperLimitHz)
            continue;

        const auto low = centre / edge, high = std::min (centre * edge, upperLimitHz);
        // Bin k covers k * binWidth +- binWidth / 2; the DC bin is never part of a band.
        const auto first = std::max<std::size_t> (1, (std::size_t) std::floor (low / binWidth + 0.5));
        const auto last = std::min (power.size() - 1, (std::size_t) std::floor (high / binWidth + 0.5));
        auto sum = 0.0;

        // Each bin adds the share of its width that lies inside the band. With 10 Hz bins, the one
        // at 890 Hz covers 885 to 895, so the 1 kHz band takes about 0.41 of it. A band that lies
        // wholly within the DC bin gets nothing and stays empty.
        for (auto k = first; k <= last; ++k)
        {
            const auto from = std::max (low, ((double) k - 0.5) * binWidth);
            const auto to = std::min (high, ((double) k + 0.5) * binWidth);
            if (to > from)
                sum += (double) power[k] * (to - from) / binWidth;
        }

        if (sum > 0.0 && std::isfinite (sum))
            levels[(std::size_t) b] = 10.0 * std::log10 (sum);
    }

    return levels;
}

namespace
{
    // A sign of -1 gives reference minus file: at -20 against -23 LUFS the difference is 3 and the
    // match gain -3. When both lack a value, the file's reason is the one given.
    Reading difference (const Reading& ours, const Reading& theirs, double sign = 1.0)
    {
        if (ours.value && theirs.value && std::isfinite (*ours.value) && std::isfinite (*theirs.value))
            return { sign * (*ours.value - *theirs.value), {} };

        if (! ours.value || ! std::isfinite (*ours.value))
            return { std::nullopt, "the file has none" + (ours.reason.empty() ? std::string() : ": " + ours.reason) };

        return { std::nullopt, "the reference has none" + (theirs.reason.empty() ? std::string() : ": " + theirs.reason) };
    }

    // The loudness sums the channels' powers, the spectrum's stereo mean averages them: the
    // level of the channels together, in dB over the mean, as the loudness counts them (a mono
    // file once, or twice as dual mono), so that the match gain lines the spectra up.
    double channelsCounted (const FileReport& report) noexcept
    {
        return report.stream.channels == 1 && ! report.dualMono ? 0.0 : 10.0 * std::log10 (2.0);
    }

    // Returns 0 when the two share no order, which compare() takes as no spectrum.
    int largestCommonOrder (const LongTermSpectrum& a, const LongTermSpectrum& b) noexcept
    {
        for (int order = LongTermSpectrum::maxOrder; order >= LongTermSpectrum::minOrder; --order)
            if (a.forOrder (order) != nullptr && b.forOrder (order) != nullptr)
                return order;
        return 0;
    }
}

// The reference must not be null; the result shares its ownership.
Comparison compare (const FileReport& file, std::shared_ptr<const FileReport> reference)
{
    Comparison c;
    const auto& ref = *reference;

    c.integratedDifference = difference (file.integrated, ref.integrated);
    c.loudnessRangeDifference = difference (file.loudnessRange, ref.loudnessRange);
    c.truePeakDifference = difference (file.truePeak, ref.truePeak);
    c.plrDifference = difference (file.peakToLoudness, ref.peakToLoudness);
    c.matchGain = difference (file.integrated, ref.integrated, -1.0);

    const auto order = largestCommonOrder (file.spectrum, ref.spectrum);

    if (! c.matchGain.value)
        c.spectrumReason = "no match gain: " + c.matchGain.reason;
    else if (order == 0)
        c.spectrumReason = "no long-term spectrum: shorter than one frame of " + std::to_string (1 << LongTermSpectrum::minOrder)
                         + " samples";

    if (! c.spectrumReason.empty())
    {
        c.reference = std::move (reference);
        return c;
    }

    // Half the lower sample rate, the highest frequency both files can hold: 22050 Hz for 44.1
    // against 48 kHz.
    const auto limit = 0.5 * std::min (file.spectrum.sampleRate, ref.spectrum.sampleRate);
    const auto ours = thirdOctaveLevels (file.spectrum, order, limit);
    const auto theirs = thirdOctaveLevels (ref.spectrum, order, limit);
    const auto ourChannels = channelsCounted (file), theirChannels = channelsCounted (ref);
    bool any = false;

    for (std::size_t b = 0; b < ours.size(); ++b)
    {
        if (ours[b] && theirs[b])
        {
            // For two stereo files with a gain of -3, bands at -30 and -34 dB differ by 1 dB: 4 dB
            // less the 3 of loudness.
            c.spectrumDifference[b] = *ours[b] + ourChannels + *c.matchGain.value - (*theirs[b] + theirChannels);
            any = true;
        }
    }

    if (! any)
        c.spectrumReason = "no band has a level in both";

    c.reference = std::move (reference);
    return c;
}

} // namespace vt::files
