#include "files/Targets.h"

#include "core/LoudnessTargets.h"

#include <cstdio>

namespace vt::files
{

namespace
{
    constexpr const char* shortFormSuffix = "-s1";
    constexpr const char* shortFormBase = "ebu-r128";

    Target fromPreset (const LoudnessTarget& preset)
    {
        return { preset.key, preset.lufs, preset.toleranceLu, preset.ceilingDbtp, false };
    }

    std::string format (const char* pattern, double a, double b = 0.0, double c = 0.0)
    {
        char text[160];
        std::snprintf (text, sizeof text, pattern, a, b, c);
        return text;
    }
}

std::optional<Target> targetNamed (const std::string& name)
{
    for (const auto& preset : loudnessTargets)
    {
        if (! preset.active)
            continue;

        if (name == preset.key)
            return fromPreset (preset);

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

        if (std::string (preset.key) == shortFormBase)
            names.push_back (std::string (preset.key) + shortFormSuffix);
    }

    return names;
}

Verdict check (const Target& target, const FileReport& report)
{
    Verdict verdict;

    if (! report.integrated.value)
    {
        verdict.reasons.push_back ("no integrated loudness (" + report.integrated.reason + ")");
    }
    else if (! withinTolerance (*report.integrated.value, target.lufs, target.toleranceLu))
    {
        verdict.reasons.push_back (format ("integrated %.1f LUFS is outside %.1f +/- %.1f LU",
                                           *report.integrated.value, target.lufs, target.toleranceLu));
    }

    if (report.truePeak.value && ! withinCeiling (*report.truePeak.value, target.ceilingDbtp))
        verdict.reasons.push_back (format ("true peak %.1f dBTP is above %.1f dBTP",
                                           *report.truePeak.value, target.ceilingDbtp));

    if (target.shortForm)
    {
        const auto within = [&] (const Reading& r, double limit) { return r.value && withinCeiling (*r.value, limit); };

        if (! report.maxShortTerm.value && ! report.maxMomentary.value)
        {
            verdict.reasons.push_back ("no maximum short-term or momentary loudness (" + report.maxMomentary.reason + ")");
        }
        else if (! within (report.maxShortTerm, shortFormMaxShortTermLufs) && ! within (report.maxMomentary, shortFormMaxMomentaryLufs))
        {
            const auto text = [] (const Reading& r)
            {
                return r.value ? format ("%.1f", *r.value) : std::string ("--");
            };

            verdict.reasons.push_back ("max short-term " + text (report.maxShortTerm) + " LUFS is above "
                                       + format ("%.1f", shortFormMaxShortTermLufs) + " and max momentary "
                                       + text (report.maxMomentary) + " LUFS is above "
                                       + format ("%.1f", shortFormMaxMomentaryLufs));
        }
    }

    verdict.pass = verdict.reasons.empty();
    return verdict;
}

} // namespace vt::files
