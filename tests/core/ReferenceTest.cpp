// The reference the views compare with: the VST3's side-chain input "Reference" (copied by the
// audio thread, measured off it), a reference file measured in the background, and both in the
// saved state.

#include "core/Processor.h"
#include "files/SpectrumMeter.h"
#include "support/AllocationCounter.h"
#include "support/Buffers.h"
#include "support/Command.h"
#include "support/Signals.h"
#include "support/WavWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace
{

using vt::Processor;
using Set = juce::AudioChannelSet;
using Wrapper = juce::AudioProcessor::WrapperType;

/** Makes the processors built meanwhile believe they run in that wrapper, as the plug-in
    wrappers tell JUCE before they make theirs. */
struct ScopedWrapperType
{
    explicit ScopedWrapperType (Wrapper type) : previous (juce::PluginHostType::jucePlugInClientCurrentWrapperType)
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = type;
    }

    ~ScopedWrapperType() { juce::PluginHostType::jucePlugInClientCurrentWrapperType = previous; }

    Wrapper previous;
};

std::unique_ptr<Processor> vst3Processor()
{
    const ScopedWrapperType vst3 (juce::AudioProcessor::wrapperType_VST3);
    return std::make_unique<Processor>();
}

void setLayout (Processor& p, const Set& main, const Set& side)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (main);
    layout.inputBuses.add (side);
    layout.outputBuses.add (main);
    ASSERT_TRUE (p.setBusesLayout (layout)) << main.getDescription() << " + " << side.getDescription();
}

/** Waits up to 10 s for the condition, asked every 10 ms. */
bool eventually (const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return true;
}

double valueOf (const vt::files::Reading& r)
{
    return r.value ? *r.value : std::nan ("");
}

TEST (ReferenceBus, OnlyTheVst3HasTheOptionalInputAndItStartsOff)
{
    for (const auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_LV2,
                                juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_Undefined })
    {
        const ScopedWrapperType type (wrapper);
        Processor p;
        const auto hasBus = wrapper == juce::AudioProcessor::wrapperType_VST3;
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (wrapper));

        EXPECT_EQ (Processor::hasReferenceBus (wrapper), hasBus);
        EXPECT_EQ (p.getBusCount (true), hasBus ? 2 : 1);
        EXPECT_EQ (p.getBusCount (false), 1);
        EXPECT_EQ (p.getTotalNumInputChannels(), 2) << "the side-chain must start disabled";

        if (hasBus)
        {
            EXPECT_EQ (p.getBus (true, 1)->getName(), "Reference");
            EXPECT_FALSE (p.getBus (true, 1)->isEnabledByDefault());
            EXPECT_EQ (p.getBus (true, 1)->getDefaultLayout(), Set::stereo());
        }
    }
}

