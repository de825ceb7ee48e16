#include "core/Processor.h"

#include "core/FileAnalyser.h"
#include "core/Parameters.h"
#include "core/SavedState.h"
#include "editor/Editor.h"

#include <cmath>

namespace vt
{

const juce::StringArray Processor::modeNames { "Stereo", "Mid / Side", "Left / Right" };
const juce::StringArray Processor::resolutionNames { "2048", "4096", "8192", "16384", "32768" };
const juce::StringArray Processor::smoothingNames { "Off", "1/12 octave", "1/6 octave", "1/3 octave" };
const juce::StringArray Processor::slopeNames { "0 dB/oct", "3 dB/oct", "4.5 dB/oct", "6 dB/oct" };
const juce::StringArray Processor::speedNames { "Fast", "Medium", "Slow", "Very slow" };
const juce::StringArray Processor::rangeNames { "60 dB", "90 dB", "120 dB" };

constexpr std::array<float, 4> Processor::smoothings;
constexpr std::array<float, 4> Processor::slopes;
constexpr std::array<float, 4> Processor::speedsMs;
constexpr std::array<float, 3> Processor::ranges;
constexpr double Processor::defaultSampleRate;
constexpr double Processor::lowestSampleRate;
constexpr double Processor::highestSampleRate;

namespace
{
    constexpr int parameterVersion = 1;

    int indexOf (const juce::AudioProcessorValueTreeState& apvts, const char* id) noexcept
    {
        const auto raw = apvts.getRawParameterValue (id)->load();
        return std::isfinite (raw) ? (int) raw : 0;
    }

    template <typename Table>
    float lookUp (const Table& table, int index) noexcept
    {
        return table[(size_t) juce::jlimit (0, (int) table.size() - 1, index)];
    }
}

Processor::Processor()
    : juce::AudioProcessor (busesFor (juce::PluginHostType::jucePlugInClientCurrentWrapperType)),
      apvts (*this, nullptr, "Vantrel", layout())
{
    loudness.prepare (defaultSampleRate);
    truePeak.prepare (defaultSampleRate);
    passThrough = wrapperType != wrapperType_Standalone;

    // The plug-ins analyse dropped files with JUCE's readers; the app registers FFmpeg's.
    if ((wrapperType == wrapperType_VST3 || wrapperType == wrapperType_LV2) && fileAnalyserFactory() == nullptr)
        setFileAnalyserFactory (makePluginFileAnalyser);
}

Processor::~Processor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout Processor::layout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout result;
    const auto attributes = [] { return juce::AudioParameterChoiceAttributes().withAutomatable (false); };

    const auto addChoice = [&] (const char* id, const char* name, const juce::StringArray& choices, int defaultIndex)
    {
        result.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, parameterVersion },
                                                                  name, choices, defaultIndex, attributes()));
    };

    addChoice (ids::mode, "Mode", modeNames, 0);
    addChoice (ids::resolution, "Resolution", resolutionNames, 2);
    addChoice (ids::smoothing, "Smoothing", smoothingNames, 2);
    addChoice (ids::slope, "Slope", slopeNames, 2);
    addChoice (ids::speed, "Speed", speedNames, 1);
    addChoice (ids::range, "Range", rangeNames, 1);
    result.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ids::peakHold, parameterVersion },
                                                            "Peak hold", true,
                                                            juce::AudioParameterBoolAttributes().withAutomatable (false)));
    return result;
}

const juce::String Processor::getName() const              { return "Vantrel"; }
void Processor::releaseResources()                         {}
double Processor::getTailLengthSeconds() const             { return 0.0; }
bool Processor::acceptsMidi() const                        { return false; }
bool Processor::producesMidi() const                       { return false; }
juce::AudioProcessorEditor* Processor::createEditor()      { return new Editor (*this); }
bool Processor::hasEditor() const                          { return true; }
int Processor::getNumPrograms()                            { return 1; }
int Processor::getCurrentProgram()                         { return 0; }
void Processor::setCurrentProgram (int)                    {}
const juce::String Processor::getProgramName (int)         { return "Default"; }
void Processor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessor::BusesProperties Processor::busesFor (WrapperType wrapper)
{
    auto buses = BusesProperties()
                     .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                     .withOutput ("Output", juce::AudioChannelSet::stereo(), true);

    // Off until the host turns it on: a host that never does sees the plug-in as before.
    if (hasReferenceBus (wrapper))
        buses = buses.withInput ("Reference", juce::AudioChannelSet::stereo(), false);

    return buses;
}

bool Processor::hasReferenceBus (WrapperType wrapper) noexcept
{
    return wrapper == wrapperType_VST3;
}

bool Processor::isUsableSampleRate (double rate) noexcept
{
    return rate >= lowestSampleRate && rate <= highestSampleRate; // false for NaN too
}

void Processor::prepareToPlay (double newSampleRate, int)
{
    // A nonsense rate would build NaN filters and a 0 Hz view; the last usable one is the
    // best guess at what the host will run at, and the next prepareToPlay corrects it.
    if (! isUsableSampleRate (newSampleRate))
        return;

    // The FIFO is emptied before the new rate is published: an editor that sees the new rate
    // can then be sure that nothing of the old rate is still waiting for it.
    fifo.clear();
    referenceFifo.clear();
    processorLayoutsChanged();

    // A re-prepare at the same rate (a new block size, a host's restart of the engine) keeps
    // the measurement running: only a new rate invalidates the filters and what they measured.
    if (newSampleRate != sampleRate.load())
    {
        loudness.prepare (newSampleRate);
        truePeak.prepare (newSampleRate);
    }

    sampleRate.store (newSampleRate);
}

