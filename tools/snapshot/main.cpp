// vantrel_snapshot: renders the plug-in's editor into a PNG without a window or a display.
// It runs a processor over a test signal or an audio file, lets the editor's refresh cycle
// follow the audio tick by tick, and paints the editor into an image, so the picture is
// reproducible from its command line.

#include "Signals.h"

#include "core/Processor.h"
#include "editor/Editor.h"
#include "editor/Layout.h"
#include "files/Decoder.h"
#include "standalone/AppFileAnalyser.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <iostream>
#include <thread>
#include <optional>

namespace
{

constexpr double ticksPerSecond = 30.0;
const juce::StringArray viewNames { "Spectrum", "Loudness", "Stereo", "Spectrogram" };   // by view index, as the view box lists them

struct Options
{
    juce::File output;
    juce::String signal { "pink" };
    juce::File input;
    juce::File file;                             // analysed with the file engine and shown
    juce::File reference;                        // measured as the reference and compared with
    bool matchLoudness = true;
    std::optional<double> sampleRate;
    int blockSize = 512;
    int width = vt::EditorLayout::defaultWidth, height = vt::EditorLayout::defaultHeight;
    int ticks = 90;
    juce::StringArray settings;                  // "parameter=value", applied in order
    int view = vt::views::spectrum;              // the main view the window opens on
    std::optional<juce::Point<int>> mouse;       // editor coordinates
    float scale = 1.0f;                          // device pixels per logical pixel
    bool help = false;
};

/** A failure to report to the user; the message says what was wrong. */
struct Failure
{
    juce::String message;
};

void printHelp()
{
    std::cout <<
R"(Usage: vantrel_snapshot --out FILE.png [options]

Runs the Vantrel processor over audio, lets its editor refresh for a number of 30 Hz ticks
interleaved with the audio blocks, and writes a picture of the editor. Needs no display.

Options:
  --out FILE.png        where to write the picture (required)
  --signal NAME         built-in input: pink (pink noise), sweep (20 Hz - 20 kHz every 8 s),
                        sine (1 kHz), mix (correlated music-like stereo); default pink
  --input FILE          play an audio file (WAV, AIFF, FLAC, Ogg) in a loop instead
  --rate HZ             sample rate; default 48000, or the file's own rate
  --block N             samples per audio block, 1 .. 65536; default 512
  --size WxH            editor size, 760x440 .. 2000x1200; default 1000x580
  --ticks N             refresh ticks to run (1/30 s of audio each); default 90
  --set PARAM=VALUE     a parameter by ID or name and a value by its choice text,
                        e.g. --set "Mode=Mid / Side" --set vtResolution=32768
                        --set "Peak hold=off"; may be repeated
                        The Spectrogram view's own settings go the same way:
                        "Spectrogram history=5 s" (5, 15, 30 or 60 s),
                        "Spectrogram curve=Side" (Mid, Side, Left or Right),
                        "Spectrogram colours=Grey" (Magma, Teal or Grey; Palette is Teal),
                        "Spectrogram top=-20 dB" (0, -10, -20, -30 or -40 dB),
                        "Spectrogram span=70 dB" (30, 40, 50, 60, 70, 80, 90, 100 or 120 dB)
  --file FILE           analyse FILE (any format the app reads) with the app's file engine,
                        wait for it, and show it in the views as the app shows a dropped
                        file; --signal or --input still feeds the live input and the meters
  --reference FILE      measure FILE as the reference (decoded as the app decodes it), wait
                        for it, and compare the views with it
  --match on|off        "Match loudness" for the reference; default on
  --view NAME           the view the window opens on: Spectrum, Loudness, Stereo or
                        Spectrogram; default Spectrum. The Stereo and Loudness views' own
                        settings go through --set by their captions: --set Vectorscope=Polar
                        --set Auto-gain=Off --set "Strip=10 s" --set Target=Streaming
                        --set "History=1 min"; the meter panel's by the captions of its
                        right-click menu: --set Meter=VU --set Meter=K-14, and the
                        alignment level by its figure: --set Alignment=-20 (or -18)
  --mouse X,Y           mouse position in editor coordinates; over the spectrum, the
                        Stereo view or the spectrogram it shows the hover read-out
  --scale S             display scale, 1 .. 4 (e.g. 1.25, 1.5, 2), as a host's content
                        scale sets it; the picture is S times the size; default 1
  --help                show this text

Exit status: 0 on success, 1 on any error (the reason goes to standard error).
)";
}

