#pragma once

#include "analysis/Loudness.h"
#include "analysis/TruePeak.h"
#include "core/ComparisonSettings.h"
#include "core/LoudnessSettings.h"
#include "core/MeterSettings.h"
#include "core/Reference.h"
#include "core/SpectrogramSettings.h"
#include "core/StereoFifo.h"
#include "core/View.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace vt
{

/** The audio processor as the host sees it: identity, buses, parameters, saved state, the
    audio callback and the hand-off of samples to the editor. The audio passes untouched. */
class Processor : public juce::AudioProcessor
{
public:
    /** Builds buses, parameters, FIFO and loudness meter, ready for 48 kHz. [message thread] */
    Processor();
    ~Processor() override;

    /** "Vantrel". [any thread] */
    const juce::String getName() const override;

    /** Stores the rate, re-prepares the loudness meter and empties the FIFO. A rate that is
        not usable (0, as JUCE passes before the host has set one, negative, non-finite or
        outside lowestSampleRate..highestSampleRate) leaves the processor as it was, at the
        last usable rate. The block size is only a hint: nothing is sized from it, and every
        block size is processed. [host thread] */
    void prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock) override;
    /** Does nothing: every buffer lives as long as the processor. [host thread] */
    void releaseResources() override;
    /** Leaves the audio untouched, feeds the FIFO and the loudness meter. [audio thread] */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;  // the double-precision overload keeps the framework's default

    /** 0: the audio passes untouched. [any thread] */
    double getTailLengthSeconds() const override;
    /** false: no MIDI in. [any thread] */
    bool acceptsMidi() const override;
    /** false: no MIDI out. [any thread] */
    bool producesMidi() const override;

    /** A new editor window; the host owns it. [message thread] */
    juce::AudioProcessorEditor* createEditor() override;
    /** true. [any thread] */
    bool hasEditor() const override;

    /** One program, "Default", that holds nothing: the parameters are the whole state. [any thread] */
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    /** Saves the parameter values (binary-wrapped XML, root "Vantrel"). [host thread] */
    void getStateInformation (juce::MemoryBlock& destData) override;
    /** Restores saved parameter values; unusable data is ignored and every value stays legal.
        [host thread] */
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Mono in to mono out and stereo in to stereo out only, and the side-chain (where there is
        one) disabled, mono or stereo. [host thread] */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Starts measuring the side-chain once the host enables it. [host thread] */
    void processorLayoutsChanged() override;

    /** Whether the input reaches the output. Plug-ins always pass it; the standalone app starts
        with it off, so that a microphone can't feed back through the speakers. The input is
        analysed either way. [any thread] */
    void setPassThrough (bool shouldPass) noexcept;
    /** See setPassThrough. [any thread] */
    bool passesThrough() const noexcept;

    /** Clears the whole loudness measurement and the true-peak maxima at the start of the
        next block. [any thread] */
    void requestReset() noexcept;

    /** The analysis settings of this moment; allocates nothing, takes no lock. [any thread] */
    View view() const noexcept;

    /** The seven parameters, in host order. [message thread] */
    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    static const juce::StringArray modeNames, resolutionNames, smoothingNames,
                                   slopeNames, speedNames, rangeNames;

    static constexpr std::array<float, 4> smoothings { 0.0f, 1.0f / 12.0f, 1.0f / 6.0f, 1.0f / 3.0f };
    static constexpr std::array<float, 4> slopes { 0.0f, 3.0f, 4.5f, 6.0f };
    static constexpr std::array<float, 4> speedsMs { 80.0f, 300.0f, 1000.0f, 3000.0f };
    static constexpr std::array<float, 3> ranges { 60.0f, 90.0f, 120.0f };

    /** Whether a processor made for this wrapper has the optional side-chain input "Reference":
        the VST3 only. JUCE's LV2 numbers the output ports after every input, so a second input
        would move the LV2's existing ports; the app takes its references from files. [any thread] */
    static bool hasReferenceBus (WrapperType wrapper) noexcept;

    /** Whether prepareToPlay takes the rate. [any thread] */
    static bool isUsableSampleRate (double rate) noexcept;

    static constexpr double defaultSampleRate = 48000.0;   // until the first usable prepareToPlay
    static constexpr double lowestSampleRate = 4000.0;     // the loudness shelf (1.68 kHz) stays below Nyquist
    static constexpr double highestSampleRate = 1536000.0; // twice the highest rate hosts offer

    juce::AudioProcessorValueTreeState apvts;   // parameters: atomics inside the framework
    StereoFifo fifo;                            // written by the audio thread, drained by the editor
    Loudness loudness;                          // run by the audio thread, read by the meter panel
    TruePeak truePeak;                          // run by the audio thread, read by the editor
    LoudnessSettings loudnessSettings;          // saved beside the parameters, set by the editor
    StereoSettings stereoSettings;              // saved beside the parameters, set by the editor
    SpectrogramSettings spectrogramSettings;    // saved beside the parameters, set by the editor
    MeterSettings meterSettings;                // saved beside the parameters, set by the editor
    ComparisonSettings comparisonSettings;      // saved beside the parameters, set by the editor
    std::atomic<double> sampleRate { defaultSampleRate }; // written by prepareToPlay, read by view()
    StereoFifo referenceFifo;                   // the side-chain: written by the audio thread, read by `reference`
    Reference reference { referenceFifo, sampleRate, getBusCount (true) > 1 };  // what the views compare with

private:
    std::atomic<bool> passThrough { true };     // written by the standalone app, read by processBlock

    void resetOnTransportStart() noexcept;
    void copySideChain (const juce::AudioBuffer<float>& buffer) noexcept;
    static BusesProperties busesFor (WrapperType wrapper);

    bool wasPlaying = false;  // the host's transport at the last block; audio thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processor)
};

} // namespace vt