TEST (ReferenceBus, AcceptsTheSideChainDisabledMonoOrStereoBesideEitherMainLayout)
{
    const auto p = vst3Processor();

    struct Case { Set main, side; bool accepted; };
    const Case cases[] = {
        { Set::stereo(), Set::disabled(),      true },
        { Set::stereo(), Set::stereo(),        true },
        { Set::stereo(), Set::mono(),          true },
        { Set::mono(),   Set::stereo(),        true },
        { Set::mono(),   Set::disabled(),      true },
        { Set::stereo(), Set::create5point1(), false },
        { Set::stereo(), Set::createLCR(),     false },
        { Set::create5point1(), Set::stereo(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.main);
        layout.inputBuses.add (c.side);
        layout.outputBuses.add (c.main);
        EXPECT_EQ (p->checkBusesLayoutSupported (layout), c.accepted)
            << c.main.getDescription() << " + " << c.side.getDescription();
    }

    // The main buses must still match, whatever the side-chain.
    juce::AudioProcessor::BusesLayout mismatched;
    mismatched.inputBuses.add (Set::stereo());
    mismatched.inputBuses.add (Set::stereo());
    mismatched.outputBuses.add (Set::mono());
    EXPECT_FALSE (p->checkBusesLayoutSupported (mismatched));
}

/** Feeds `seconds` of main input and side-chain, pausing when the side-chain's FIFO is half full
    as a real-time host would (the reference's thread drains it); checks that the main channels
    come out bit for bit as they went in and the side-chain's as the host left them. */
void play (Processor& p, double rate, int blockSize, double seconds, int mainChannels, int sideChannels,
           const std::function<float (int channel, std::int64_t sample)>& side)
{
    const auto total = (std::int64_t) std::llround (seconds * rate);
    juce::MidiBuffer midi;
    int seed = 1;

    for (std::int64_t at = 0; at < total; at += blockSize)
    {
        const auto n = (int) std::min<std::int64_t> (blockSize, total - at);
        auto main = vt::test::noise (mainChannels, n, seed++);
        juce::AudioBuffer<float> buffer (mainChannels + sideChannels, n);

        for (int c = 0; c < mainChannels; ++c)
            buffer.copyFrom (c, 0, main, c, 0, n);
        for (int c = 0; c < sideChannels; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (mainChannels + c, i, side (c, at + i));

        const auto sideIn = buffer;
        p.processBlock (buffer, midi);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            ASSERT_EQ (std::memcmp (buffer.getReadPointer (c), sideIn.getReadPointer (c), sizeof (float) * (size_t) n), 0)
                << "channel " << c << " changed at sample " << at;

        while (p.referenceFifo.numReady() > vt::StereoFifo::capacity / 2)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

/** The side-chain's measurement once it covers at least that many seconds. */
std::shared_ptr<const vt::ReferenceMeasurement> measuredFor (Processor& p, double seconds)
{
    std::shared_ptr<const vt::ReferenceMeasurement> m;
    EXPECT_TRUE (eventually ([&] { m = p.reference.measurement(); return m != nullptr && m->report.seconds >= seconds - 0.01; }))
        << "the side-chain's measurement did not catch up";
    return m;
}

TEST (ReferenceSideChain, MainAudioPassesBitExactWhileTheReferenceFollowsTheSideChain)
{
    struct Case { double rate; int block; Set main, side; };
    const Case cases[] = {
        { 44100.0, 512, Set::stereo(), Set::stereo() },
        { 96000.0, 1000, Set::mono(), Set::stereo() },
        { 48000.0, 37, Set::stereo(), Set::mono() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        const auto p = vst3Processor();
        setLayout (*p, c.main, c.side);
        p->prepareToPlay (c.rate, c.block);
        const auto mainChannels = c.main.size(), sideChannels = c.side.size();

        // A 997 Hz sine at -20 dBFS, the same on both channels: -20 LUFS (a full-scale one
        // reads 0), correlation +1, no mono loss.
        const auto amplitude = 0.1;
        const auto w = 2.0 * 3.14159265358979323846 * 997.0 / c.rate;
        play (*p, c.rate, c.block, 6.0, mainChannels, sideChannels,
              [&] (int, std::int64_t i) { return (float) (amplitude * std::sin (w * (double) i)); });

        auto m = measuredFor (*p, 6.0);
        ASSERT_NE (m, nullptr);
        EXPECT_TRUE (p->reference.sideChainInUse());
        EXPECT_EQ (m->origin, vt::ReferenceMeasurement::Origin::sideChain);
        EXPECT_EQ (m->name, vt::sideChainName);
        EXPECT_NEAR (valueOf (m->report.integrated), -20.0, 0.1);
        EXPECT_NEAR (valueOf (m->report.maxShortTerm), -20.0, 0.1);
        EXPECT_NEAR (valueOf (m->report.loudnessRange), 0.0, 0.1);
        EXPECT_NEAR (valueOf (m->report.truePeak), -20.0, 0.1);
        EXPECT_NEAR (valueOf (m->report.peakToLoudness), 0.0, 0.2);
        ASSERT_TRUE (m->stereo.correlation && m->stereo.monoLossLu);
        EXPECT_NEAR (*m->stereo.correlation, 1.0, 1e-3);
        EXPECT_NEAR (*m->stereo.monoLossLu, 0.0, 0.01);
        EXPECT_TRUE (m->stereo.bands[17].valid);   // 1 kHz
        EXPECT_NEAR (m->stereo.bands[17].correlation, 1.0, 1e-3);

        // The long-term spectrum peaks at the sine.
        const auto* order = m->report.spectrum.forOrder (13);
        ASSERT_NE (order, nullptr);
        const auto& mean = order->mean[vt::files::LongTermSpectrum::stereoMean];
        const auto peak = std::max_element (mean.begin(), mean.end()) - mean.begin();
        EXPECT_NEAR ((double) peak * c.rate / 8192.0, 997.0, c.rate / 8192.0);

        if (sideChannels < 2)
            continue;

        // After a Reset, the reference is what follows: the channels in opposite phase, 6 dB
        // louder, fold to nothing in mono.
        p->requestReset();
        play (*p, c.rate, c.block, 4.0, mainChannels, sideChannels,
              [&] (int channel, std::int64_t i) { return (float) ((channel == 0 ? 2 : -2) * amplitude * std::sin (w * (double) i)); });
        ASSERT_TRUE (eventually ([&] { m = p->reference.measurement();
                                       return m != nullptr && m->report.seconds >= 3.99 && m->report.seconds < 4.5; }));
        EXPECT_NEAR (valueOf (m->report.integrated), -14.0, 0.1);
        EXPECT_NEAR (*m->stereo.correlation, -1.0, 1e-3);
        EXPECT_FLOAT_EQ (*m->stereo.monoLossLu, vt::ReferenceStereo::minMonoLoss);

        // Disabled, the side-chain no longer stands in: there is no file reference.
        p->releaseResources();
        setLayout (*p, c.main, Set::disabled());
        p->prepareToPlay (c.rate, c.block);
        play (*p, c.rate, c.block, 0.1, mainChannels, 0, [] (int, std::int64_t) { return 0.0f; });
        EXPECT_FALSE (p->reference.sideChainInUse());
        EXPECT_EQ (p->reference.measurement(), nullptr);
    }
}

TEST (ReferenceSideChain, CopyingTheSideChainNeverAllocates)
{
    for (const auto& side : { Set::stereo(), Set::mono() })
    {
        SCOPED_TRACE (side.getDescription());
        const auto p = vst3Processor();
        setLayout (*p, Set::stereo(), side);
        p->prepareToPlay (48000.0, 4096);

        auto block = vt::test::noise (2 + side.size(), 4096, 5);
        juce::AudioBuffer<float> odd (2 + side.size(), 37);
        juce::AudioBuffer<float> empty (2 + side.size(), 0);
        juce::AudioBuffer<float> shortOfChannels (2, 64);   // a host that hands over fewer channels
        odd.clear();
        shortOfChannels.clear();
        juce::MidiBuffer midi;

        const vt::test::ScopedAllocationCount allocations;

        // The side-chain's FIFO empty, filling and full (its thread drains it meanwhile).
        for (int i = 0; i < 100; ++i)
        {
            p->processBlock (block, midi);
            p->processBlock (odd, midi);
            p->processBlock (empty, midi);
            p->processBlock (shortOfChannels, midi);
        }

        EXPECT_EQ (allocations.count(), 0u);
    }
}

TEST (ReferenceStereo, CorrelationWidthAndMonoLossOfALongTermSpectrumFollowTheirClosedForms)
{
    // A 1 kHz sine on the left and g times it on the right: correlation sign (g), width
    // 20 log10 |(1 - g) / (1 + g)| dB (side over mid), mono loss 10 log10 ((1 + g)^2 / (2 (1 + g^2)))
    // (the K-weighting is the same for both at one frequency). Independent noise on the two
    // channels: no correlation, side and mid alike (0 dB), 3 dB lost in mono.
    struct Case { const char* name; double gain; bool noise; };
    const Case cases[] = {
        { "right at half", 0.5, false },
        { "right inverted at half", -0.5, false },
        { "right a tenth", 0.1, false },
        { "independent noise", 0.0, true },
    };

    for (const auto rate : { 44100.0, 96000.0 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + " at " + std::to_string ((int) rate));
            const auto n = (int) (4 * rate);
            auto left = c.noise ? vt::test::uniformNoise (0.5, n, 1) : vt::test::sine (1000.0, 0.5, rate, n);
            auto right = c.noise ? vt::test::uniformNoise (0.5, n, 2) : left;
            if (! c.noise)
                for (auto& x : right)
                    x = (float) (x * c.gain);

            vt::files::SpectrumMeter meter (rate);
            meter.process (left.data(), right.data(), n);
            const auto stereo = vt::stereoOf (meter.result());

            ASSERT_TRUE (stereo.correlation && stereo.monoLossLu);
            const auto& band = stereo.bands[17];  // 1 kHz
            ASSERT_TRUE (band.valid);

            if (c.noise)
            {
                EXPECT_NEAR (*stereo.correlation, 0.0, 0.02);
                EXPECT_NEAR (band.correlation, 0.0, 0.1);
                EXPECT_NEAR (band.widthDb, 0.0, 0.5);
                EXPECT_NEAR (*stereo.monoLossLu, -3.01, 0.1);
                continue;
            }

            const auto g = c.gain;
            EXPECT_NEAR (*stereo.correlation, g > 0 ? 1.0 : -1.0, 1e-3);
            EXPECT_NEAR (band.correlation, g > 0 ? 1.0 : -1.0, 1e-3);
            EXPECT_NEAR (band.widthDb, 20.0 * std::log10 (std::abs ((1 - g) / (1 + g))), 0.05);
            EXPECT_NEAR (*stereo.monoLossLu, 10.0 * std::log10 ((1 + g) * (1 + g) / (2 * (1 + g * g))), 0.05);
        }
    }

    // Silence has no image at all.
    vt::files::SpectrumMeter silent (48000.0);
    std::vector<float> zeros (48000, 0.0f);
    silent.process (zeros.data(), zeros.data(), (int) zeros.size());
    const auto none = vt::stereoOf (silent.result());
    EXPECT_FALSE (none.correlation);
    EXPECT_FALSE (none.monoLossLu);
    EXPECT_FALSE (none.bands[17].valid);
}

std::string referenceWav (const std::string& name, double seconds, int rate = 48000)
{
    const auto path = (vt::test::scratchFolder() / name).string();
    const auto n = (int) (seconds * rate);
    vt::test::writeWav (path, { vt::test::sine (997.0, 0.1, rate, n), vt::test::sine (997.0, 0.1, rate, n) }, rate);
    return path;
}

TEST (ReferenceFile, IsMeasuredInTheBackgroundAndSaysWhyAFileCannotBe)
{
    const auto p = vst3Processor();
    const auto path = referenceWav ("reference-sine.wav", 5.0, 44100);

    p->reference.load (path);
    EXPECT_EQ (p->reference.filePath(), path);
    ASSERT_TRUE (eventually ([&] { return ! p->reference.loading(); }));

    const auto m = p->reference.measurement();
    ASSERT_NE (m, nullptr) << p->reference.message();
    EXPECT_EQ (m->origin, vt::ReferenceMeasurement::Origin::file);
    EXPECT_EQ (m->name, path);
    EXPECT_NEAR (valueOf (m->report.integrated), -20.0, 0.1);
    EXPECT_NEAR (*m->stereo.correlation, 1.0, 1e-3);
    EXPECT_EQ (p->reference.message(), "");

    // A file no decoder reads, and a device that is not a file at all.
    const auto text = (vt::test::scratchFolder() / "reference-notes.wav").string();
    std::ofstream (text) << "words, not audio";

    for (const auto& [file, cause] : { std::pair<std::string, std::string> { text, "not a file the plug-in reads" },
                                       { "/dev/zero", "not a regular file" } })
    {
        p->reference.load (file);
        ASSERT_TRUE (eventually ([&] { return ! p->reference.loading(); }));
        EXPECT_EQ (p->reference.measurement(), nullptr);
        const auto message = p->reference.message();
        EXPECT_NE (message.find ("The reference " + file + " could not be read: " + cause), std::string::npos) << message;
    }

    // Cancel and Clear leave no reference and no message.
    p->reference.load (referenceWav ("reference-long.wav", 120.0));
    p->reference.cancel();
    EXPECT_FALSE (p->reference.loading());
    EXPECT_EQ (p->reference.filePath(), "");
    p->reference.load (path);
    p->reference.clear();
    EXPECT_EQ (p->reference.measurement(), nullptr);
    EXPECT_EQ (p->reference.message(), "");
}

juce::MemoryBlock stateOf (Processor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void restore (Processor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

void restoreXml (Processor& p, const juce::String& xml)
{
    juce::MemoryBlock block;
    if (auto parsed = juce::parseXML (xml))
        juce::AudioProcessor::copyXmlToBinary (*parsed, block);
    restore (p, block);
}

TEST (ReferenceState, AFileReferenceRoundTripsAndAMissingOneSaysSo)
{
    const auto path = referenceWav ("reference-saved.wav", 4.0);
    const auto first = vst3Processor();
    first->reference.load (path);
    const auto saved = stateOf (*first);

    const auto second = vst3Processor();
    restore (*second, saved);
    EXPECT_EQ (second->reference.filePath(), path);
    ASSERT_TRUE (eventually ([&] { return second->reference.measurement() != nullptr; })) << second->reference.message();
    EXPECT_NEAR (valueOf (second->reference.measurement()->report.integrated), -20.0, 0.1);

    // The file gone: the window is told, no empty overlay is shown, and the path is kept for the
    // next save (the file may come back).
    std::filesystem::remove (path);
    const auto third = vst3Processor();
    restore (*third, saved);
    EXPECT_FALSE (third->reference.loading());
    EXPECT_EQ (third->reference.measurement(), nullptr);
    EXPECT_EQ (third->reference.message(), "The reference file " + path + " is missing: load it again or choose another.");
    const auto again = vst3Processor();
    restore (*again, stateOf (*third));
    EXPECT_EQ (again->reference.filePath(), path);
}

TEST (ReferenceState, OlderSideChainAndHostileStatesLoadSafely)
{
    // A state saved before there were references has no reference, and leaves none.
    const auto p = vst3Processor();
    p->reference.load (referenceWav ("reference-before.wav", 1.0));
    restoreXml (*p, "<Vantrel><PARAM id=\"vtMode\" value=\"1\"/></Vantrel>");
    EXPECT_EQ (p->reference.measurement(), nullptr);
    EXPECT_EQ (p->reference.message(), "");
    EXPECT_EQ (p->reference.filePath(), "");
    EXPECT_EQ (stateOf (*p).toString().contains ("REFERENCE"), false);

    // The side-chain chosen: kept, and the window says where the audio should come from.
    restoreXml (*p, "<Vantrel><REFERENCE source=\"side-chain\"/></Vantrel>");
    EXPECT_NE (p->reference.message().find ("\"Reference\" input"), std::string::npos) << p->reference.message();
    EXPECT_TRUE (juce::AudioProcessor::getXmlFromBinary (stateOf (*p).getData(), (int) stateOf (*p).getSize())
                     ->getChildByName ("REFERENCE")->getStringAttribute ("source") == "side-chain");

    // Nonsense: no file is opened, nothing crashes, the message names what was saved.
    for (const auto* xml : { "<Vantrel><REFERENCE source=\"file\" path=\"relative/mix.wav\"/></Vantrel>",
                             "<Vantrel><REFERENCE source=\"file\"/></Vantrel>",
                             "<Vantrel><REFERENCE source=\"tape\" path=\"/tmp\"/></Vantrel>",
                             "<Vantrel><REFERENCE source=\"file\" path=\"/\"/></Vantrel>" })
    {
        SCOPED_TRACE (xml);
        restoreXml (*p, xml);
        EXPECT_FALSE (p->reference.loading());
        EXPECT_EQ (p->reference.measurement(), nullptr);
    }
}

} // namespace
