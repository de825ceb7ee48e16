#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

// The built plug-ins, loaded through JUCE's own hosting of each format, as a host would load them.
// The hosted test executable defines VANTREL_VST3_BUNDLE, VANTREL_LV2_BUNDLE and VANTREL_LV2_URI.

namespace vt::test
{

/** One plug-in format as the hosted tests see it, and what a host should find in it. */
struct HostedFormat
{
    std::string name;                                               // for test names: "VST3", "LV2"
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> make;
    juce::File bundle;
    juce::String identifier;                                        // what findAllTypesForFile takes
    juce::String category;
    juce::String version;                                           // "" where the format reports none
    bool ordered;                                                   // whether the format keeps our parameter order
    bool monoLayout;                                                // whether a mono bus can be negotiated
    bool automatable;                                               // whether the format can say "not automatable"
};

/** Names the format in test output. */
inline void PrintTo (const HostedFormat& format, std::ostream* os)
{
    *os << format.name;
}

/** The VST3 bundle: JUCE's VST3 hosting reads its factory. */
inline HostedFormat vst3Format()
{
    return { "VST3",
             [] { return std::make_unique<juce::VST3PluginFormat>(); },
             juce::File (VANTREL_VST3_BUNDLE), VANTREL_VST3_BUNDLE,
             "Fx|Analyzer", "1.0.0", true, true, false };
}

/** The LV2 bundle: JUCE's LV2 hosting (lilv) reads its TTL files; one URI names the plug-in. */
inline HostedFormat lv2Format()
{
    return { "LV2",
             []
             {
                 auto format = std::make_unique<juce::LV2PluginFormat>();
                 // Only the built bundle's folder: an installed copy in ~/.lv2 must not answer instead.
                 const juce::FileSearchPath path (juce::File (VANTREL_LV2_BUNDLE).getParentDirectory().getFullPathName());
                 format->searchPathsForPlugins (path, false, false);
                 return format;
             },
             juce::File (VANTREL_LV2_BUNDLE), VANTREL_LV2_URI,
             "Analyser Plugin", "", false, false, true };
}

} // namespace vt::test