int parseInt (const juce::String& text, const juce::String& what, int lo, int hi)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789-"))
        throw Failure { what + " must be a whole number, not \"" + text + "\"" };

    const auto value = trimmed.getLargeIntValue();

    if (value < lo || value > hi)
        throw Failure { what + " must lie between " + juce::String (lo) + " and " + juce::String (hi)
                        + ", not " + trimmed };

    return (int) value;
}

float parseScale (const juce::String& text)
{
    const auto trimmed = text.trim();

    // Plain decimals only: no exponent, sign or locale-dependent separator.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.") || trimmed.indexOfChar ('.') != trimmed.lastIndexOfChar ('.'))
        throw Failure { "--scale must be a number such as 1.5, not \"" + text + "\"" };

    const auto value = trimmed.getDoubleValue();

    if (! (value >= 1.0 && value <= 4.0))
        throw Failure { "--scale must lie between 1 and 4, not " + trimmed };

    return (float) value;
}

int parseView (const juce::String& text)
{
    const auto name = text.trim();

    const auto index = viewNames.indexOf (name, true);

    if (index < 0)
        throw Failure { "unknown view \"" + text + "\"; choose one of " + viewNames.joinIntoString (", ") };

    return index;
}

juce::Point<int> parsePair (const juce::String& text, const juce::String& separators, const juce::String& what)
{
    const auto parts = juce::StringArray::fromTokens (text, separators, {});

    if (parts.size() != 2)
        throw Failure { what + " must look like A" + separators.substring (0, 1) + "B, not \"" + text + "\"" };

    return { parseInt (parts[0], what, -100000, 100000), parseInt (parts[1], what, -100000, 100000) };
}

Options parseCommandLine (const juce::StringArray& args)
{
    Options options;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& flag = args[i];

        if (flag == "--help" || flag == "-h")
        {
            options.help = true;
            continue;
        }

        if (i + 1 >= args.size())
            throw Failure { flag.startsWith ("--") ? flag + " needs a value" : "unexpected argument \"" + flag + "\"" };

        const auto value = args[++i];

        if (flag == "--out")            options.output = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (flag == "--signal")    options.signal = value;
        else if (flag == "--input")     options.input = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (flag == "--file")      options.file = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (flag == "--reference") options.reference = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (flag == "--match")
        {
            if (value != "on" && value != "off")
                throw Failure { "--match takes on or off, not \"" + value + "\"" };
            options.matchLoudness = value == "on";
        }
        else if (flag == "--rate")      options.sampleRate = (double) parseInt (value, "--rate", 8000, 768000);
        else if (flag == "--block")     options.blockSize = parseInt (value, "--block", 1, 65536);
        else if (flag == "--ticks")     options.ticks = parseInt (value, "--ticks", 0, 100000);
        else if (flag == "--set")       options.settings.add (value);
        else if (flag == "--mouse")     options.mouse = parsePair (value, ",", "--mouse");
        else if (flag == "--view")      options.view = parseView (value);
        else if (flag == "--scale")     options.scale = parseScale (value);
        else if (flag == "--size")
        {
            const auto size = parsePair (value, "x", "--size");
            options.width = size.x;
            options.height = size.y;
        }
        else
            throw Failure { "unknown option \"" + flag + "\" (see --help)" };
    }

    if (options.help)
        return options;

    if (options.output == juce::File())
        throw Failure { "--out FILE.png is required (see --help)" };

    if (! vt::EditorLayout::isAllowedSize (options.width, options.height))
        throw Failure { "--size " + juce::String (options.width) + "x" + juce::String (options.height)
                        + " lies outside the editor's limits of "
                        + juce::String (vt::EditorLayout::minWidth) + "x" + juce::String (vt::EditorLayout::minHeight)
                        + " .. " + juce::String (vt::EditorLayout::maxWidth) + "x" + juce::String (vt::EditorLayout::maxHeight) };

    return options;
}

/** A setting of the Loudness or Stereo view by its control's caption, with the value as
    the control shows it; false when the name is no such setting. */
