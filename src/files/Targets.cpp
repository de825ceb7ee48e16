/*
 * Looks up loudness targets by name in the shared preset table and judges a measured file's report
 * against one. A lookup copies the matching active preset into a Target that the caller owns and
 * may extend, for instance with meter limits. The check then runs through integrated loudness,
 * true peak, meter limits and the short-form maxima in that order, adding a sentence for each
 * failure instead of stopping at the first. The verdict follows from that list alone, so a new
 * check has only to add its reason. No state is kept between calls.
 */
#include "files/Targets.h"

#include "core/LoudnessTargets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace vt::files
{

namespace
{
    constexpr const char* shortFormSuffix = "-s1";
    constexpr const char* shortFormBase = "ebu-r128";

    Target fromPreset (const LoudnessTarget& preset)
    {
        // Short form, loudness checking and the meter limits keep the defaults of Target, so a
        // plain preset is checked for loudness and true peak only.
        Target target;
        target.name = preset.key;
        target.lufs = preset.lufs;
        target.toleranceLu = preset.toleranceLu;
        target.ceilingDbtp = preset.ceilingDbtp;
        return target;
    }

    // A figure with a point whatever the locale: the plug-in's host may have set one.
    std::string fixed (double value, int decimals)
    {
        char text[64];
        std::snprintf (text, sizeof text, "%.*f", decimals, value);
        // This format writes no thousands separators, so a comma here can only be the decimal
        // point.
        for (auto* p = text; *p != 0; ++p)
            if (*p == ',')
                *p = '.';
        return text;
    }

    // A reading and the limit it failed, with as many decimals as it takes (one at least, six
    // at most) for the two to differ: "true peak -0.96 dBTP is above -1.0" never reads as
    // "-1.0 is above -1.0".
    std::pair<std::string, std::string> apart (double reading, double limit)
    {
        auto decimals = 1;
        // For -0.96 against -1.0, one decimal gives "-1.0" twice, so a second is tried: "-0.96"
        // and "-1.00" differ and the loop ends. The limit is still returned with one decimal, as
        // "-1.0".
        while (decimals < 6 && fixed (reading, decimals) == fixed (limit, decimals))
            ++decimals;
        return { fixed (reading, decimals), fixed (limit, 1) };
    }
}

std::optional<Target> targetNamed (const std::string& name)
{
    for (const auto& preset : loudnessTargets)
    {
        // targetNames() skips inactive presets in the same way; the two must agree, or a listed
        // name would not be found.
        if (! preset.active)
            continue;

        if (name == preset.key)
            return fromPreset (preset);

        // The suffix alone is not enough: the name must also start with the base, so "podcast-s1"
        // finds nothing even though "podcast" is a preset.
        if (name == std::string (preset.key) + shortFormSuffix && name.rfind (shortFormBase, 0) == 0)
        {
            auto target = fromPreset (preset);
            target.name = name;
            target.shortForm = true;
            return target;
        }
    }

    return std::nullopt;
}

std::vector<std::string> targetNames()
{
    std::vector<std::string> names;

    for (const auto& preset : loudnessTargets)
    {
        if (! preset.active)
            continue;

        names.emplace_back (preset.key);

        // The short form has no table entry of its own, so its name is added here, right after its
        // base.
        if (std::string (preset.key) == shortFormBase)
            names.push_back (std::string (preset.key) + shortFormSuffix);
    }

    return names;
}

bool withinMeterLimit (double reading, double highest) noexcept
{
    // With a limit of 0.0, a reading of 0.004 rounds to 0.00 and passes, while 0.006 rounds to
    // 0.01 and fails. Only the reading is rounded.
    return std::round (reading * 100.0) / 100.0 <= highest;
}

Verdict check (const Target& target, const FileReport& report)
{
    Verdict verdict;

    if (! target.checksLoudness)
    {
        // Meter limits alone.
    }
    else if (! report.integrated.value)
    {
        verdict.reasons.push_back ("no integrated loudness (" + report.integrated.reason + ")");
    }
    else if (! withinTolerance (*report.integrated.value, target.lufs, target.toleranceLu))
    {
        // The edge it crossed decides the decimals the reading needs.
        const auto edge = *report.integrated.value < target.lufs ? target.lufs - target.toleranceLu
                                                                 : target.lufs + target.toleranceLu;
        // A reading of -21.96 refused by -23.0 +/- 1.0 is compared with the edge -22.0, not with
        // -23.0, and so is written "-21.96" instead of a puzzling "-22.0".
        verdict.reasons.push_back ("integrated " + apart (*report.integrated.value, edge).first + " LUFS is outside "
                                   + fixed (target.lufs, 1) + " +/- " + fixed (target.toleranceLu, 1) + " LU");
    }

    // A missing true peak adds no reason, unlike a missing integrated loudness.
    if (target.checksLoudness && report.truePeak.value && ! withinCeiling (*report.truePeak.value, target.ceilingDbtp))
    {
        const auto [reading, limit] = apart (*report.truePeak.value, target.ceilingDbtp);
        verdict.reasons.push_back ("true peak " + reading + " dBTP is above " + limit + " dBTP");
    }

    for (const auto& limit : target.meterLimits)
    {
        const auto& traits = traitsOf (limit.type);
        const auto measured = std::find_if (report.meterMaxima.begin(), report.meterMaxima.end(),
                                            [&] (const MeterMaximum& m) { return m.type == limit.type; });

        // No entry means the meter was not measured, which fails; an entry without a value passes.
        if (measured == report.meterMaxima.end())
            verdict.reasons.push_back (std::string ("no ") + traits.caption + " reading");
        else if (measured->reading.value && ! withinMeterLimit (*measured->reading.value, limit.highest))
            verdict.reasons.push_back (std::string ("max ") + traits.caption + " " + apart (*measured->reading.value, limit.highest).first
                                       + " " + traits.unit + " is above " + fixed (limit.highest, 1) + " " + traits.unit);
    }

    if (target.checksLoudness && target.shortForm)
    {
        // A missing reading does not count as within its limit, so it cannot satisfy the either-or
        // rule below on behalf of the other.
        const auto within = [&] (const Reading& r, double limit) { return r.value && withinCeiling (*r.value, limit); };

        if (! report.maxShortTerm.value && ! report.maxMomentary.value)
        {
            verdict.reasons.push_back ("no maximum short-term or momentary loudness (" + report.maxMomentary.reason + ")");
        }
        else if (! within (report.maxShortTerm, shortFormMaxShortTermLufs) && ! within (report.maxMomentary, shortFormMaxMomentaryLufs))
        {
            // One of the two may be missing here, and is then written as "--".
            const auto text = [] (const Reading& r, double limit)
            {
                return r.value ? apart (*r.value, limit).first : std::string ("--");
            };

            verdict.reasons.push_back ("max short-term " + text (report.maxShortTerm, shortFormMaxShortTermLufs) + " LUFS is above "
                                       + fixed (shortFormMaxShortTermLufs, 1) + " and max momentary "
                                       + text (report.maxMomentary, shortFormMaxMomentaryLufs) + " LUFS is above "
                                       + fixed (shortFormMaxMomentaryLufs, 1));
        }
    }

    verdict.pass = verdict.reasons.empty();
    return verdict;
}

} // namespace vt::files