void Processor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    // Trust the buffer over the negotiated layout: a host that hands over fewer channels
    // than it promised must not make us read or clear channels that are not there.
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    const auto numInputs = std::min (getMainBusNumInputChannels(), numChannels);
    const auto numOutputs = std::min (getTotalNumOutputChannels(), numChannels);

    for (auto channel = numInputs; channel < numOutputs; ++channel)
        buffer.clear (channel, 0, numSamples);

    resetOnTransportStart();

    if (numInputs > 0 && numSamples > 0)
    {
        const float* left = buffer.getReadPointer (0);
        const float* right = numInputs >= 2 ? buffer.getReadPointer (1) : nullptr;

        fifo.write (left, right != nullptr ? right : left, numSamples);
        loudness.process (left, right, numSamples);
        truePeak.process (left, right, numSamples);
    }

    copySideChain (buffer);

    if (! passThrough.load (std::memory_order_relaxed))
        buffer.clear();
}

void Processor::processorLayoutsChanged()
{
    // The measuring thread starts with the first use of the side-chain and runs until the
    // processor goes: a plug-in whose host never enables it starts none.
    if (const auto* side = getBus (true, 1); side != nullptr && side->isEnabled())
        reference.startSideChain();
}

void Processor::copySideChain (const juce::AudioBuffer<float>& buffer) noexcept
{
    // The side-chain's channels follow the main input's in the buffer. It is only copied here:
    // the reference measures it on a thread of its own.
    const auto* side = getBus (true, 1);
    const auto enabled = side != nullptr && side->isEnabled();
    reference.setSideChainEnabled (enabled);

    if (! enabled || buffer.getNumSamples() <= 0)
        return;

    const auto first = side->getChannelIndexInProcessBlockBuffer (0);
    const auto count = std::min (side->getNumberOfChannels(), buffer.getNumChannels() - first);

    if (count <= 0)
        return;

    const auto* left = buffer.getReadPointer (first);
    referenceFifo.write (left, count >= 2 ? buffer.getReadPointer (first + 1) : left, buffer.getNumSamples());
}

void Processor::setPassThrough (bool shouldPass) noexcept  { passThrough = shouldPass; }
bool Processor::passesThrough() const noexcept              { return passThrough; }

void Processor::requestReset() noexcept
{
    loudness.requestReset();
    truePeak.resetRequested.store (true);
    reference.resetSideChain();
}

void Processor::resetOnTransportStart() noexcept
{
    // The play head may only be asked on the audio thread, inside processBlock.
    auto* head = getPlayHead();
    const auto position = head != nullptr ? head->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();
    const auto playing = position.hasValue() && position->getIsPlaying();

    if (playing && ! wasPlaying && loudnessSettings.resetOnTransportStart.load (std::memory_order_relaxed))
        requestReset();

    wasPlaying = playing;
}

View Processor::view() const noexcept
{
    View v;
    v.mode = static_cast<Mode> (juce::jlimit (0, modeNames.size() - 1, indexOf (apvts, ids::mode)));
    v.order = fftOrders::fromIndex (juce::jlimit (0, fftOrders::count - 1, indexOf (apvts, ids::resolution)));
    v.smoothing = lookUp (smoothings, indexOf (apvts, ids::smoothing));
    v.slope = lookUp (slopes, indexOf (apvts, ids::slope));
    v.speedMs = lookUp (speedsMs, indexOf (apvts, ids::speed));
    v.sampleRate = sampleRate.load();
    v.maxHz = topDisplayHz (v.sampleRate);
    return v;
}

void Processor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.appendChild (loudnessSettings.toValueTree(), nullptr);
    state.appendChild (stereoSettings.toValueTree(), nullptr);
    state.appendChild (spectrogramSettings.toValueTree(), nullptr);
    state.appendChild (meterSettings.toValueTree(), nullptr);

    if (auto saved = reference.toValueTree(); saved.getNumProperties() > 0)
        state.appendChild (saved, nullptr);

    if (auto saved = comparisonSettings.toValueTree(); saved.getNumProperties() > 0)
        state.appendChild (saved, nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void Processor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto xml = xmlFromSavedState (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    const auto restored = juce::ValueTree::fromXml (*xml);
    apvts.replaceState (sanitisedState (apvts, restored));
    loudnessSettings.restoreFrom (restored.getChildWithName (LoudnessSettings::type));
    stereoSettings.restoreFrom (restored.getChildWithName (StereoSettings::type));
    spectrogramSettings.restoreFrom (restored.getChildWithName (SpectrogramSettings::type));
    meterSettings.restoreFrom (restored.getChildWithName (MeterSettings::type));
    reference.restoreFrom (restored.getChildWithName (Reference::type));
    comparisonSettings.restoreFrom (restored.getChildWithName (ComparisonSettings::type));

    // States saved before the view became an index marked the Stereo view in the STEREO child
    // (it won over the loudness settings' 0/1); newer states leave that mark out.
    if (savedIndex (restored.getChildWithName (StereoSettings::type)[StereoSettings::legacyViewProperty], 2) == 1)
        loudnessSettings.view = views::stereo;
}

bool Processor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto monoOrStereo = [] (const juce::AudioChannelSet& set)
    {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    };

    if (in != out || ! monoOrStereo (in) || layouts.outputBuses.size() > 1 || layouts.inputBuses.size() > 2)
        return false;

    const auto side = layouts.getChannelSet (true, 1);
    return layouts.inputBuses.size() < 2 || side.isDisabled() || monoOrStereo (side);
}

} // namespace vt

/** The framework's factory hook: the wrapper owns the processor. [host thread] */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new vt::Processor();
}