bool applyViewSetting (vt::Processor& processor, const juce::String& name, const juce::String& text)
{
    const auto value = text.trim();
    const auto pick = [&] (const juce::StringArray& choices, std::atomic<int>& setting)
    {
        const auto index = choices.indexOf (value, true);

        if (index < 0)
            throw Failure { "\"" + value + "\" is no choice of " + name + "; choices: " + choices.joinIntoString (", ") };

        setting = index;
    };

    juce::StringArray strips, targets, histories, meterChoices, alignments;
    for (const auto seconds : vt::stripSeconds)
        strips.add (juce::String (seconds) + " s");
    for (const auto& target : vt::loudnessTargets)
        targets.add (target.name);
    for (const auto minutes : vt::historyMinutes)
        histories.add (juce::String (minutes) + " min");
    for (int choice = 0; choice < vt::meterChoiceCount; ++choice)
        meterChoices.add (vt::meterChoiceName (choice));
    for (int i = 0; i < (int) vt::meterAlignmentsDbfs.size(); ++i)
        alignments.add (vt::alignmentChoiceName (i));

    auto& stereo = processor.stereoSettings;
    auto& loudness = processor.loudnessSettings;
    std::atomic<int> flag { 0 };

    if (name.equalsIgnoreCase ("Vectorscope"))      pick ({ "Lissajous", "Polar" }, stereo.scopeMode);
    else if (name.equalsIgnoreCase ("Strip"))       pick (strips, stereo.stripLength);
    else if (name.equalsIgnoreCase ("Target"))      pick (targets, loudness.target);
    else if (name.equalsIgnoreCase ("History"))     pick (histories, loudness.historyLength);
    else if (name.equalsIgnoreCase ("Meter"))       pick (meterChoices, processor.meterSettings.meter);
    else if (name.equalsIgnoreCase ("Alignment"))
    {
        // By the level alone ("-20") or by the whole caption.
        const auto byLevel = [&]
        {
            for (int i = 0; i < alignments.size(); ++i)
                if (alignments[i].upToFirstOccurrenceOf (" ", false, false) == value)
                    return i;
            return -1;
        }();

        if (byLevel >= 0)
            processor.meterSettings.alignment = byLevel;
        else
            pick (alignments, processor.meterSettings.alignment);
    }
    else if (name.equalsIgnoreCase ("Auto-gain"))
    {
        pick ({ "Off", "On" }, flag);
        stereo.autoGain = flag.load() == 1;
    }
    else
        return false;

    return true;
}

juce::RangedAudioParameter& findParameter (vt::Processor& processor, const juce::String& key)
{
    juce::StringArray known;

    for (auto* p : processor.getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            if (ranged->getParameterID().equalsIgnoreCase (key) || ranged->getName (100).equalsIgnoreCase (key))
                return *ranged;

            known.add (ranged->getParameterID() + " (" + ranged->getName (100) + ")");
        }
    }

    throw Failure { "unknown parameter \"" + key + "\"; known: " + known.joinIntoString (", ") };
}

float normalisedValueFor (juce::RangedAudioParameter& parameter, const juce::String& text)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
    {
        const auto index = choice->choices.indexOf (text.trim(), true);

        if (index < 0)
            throw Failure { "\"" + text + "\" is no choice of " + parameter.getName (100) + "; choices: "
                            + choice->choices.joinIntoString (", ") };

        return parameter.convertTo0to1 ((float) index);
    }

    if (dynamic_cast<juce::AudioParameterBool*> (&parameter) != nullptr)
    {
        const auto word = text.trim().toLowerCase();

        if (word == "on" || word == "true" || word == "1" || word == "yes")
            return 1.0f;

        if (word == "off" || word == "false" || word == "0" || word == "no")
            return 0.0f;

        throw Failure { "\"" + text + "\" is no value of " + parameter.getName (100) + "; use on or off" };
    }

    throw Failure { "cannot set " + parameter.getName (100) };
}

