#include "core/Processor.h"
#include "support/NumericLocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace
{

using vt::Processor;
using Set = juce::AudioChannelSet;

/** Binary-wrapped XML, as a host would hand it back. */
juce::MemoryBlock wrap (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    if (auto xml = juce::parseXML (xmlText))
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

/** Restores p from a state of the given XML, binary-wrapped as a host would hand it back. */
void restore (Processor& p, const juce::String& xmlText)
{
    const auto block = wrap (xmlText);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

TEST (Processor, AnswersTheHostsFixedQuestions)
{
    Processor p;
    p.setCurrentProgram (3);
    p.changeProgramName (0, "Renamed");

    struct Case { const char* question; juce::var actual; juce::var expected; };
    const Case cases[] = {
        { "name",              p.getName(),                  "Vantrel" },
        { "tail",              p.getTailLengthSeconds(),     0.0 },
        { "accepts MIDI",      p.acceptsMidi(),              false },
        { "produces MIDI",     p.producesMidi(),             false },
        { "MIDI effect",       p.isMidiEffect(),             false },
        { "has editor",        p.hasEditor(),                true },
        { "programs",          p.getNumPrograms(),           1 },
        { "current program",   p.getCurrentProgram(),        0 },
        { "program 0 name",    p.getProgramName (0),         "Default" },
        { "program 5 name",    p.getProgramName (5),         "Default" },
        { "double precision",  p.supportsDoublePrecisionProcessing(), false },
        { "MPE",               p.supportsMPE(),              false },
        { "own bypass",        p.getBypassParameter() != nullptr, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected) << c.question;
}

TEST (Processor, AcceptsOnlyMatchingMonoOrStereoBuses)
{
    Processor p;

    struct Case { Set in, out; bool accepted; };
    const Case cases[] = {
        { Set::mono(),             Set::mono(),             true },
        { Set::stereo(),           Set::stereo(),           true },
        { Set::stereo(),           Set::mono(),             false },
        { Set::mono(),             Set::stereo(),           false },
        { Set::disabled(),         Set::stereo(),           false },
        { Set::stereo(),           Set::disabled(),         false },
        { Set::disabled(),         Set::disabled(),         false },
        { Set::create5point1(),    Set::create5point1(),    false },
        { Set::createLCR(),        Set::createLCR(),        false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
}

TEST (Processor, ListsSevenUnautomatableParametersInOrder)
{
    Processor p;

    struct Expected { const char* id; const char* name; juce::StringArray choices; const char* defaultText; };
    const Expected expected[] = {
        { "vtMode",       "Mode",       { "Stereo", "Mid / Side", "Left / Right" },            "Stereo" },
        { "vtResolution", "Resolution", { "2048", "4096", "8192", "16384", "32768" },          "8192" },
        { "vtSmoothing",  "Smoothing",  { "Off", "1/12 octave", "1/6 octave", "1/3 octave" },   "1/6 octave" },
        { "vtSlope",      "Slope",      { "0 dB/oct", "3 dB/oct", "4.5 dB/oct", "6 dB/oct" },   "4.5 dB/oct" },
        { "vtSpeed",      "Speed",      { "Fast", "Medium", "Slow", "Very slow" },              "Medium" },
        { "vtRange",      "Range",      { "60 dB", "90 dB", "120 dB" },                         "90 dB" },
        { "vtPeakHold",   "Peak hold",  { "Off", "On" },                                        "On" },
    };

    const auto& parameters = p.getParameters();
    ASSERT_EQ (parameters.size(), 7);

    for (int i = 0; i < 7; ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.id);
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->paramID, e.id);
        EXPECT_EQ (parameter->getName (100), e.name);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_FALSE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
        EXPECT_EQ (parameter->getCurrentValueAsText(), e.defaultText);
        EXPECT_EQ (parameter->getAllValueStrings(), e.choices);
    }

    EXPECT_EQ (Processor::modeNames, expected[0].choices);
    EXPECT_EQ (Processor::resolutionNames, expected[1].choices);
    EXPECT_EQ (Processor::smoothingNames, expected[2].choices);
    EXPECT_EQ (Processor::slopeNames, expected[3].choices);
    EXPECT_EQ (Processor::speedNames, expected[4].choices);
    EXPECT_EQ (Processor::rangeNames, expected[5].choices);
}

//==============================================================================
void setPlain (Processor& p, const char* id, float plainValue)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

float plain (const Processor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

const auto& ids = vt::ids::all;

/** Runs the check in the C locale and again under a comma-decimal LC_NUMERIC, as a host that
    takes its locale from a German or French desktop runs. A machine without such a locale
    fails the test rather than passing it untried. */
void inEachNumericLocale (const std::function<void()>& check)
{
    {
        SCOPED_TRACE ("C locale");
        check();
    }

    const vt::test::ScopedCommaDecimalLocale comma;
    ASSERT_FALSE (comma.name().empty()) << "no comma-decimal locale installed: run scripts/install-deps --test";
    SCOPED_TRACE ("LC_NUMERIC " + comma.name());
    check();
}

TEST (Processor, SavedStateRestoresEveryValueInAFreshInstance)
{
    inEachNumericLocale ([]
    {
        Processor source;
        const float values[] = { 2, 4, 0, 3, 3, 0, 0 };

        for (int i = 0; i < 7; ++i)
            setPlain (source, ids[i], values[i]);

        juce::MemoryBlock state;
        source.getStateInformation (state);

        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "Vantrel");
        EXPECT_EQ (xml->getNumChildElements(), 11);  // seven parameters, the Loudness, Stereo and Spectrogram views' and the meter panel's settings

        Processor restored;
        restored.setStateInformation (state.getData(), (int) state.getSize());

        for (int i = 0; i < 7; ++i)
            EXPECT_EQ (plain (restored, ids[i]), values[i]) << ids[i];
    });
}

TEST (Processor, LoudnessSettingsTravelBesideTheSevenParametersAndBadValuesAreIgnored)
{
    inEachNumericLocale ([]
    {
        Processor source;
        auto& set = source.loudnessSettings;
        set.view = vt::views::spectrogram;
        set.target = 3;
        set.scale = 2;
        set.historyLength = 4;
        set.resetOnTransportStart = true;

        juce::MemoryBlock state;
        source.getStateInformation (state);

        Processor restored;
        restored.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (restored.getParameters().size(), 7);

        const auto& got = restored.loudnessSettings;
        EXPECT_EQ (got.view.load(), vt::views::spectrogram);
        EXPECT_EQ (got.target.load(), 3);
        EXPECT_EQ (got.scale.load(), 2);
        EXPECT_EQ (got.historyLength.load(), 4);
        EXPECT_TRUE (got.resetOnTransportStart.load());
    });

    // A state saved before these settings existed loads the defaults; bad values keep them.
    // The view index: 0 and 1 as states saved before there were more views, 3 the spectrogram,
    // anything unknown the default.
    const struct { const char* loudness; int view; int target, scale, history; bool resetOnPlay; } cases[] {
        { "", vt::views::spectrum, 0, 0, 2, false },
        { "<LOUDNESS view=\"1\" target=\"4\" scale=\"3\" history=\"0\" resetOnPlay=\"1\"/>", vt::views::loudness, 4, 3, 0, true },
        { "<LOUDNESS view=\"3\"/>", vt::views::spectrogram, 0, 0, 2, false },
        { "<LOUDNESS view=\"4\" target=\"5\" scale=\"-1\" history=\"1.5\" resetOnPlay=\"yes\"/>", vt::views::spectrum, 0, 0, 2, false },
        { "<LOUDNESS view=\"nan\" target=\"1e1\" scale=\" \" history=\"99999999999\" resetOnPlay=\"\"/>", vt::views::spectrum, 0, 0, 2, false },
        { "<LOUDNESS view=\"0\" target=\"2\"/>", vt::views::spectrum, 2, 0, 2, false },
    };

    for (const auto& c : cases)
    {
        const auto xml = juce::String ("<Vantrel><PARAM id=\"vtMode\" value=\"1\"/>") + c.loudness + "</Vantrel>";
        const auto text = xml.toStdString();
        Processor p;
        restore (p, xml);
        const auto& got = p.loudnessSettings;
        EXPECT_EQ (got.view.load(), c.view) << text;
        EXPECT_EQ (got.target.load(), c.target) << text;
        EXPECT_EQ (got.scale.load(), c.scale) << text;
        EXPECT_EQ (got.historyLength.load(), c.history) << text;
        EXPECT_EQ (got.resetOnTransportStart.load(), c.resetOnPlay) << text;
        EXPECT_EQ (plain (p, ids[0]), 1.0f) << text;
    }
}

TEST (Processor, StereoSettingsTravelBesideTheLoudnessSettingsAndOldStatesKeepTheirView)
{
    inEachNumericLocale ([]
    {
        Processor source;
        auto& set = source.stereoSettings;
        source.loudnessSettings.view = vt::views::stereo;
        set.scopeMode = 1;
        set.autoGain = false;
        set.stripLength = 2;

        juce::MemoryBlock state;
        source.getStateInformation (state);

        Processor restored;
        restored.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (restored.getParameters().size(), 7);

        const auto& got = restored.stereoSettings;
        EXPECT_EQ (restored.loudnessSettings.view.load(), vt::views::stereo);
        EXPECT_EQ (got.scopeMode.load(), 1);
        EXPECT_FALSE (got.autoGain.load());
        EXPECT_EQ (got.stripLength.load(), 2);
    });

    // States saved before the Stereo view existed keep the view they were saved with; bad
    // values keep the defaults.
    const struct { const char* children; int view; int scope; bool autoGain; int strip; } cases[] {
        { "", vt::views::spectrum, 0, true, 1 },
        { "<LOUDNESS view=\"1\"/>", vt::views::loudness, 0, true, 1 },
        { "<LOUDNESS view=\"0\"/><STEREO view=\"1\" scope=\"1\" autoGain=\"0\" strip=\"0\"/>", vt::views::stereo, 1, false, 0 },
        { "<LOUDNESS view=\"1\"/><STEREO view=\"1\"/>", vt::views::stereo, 0, true, 1 },
        { "<STEREO view=\"2\" scope=\"2\" autoGain=\"-1\" strip=\"3\"/>", vt::views::spectrum, 0, true, 1 },
        { "<STEREO view=\"nan\" scope=\"1e0\" autoGain=\" \" strip=\"99999999999\"/>", vt::views::spectrum, 0, true, 1 },
    };

    for (const auto& c : cases)
    {
        const auto xml = juce::String ("<Vantrel><PARAM id=\"vtMode\" value=\"1\"/>") + c.children + "</Vantrel>";
        const auto text = xml.toStdString();
        Processor p;
        restore (p, xml);
        EXPECT_EQ (p.loudnessSettings.view.load(), c.view) << text;
        EXPECT_EQ (p.stereoSettings.scopeMode.load(), c.scope) << text;
        EXPECT_EQ (p.stereoSettings.autoGain.load(), c.autoGain) << text;
        EXPECT_EQ (p.stereoSettings.stripLength.load(), c.strip) << text;
    }
}

TEST (Processor, SpectrogramSettingsTravelBesideTheParametersAndBadValuesAreIgnored)
{
    Processor source;
    source.spectrogramSettings.history = 3;
    source.spectrogramSettings.curve = 1;
    source.spectrogramSettings.colours = 1;
    source.spectrogramSettings.topDb = -10;
    source.spectrogramSettings.spanDb = 40;

    juce::MemoryBlock state;
    source.getStateInformation (state);
    Processor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored.spectrogramSettings.history.load(), 3);
    EXPECT_EQ (restored.spectrogramSettings.curve.load(), 1);
    EXPECT_EQ (restored.spectrogramSettings.colours.load(), 1);
    EXPECT_EQ (restored.spectrogramSettings.seconds(), 60);
    EXPECT_EQ (restored.spectrogramSettings.top(), -10.0f);
    EXPECT_EQ (restored.spectrogramSettings.floor(), -50.0f);

    // Older states have no such child, or no top and span in it: the defaults (15 s, first
    // curve, magma, -90 ... -20 dB) stay. A map saved by its value keeps it: 0 is the teal
    // palette and 1 grey, as they were before magma came first in the box.
    using vt::SpectrogramColours;
    constexpr int palette = (int) SpectrogramColours::palette, grey = (int) SpectrogramColours::grey,
                  magma = (int) SpectrogramColours::magma;
    const struct { const char* child; int history, curve, colours, top, span; } cases[] {
        { "", 1, 0, magma, -20, 70 },
        { "<SPECTROGRAM history=\"0\" curve=\"1\" colours=\"1\"/>", 0, 1, grey, -20, 70 },
        { "<SPECTROGRAM history=\"2\" curve=\"0\" colours=\"0\"/>", 2, 0, palette, -20, 70 },
        { "<SPECTROGRAM colours=\"2\" topDb=\"0\" spanDb=\"120\"/>", 1, 0, magma, 0, 120 },
        { "<SPECTROGRAM topDb=\"-40\" spanDb=\"30\"/>", 1, 0, magma, -40, 30 },
        { "<SPECTROGRAM history=\"4\" curve=\"2\" colours=\"-1\" topDb=\"-25\" spanDb=\"75\"/>", 1, 0, magma, -20, 70 },
        { "<SPECTROGRAM history=\"1e1\" curve=\"nan\" colours=\"3\" topDb=\"-20.5\" spanDb=\"-70\"/>", 1, 0, magma, -20, 70 },
        { "<SPECTROGRAM colours=\" \" topDb=\"-\" spanDb=\"70 dB\"/>", 1, 0, magma, -20, 70 },
        { "<SPECTROGRAM topDb=\"--20\" spanDb=\"\"/>", 1, 0, magma, -20, 70 },
    };

    for (const auto& c : cases)
    {
        const auto xml = juce::String ("<Vantrel>") + c.child + "</Vantrel>";
        Processor p;
        restore (p, xml);
        EXPECT_EQ (p.spectrogramSettings.history.load(), c.history) << xml;
        EXPECT_EQ (p.spectrogramSettings.curve.load(), c.curve) << xml;
        EXPECT_EQ (p.spectrogramSettings.colours.load(), c.colours) << xml;
        EXPECT_EQ (p.spectrogramSettings.topDb.load(), c.top) << xml;
        EXPECT_EQ (p.spectrogramSettings.spanDb.load(), c.span) << xml;
    }
}

TEST (Processor, MeterChoiceTravelsBesideTheParametersAndBadValuesGiveTheDigitalPeak)
{
    // Every choice and both alignments survive a save and a restore.
    for (int choice = 0; choice < vt::meterChoiceCount; ++choice)
        for (int alignment = 0; alignment < 2; ++alignment)
        {
            Processor source;
            source.meterSettings.meter = choice;
            source.meterSettings.alignment = alignment;
            juce::MemoryBlock state;
            source.getStateInformation (state);

            Processor restored;
            restored.meterSettings.meter = 3;   // a restore replaces what was chosen before
            restored.setStateInformation (state.getData(), (int) state.getSize());
            EXPECT_EQ (restored.meterSettings.meter.load(), choice);
            EXPECT_EQ (restored.meterSettings.alignmentDbfs(), alignment == 0 ? -18.0 : -20.0);
        }

    // Saved by name, so that the meaning of a saved meter never moves; anything else, or no
    // child at all (a state from before the choice), is the digital peak at -18 dBFS.
    const struct { const char* child; int meter; double alignment; } cases[] {
        { "", 0, -18.0 },
        { "<METER meter=\"ppm-iia\" alignmentDbfs=\"-20\"/>", 1 + (int) vt::BroadcastMeterType::ppmBbc, -20.0 },
        { "<METER meter=\"k12\"/>", 1 + (int) vt::BroadcastMeterType::k12, -18.0 },
        { "<METER meter=\"vu\" alignmentDbfs=\"-20.0\"/>", 1 + (int) vt::BroadcastMeterType::vu, -18.0 },
        { "<METER meter=\"digital-peak\" alignmentDbfs=\"-20\"/>", 0, -20.0 },
        { "<METER meter=\"3\" alignmentDbfs=\"-19\"/>", 0, -18.0 },
        { "<METER meter=\"PPM-IIA\" alignmentDbfs=\"nan\"/>", 0, -18.0 },
        { "<METER meter=\"\" alignmentDbfs=\"1e400\"/>", 0, -18.0 },
    };

    for (const auto& c : cases)
    {
        const auto xml = juce::String ("<Vantrel>") + c.child + "</Vantrel>";
        Processor p;
        p.meterSettings.meter = 5;
        p.meterSettings.alignment = 1;
        restore (p, xml);
        EXPECT_EQ (p.meterSettings.meter.load(), c.meter) << xml;
        EXPECT_EQ (p.meterSettings.alignmentDbfs(), c.alignment) << xml;
    }

    // Out-of-range values written by a bad caller still read as choices.
    vt::MeterSettings s;
    s.meter = 99;
    s.alignment = -4;
    EXPECT_EQ (s.broadcastType(), vt::BroadcastMeterType::k12);
    EXPECT_EQ (s.alignmentDbfs(), -18.0);
    s.meter = -1;
    EXPECT_FALSE (s.broadcastType());
}

/** Text in the binary wrapper exactly as given, unparsed, as a damaged project could hold it. */
juce::MemoryBlock wrapText (const juce::String& text)
{
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);   // the binary wrapper's magic number
        out.writeInt (static_cast<int> (text.getNumBytesAsUTF8() + 1));
        out << text;
        out.writeByte (0);
    }
    return block;
}

juce::String vantrel (const juce::String& params)
{
    return "<Vantrel>" + params + "</Vantrel>";
}

juce::String param (const char* id, const juce::String& value)
{
    return juce::String ("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
}

TEST (Processor, HostileSavedStateNeverCrashesOrLeavesIllegalValues)
{
    // Starting values differ from the defaults, so "ignored" is told apart from "reset".
    const float start[] = { 1, 3, 1, 1, 2, 2, 0 };

    juce::MemoryBlock valid;
    {
        Processor p;
        p.getStateInformation (valid);
    }

    juce::MemoryBlock randomBytes (4096);
    juce::Random random (42);
    random.fillBitsRandomly (randomBytes.getData(), randomBytes.getSize());

    auto truncated = valid;
    truncated.setSize (valid.getSize() / 2);

    auto overlong = valid;   // declared length far beyond the data
    static_cast<juce::uint32*> (overlong.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x7fffffff);

    // Bytes that are not UTF-8 at the end of the text: JUCE's XML parser would step past the
    // end of the data on them (AddressSanitizer reports it), so the state is refused.
    auto notUtf8 = wrap (vantrel (param (vt::ids::mode, "2") + "<PAD text=\"" + juce::String::repeatedString ("x", 64) + "\"/>"));
    std::memset (static_cast<char*> (notUtf8.getData()) + notUtf8.getSize() - 60, 0xff, 50);

    // Damaged, deeply nested text: JUCE's parser takes minutes over it, so it is refused.
    const auto deep = wrapText ("<Vantrel>" + juce::String::repeatedString ("<a>", 12) + "<"
                                + juce::String::repeatedString ("<a>", 1000) + param (vt::ids::mode, "2"));

    // Deep nesting behind a damaged attribute whose quote never closes: JUCE's parser reads on
    // past the attribute into the levels, and an unknown entity after it clears the parser's
    // error, so the text is parsed, a hundred thousand levels deep, until the stack runs out.
    // It must be refused all the same.
    const auto hiddenDeep = wrapText ("<Vantrel><PARAM id=\"a=\"vtMode\" value=\"2\"/>"
                                      + juce::String::repeatedString ("<a>", 100000) + "&unknown;"
                                      + juce::String::repeatedString ("</a>", 100000) + "</Vantrel>");

    // Entities defined in a document type declaration: the parser would expand them without a
    // limit (nested definitions grow into gigabytes), so such text is refused, even where the
    // entity stands for a usable value.
    const auto entities = wrapText ("<?xml version=\"1.0\"?><!DOCTYPE v [<!ENTITY two \"2\">]>"
                                    + vantrel (param (vt::ids::mode, "&two;")));

    // A processing instruction followed by text inside an element: JUCE's parser would loop
    // on it for ever, so it is refused.
    const auto instruction = wrapText ("<?xml version=\"1.0\"?>" + vantrel (param (vt::ids::mode, "2") + "<?p?>x"));

    // A hexadecimal character reference cut off by the end of the text: JUCE's parser would
    // step past the end of the buffer (AddressSanitizer reports it), so it is refused; so is
    // one that is complete, which a saved state never holds.
    const auto cutReference = wrapText ("<Vantrel>" + param (vt::ids::mode, "2") + "&#xbbb");
    const auto hexReference = wrapText (vantrel (param (vt::ids::mode, "&#x32;")));

    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
        float expected[7];   // plain values after the restore
    };

    const Case cases[] = {
        { "random bytes",          randomBytes,                                        { 1, 3, 1, 1, 2, 2, 0 } },
        { "empty data",            {},                                                 { 1, 3, 1, 1, 2, 2, 0 } },
        { "truncated wrapper",     truncated,                                          { 1, 3, 1, 1, 2, 2, 0 } },
        { "text not UTF-8",        notUtf8,                                            { 1, 3, 1, 1, 2, 2, 0 } },
        { "nested 1000 deep",      deep,                                               { 1, 3, 1, 1, 2, 2, 0 } },
        { "nesting behind a quote", hiddenDeep,                                        { 1, 3, 1, 1, 2, 2, 0 } },
        { "entity declarations",   entities,                                           { 1, 3, 1, 1, 2, 2, 0 } },
        { "instruction in element", instruction,                                       { 1, 3, 1, 1, 2, 2, 0 } },
        { "hex reference cut off", cutReference,                                       { 1, 3, 1, 1, 2, 2, 0 } },
        { "hex reference",         hexReference,                                       { 1, 3, 1, 1, 2, 2, 0 } },
        // The read stops at the end of the data, and the complete document there is used.
        { "declared length > data", overlong,                                          { 0, 2, 2, 2, 1, 1, 1 } },
        { "another root",          wrap ("<Other>" + param (vt::ids::mode, "2") + "</Other>"), { 1, 3, 1, 1, 2, 2, 0 } },
        { "empty Vantrel root",    wrap (vantrel ({})),                                { 1, 3, 1, 1, 2, 2, 0 } },
        { "one usable entry",      wrap (vantrel (param (vt::ids::range, "0"))),            { 1, 3, 1, 1, 2, 0, 0 } },
        { "duplicates: first usable wins",
                                   wrap (vantrel (param (vt::ids::mode, "x") + param (vt::ids::mode, "2") + param (vt::ids::mode, "0"))),
                                                                                       { 2, 3, 1, 1, 2, 2, 0 } },
        { "unknown entries",       wrap (vantrel (param ("vtVolume", "3") + "<FOO id=\"vtMode\" value=\"2\"/>")),
                                                                                       { 1, 3, 1, 1, 2, 2, 0 } },
        { "non-numeric values",    wrap (vantrel (param (vt::ids::mode, "Stereo") + param (vt::ids::slope, "") + param (vt::ids::speed, "2x"))),
                                                                                       { 1, 3, 1, 1, 2, 2, 0 } },
        { "missing value",         wrap (vantrel ("<PARAM id=\"vtResolution\"/>")),   { 1, 3, 1, 1, 2, 2, 0 } },
        { "far out of range",      wrap (vantrel (param (vt::ids::mode, "1e30") + param (vt::ids::resolution, "-7") + param (vt::ids::peakHold, "99"))),
                                                                                       { 2, 0, 1, 1, 2, 2, 1 } },
        { "NaN and infinity",      wrap (vantrel (param (vt::ids::mode, "nan") + param (vt::ids::range, "inf") + param (vt::ids::speed, "-inf"))),
                                                                                       { 1, 3, 1, 1, 2, 2, 0 } },
        { "fractional index",      wrap (vantrel (param (vt::ids::smoothing, "2.6") + param (vt::ids::peakHold, "0.7"))),
                                                                                       { 1, 3, 3, 1, 2, 2, 1 } },
        { "sign and exponent",     wrap (vantrel (param ("vtMode", "+2") + param ("vtSlope", "3e0") + param ("vtRange", "-0.0"))),
                                                                                       { 2, 3, 1, 3, 2, 0, 0 } },
        // A state is written with '.' in every locale, so a comma is never a decimal point.
        { "comma, doubled sign, hex",
                                   wrap (vantrel (param ("vtMode", "2,0") + param ("vtSpeed", "+-1") + param ("vtSlope", "0x2"))),
                                                                                       { 1, 3, 1, 1, 2, 2, 0 } },
    };

    inEachNumericLocale ([&]
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            Processor p;

            for (int i = 0; i < 7; ++i)
                setPlain (p, ids[i], start[i]);

            p.setStateInformation (c.data.getData(), (int) c.data.getSize());

            for (int i = 0; i < 7; ++i)
            {
                const auto value = plain (p, ids[i]);
                EXPECT_EQ (value, c.expected[i]) << ids[i];

                const auto& range = p.apvts.getParameterRange (ids[i]);
                EXPECT_TRUE (std::isfinite (value) && value >= range.start && value <= range.end && value == std::round (value)) << ids[i];
            }

            // The state stays one entry per parameter and saves again cleanly.
            EXPECT_EQ (p.apvts.state.getNumChildren(), 7);
        }
    });
}

} // namespace
