#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

// One JUCE runtime for the whole run, so the editor benchmarks can build components.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