/** Sets one of the Spectrogram view's own settings when key names one; false otherwise. */
bool applySpectrogramSetting (vt::Processor& processor, const juce::String& key, const juce::String& text)
{
    auto& settings = processor.spectrogramSettings;
    const auto value = text.trim();
    const auto pick = [&] (const juce::StringArray& choices, const juce::String& name) -> int
    {
        for (int i = 0; i < choices.size(); ++i)
            if (value.equalsIgnoreCase (choices[i]) || value.equalsIgnoreCase (choices[i].upToFirstOccurrenceOf (" ", false, false)))
                return i;

        throw Failure { "\"" + text + "\" is no choice of " + name + "; choices: " + choices.joinIntoString (", ") };
    };

    if (key.equalsIgnoreCase ("Spectrogram history") || key.equalsIgnoreCase ("spectrogramHistory"))
    {
        juce::StringArray choices;

        for (const auto seconds : vt::spectrogramSeconds)
            choices.add (juce::String (seconds) + " s");

        settings.history = pick (choices, "Spectrogram history");
        return true;
    }

    if (key.equalsIgnoreCase ("Spectrogram curve") || key.equalsIgnoreCase ("spectrogramCurve"))
    {
        // The first curve is Mid or Left, the second Side or Right, as the mode makes them.
        settings.curve = pick ({ "Mid", "Side", "Left", "Right" }, "Spectrogram curve") % 2;
        return true;
    }

    if (key.equalsIgnoreCase ("Spectrogram colours") || key.equalsIgnoreCase ("spectrogramColours"))
    {
        // "Palette" is the teal map's name from before magma came.
        constexpr vt::SpectrogramColours maps[] { vt::SpectrogramColours::magma, vt::SpectrogramColours::palette,
                                                  vt::SpectrogramColours::grey, vt::SpectrogramColours::palette };
        settings.colours = (int) maps[pick ({ "Magma", "Teal", "Grey", "Palette" }, "Spectrogram colours")];
        return true;
    }

    const auto pickDb = [&] (const auto& levels, const juce::String& name)
    {
        juce::StringArray choices;

        for (const auto dB : levels)
            choices.add (juce::String (dB) + " dB");

        return levels[(size_t) pick (choices, name)];
    };

    if (key.equalsIgnoreCase ("Spectrogram top") || key.equalsIgnoreCase ("spectrogramTop"))
    {
        settings.topDb = pickDb (vt::spectrogramTopsDb, "Spectrogram top");
        return true;
    }

    if (key.equalsIgnoreCase ("Spectrogram span") || key.equalsIgnoreCase ("spectrogramSpan"))
    {
        settings.spanDb = pickDb (vt::spectrogramSpansDb, "Spectrogram span");
        return true;
    }

    return false;
}

void applySettings (vt::Processor& processor, const juce::StringArray& settings)
{
    for (const auto& setting : settings)
    {
        const auto split = setting.indexOfChar ('=');

        if (split <= 0)
            throw Failure { "--set needs PARAM=VALUE, not \"" + setting + "\"" };

        if (applyViewSetting (processor, setting.substring (0, split).trim(), setting.substring (split + 1))
            || applySpectrogramSetting (processor, setting.substring (0, split).trim(), setting.substring (split + 1)))
            continue;

        auto& parameter = findParameter (processor, setting.substring (0, split).trim());
        parameter.setValueNotifyingHost (normalisedValueFor (parameter, setting.substring (split + 1)));
    }
}

/** Reads at most maxSamples of the file, with its sample rate. */
std::pair<juce::AudioBuffer<float>, double> readAudioFile (const juce::File& file, juce::int64 maxSamples)
{
    if (! file.existsAsFile())
        throw Failure { "no such file: " + file.getFullPathName() };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        throw Failure { "cannot read audio from " + file.getFullPathName() };

    const auto length = (int) std::min (reader->lengthInSamples, std::max<juce::int64> (maxSamples, 1));

    if (length <= 0 || reader->numChannels == 0)
        throw Failure { "no audio in " + file.getFullPathName() };

    juce::AudioBuffer<float> audio ((int) std::min (2u, reader->numChannels), length);

    if (! reader->read (&audio, 0, length, 0, true, true))
        throw Failure { "cannot read audio from " + file.getFullPathName() };

    return { std::move (audio), reader->sampleRate };
}

std::pair<std::unique_ptr<vt::snapshot::Signal>, double> openInput (const Options& options)
{
    if (options.input != juce::File())
    {
        // Enough of the file for every tick at the slowest plausible rate; longer files are cut.
        const auto wanted = (juce::int64) ((options.ticks + 1) * 768000.0 / ticksPerSecond);
        auto [audio, fileRate] = readAudioFile (options.input, wanted);
        return { vt::snapshot::makeLoopingSignal (std::move (audio)), options.sampleRate.value_or (fileRate) };
    }

    const auto rate = options.sampleRate.value_or (48000.0);
    auto signal = vt::snapshot::makeSignal (options.signal, rate);

    if (signal == nullptr)
        throw Failure { "unknown signal \"" + options.signal + "\"; choose one of "
                        + vt::snapshot::signalNames().joinIntoString (", ") };

    return { std::move (signal), rate };
}

/** Feeds the processor the audio of each tick in blocks, then runs one refresh at 1/30 s. */
void runTicks (vt::Processor& processor, vt::Editor& editor, vt::snapshot::Signal& signal,
               double sampleRate, int blockSize, int ticks)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    juce::int64 processed = 0;

    for (int tick = 1; tick <= ticks; ++tick)
    {
        const auto due = (juce::int64) std::llround ((double) tick * sampleRate / ticksPerSecond);

        while (processed < due)
        {
            const auto n = (int) std::min<juce::int64> (blockSize, due - processed);
            block.setSize (2, n, false, false, true);
            signal.render (block, n);
            processor.processBlock (block, midi);
            processed += n;
        }

        editor.refresh ((float) (1.0 / ticksPerSecond));
    }
}

