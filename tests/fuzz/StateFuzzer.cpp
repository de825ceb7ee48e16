// libFuzzer target over the saved-state path: any bytes a host may hand over as a saved state.
//
// Each input is restored into a processor that starts from the default settings; then every
// parameter must be legal, and the state saved from it must restore into a second processor
// (which starts from other settings) to the same values and save to the same bytes: save ->
// restore -> save is a fixed point. Crashes, sanitizer reports, leaks and inputs slower than
// the -timeout given to the fuzzer fail the run. tools/fuzz-state runs it for as long as asked.

#include "core/Processor.h"
#include "support/ParameterChecks.h"

#include <juce_events/juce_events.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

struct Harness
{
    Harness()
    {
        fresh.getStateInformation (defaults);

        for (auto* parameter : other.getParameters())
            parameter->setValueNotifyingHost (1.0f);

        other.getStateInformation (otherSettings);
    }

    const juce::ScopedJuceInitialiser_GUI juce;   // the parameters' state uses JUCE's timers
    vt::Processor fresh, other;
    juce::MemoryBlock defaults, otherSettings;
    bool defaultsRoundTripChecked = false;
};

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "State fuzzer: %s\n", what);
    std::abort();
}

std::vector<float> valuesOf (vt::Processor& processor)
{
    std::vector<float> values;

    for (const auto* parameter : processor.getParameters())
    {
        if (! vt::test::isLegal (*parameter))
            fail ("a parameter holds an illegal value");

        values.push_back (parameter->getValue());
    }

    return values;
}

void restore (vt::Processor& processor, const void* data, size_t size)
{
    processor.setStateInformation (data, (int) std::min (size, (size_t) INT_MAX));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Harness harness;
    auto& fresh = harness.fresh;
    auto& other = harness.other;

    restore (fresh, harness.defaults.getData(), harness.defaults.getSize());
    restore (fresh, data, size);
    const auto restored = valuesOf (fresh);

    juce::MemoryBlock saved;
    fresh.getStateInformation (saved);

    // Most damaged inputs are refused and leave the defaults, whose round trip is the same
    // every time: it was checked once, with the first input, so later ones skip it.
    if (saved == harness.defaults && harness.defaultsRoundTripChecked)
        return 0;

    harness.defaultsRoundTripChecked = harness.defaultsRoundTripChecked || saved == harness.defaults;

    restore (other, harness.otherSettings.getData(), harness.otherSettings.getSize());
    restore (other, saved.getData(), saved.getSize());

    if (valuesOf (other) != restored)
        fail ("a saved state restores to other values");

    juce::MemoryBlock savedAgain;
    other.getStateInformation (savedAgain);

    if (savedAgain != saved)
        fail ("save -> restore -> save is not a fixed point");

    return 0;
}