void placeMouse (vt::Editor& editor, juce::Point<int> position)
{
    if (editor.stereoView.isVisible())
        editor.stereoView.setHover ((position - editor.stereoView.getPosition()).toFloat());

    if (editor.spectrogramView.isVisible())
    {
        const auto area = editor.spectrogramView.getBounds();
        editor.spectrogramView.setHover (area.contains (position) ? (position - area.getPosition()).toFloat()
                                                                  : juce::Point<float> { -1.0f, -1.0f });
        return;
    }

    const auto graphArea = editor.graph.getBounds();

    if (graphArea.contains (position))
        editor.graph.hover = (position - graphArea.getPosition()).toFloat();
    else
        editor.graph.hover = { -1.0f, -1.0f };

    editor.hoverChanged();
}

/** Analyses the file as the app does when one is dropped on its window, and waits for the
    report: the window then shows it. Throws the analysis's error. */
void analyseFile (vt::Editor& editor, const juce::File& file)
{
    if (! file.existsAsFile())
        throw Failure { "no file " + file.getFullPathName() };

    editor.analyseFile (file);

    while (editor.shown.analysing())
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        editor.pollFileAnalysis();
    }

    if (editor.shown.lastError().isNotEmpty())
        throw Failure { "cannot analyse " + editor.shown.lastError() };

    if (editor.shown.file() == nullptr)
        throw Failure { "the analysis of " + file.getFullPathName() + " gave no report" };
}

/** Measures the file as the window's reference, as "Load reference..." does, and waits for it.
    Throws the reference's message when it cannot be measured. */
void measureReference (vt::Processor& processor, vt::Editor& editor, const juce::File& file)
{
    if (! file.existsAsFile())
        throw Failure { "no file " + file.getFullPathName() };

    editor.loadReference (file);

    while (processor.reference.loading())
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    editor.followReference();

    if (processor.reference.measurement() == nullptr)
        throw Failure { juce::String (processor.reference.message()) };
}

void writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream stream (file);

    if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
        throw Failure { "cannot write " + file.getFullPathName() };
}

int run (const juce::StringArray& args)
{
    const auto options = parseCommandLine (args);

    if (options.help)
    {
        printHelp();
        return 0;
    }

    auto [signal, sampleRate] = openInput (options);

    // The app's file engine, registered as the app registers it, for --file.
    if (options.file != juce::File())
        vt::setFileAnalyserFactory (&vt::makeAppFileAnalyser);

    if (options.reference != juce::File())
        vt::setFileDecoder (&vt::files::openWithFfmpeg);

    vt::Processor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    processor.prepareToPlay (sampleRate, options.blockSize);
    applySettings (processor, options.settings);
    processor.comparisonSettings.matchLoudness = options.matchLoudness;
    processor.loudnessSettings.view = options.view;

    {
        vt::Editor editor (processor);
        editor.stopTimer();   // ticks are driven below, at a fixed 1/30 s, so pictures repeat exactly
        editor.setSize (options.width, options.height);

        // As a host's content scale arrives through the plug-in wrapper: a transform on the editor.
        if (options.scale != 1.0f)
            editor.setScaleFactor (options.scale);

        if (options.file != juce::File())
            analyseFile (editor, options.file);

        if (options.reference != juce::File())
            measureReference (processor, editor, options.reference);

        runTicks (processor, editor, *signal, sampleRate, options.blockSize, options.ticks);

        // The Loudness view reads the meters on a timer of its own, which the fixed ticks above
        // do not drive: read them once now, as that timer would have, so that the picture shows
        // the history and figures of the audio played.
        if (editor.loudnessView.isVisible())
            editor.loudnessView.update();

        if (options.mouse.has_value())
            placeMouse (editor, *options.mouse);

        writePng (editor.createComponentSnapshot (editor.getLocalBounds(), true, options.scale), options.output);

        // Plug-in wrappers tell the processor before they delete its editor; JUCE 8's editor
        // destructor no longer does it itself.
        processor.editorBeingDeleted (&editor);
    }

    processor.releaseResources();
    return 0;
}

} // namespace

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        return run (args);
    }
    catch (const Failure& failure)
    {
        std::cerr << "vantrel_snapshot: " << failure.message.toStdString() << std::endl;
        return 1;
    }
}
