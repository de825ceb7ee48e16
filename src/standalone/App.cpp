// The standalone analyser app: JUCE's standalone window and device handling around our processor,
// with one change of policy. JUCE guards against feedback by muting the *input*, which would leave
// an analyser looking at silence; here the input is always analysed and it is the *output* that
// stays silent until the user asks for pass-through (Options menu), remembered between runs.
// The app alone analyses files: it registers the file analyser its window uses for files
// dropped on it or chosen through "Analyse a file..." in the Options menu, or named on its
// command line ("Open with" in a desktop's file manager). One app runs at a time: a later
// start hands its files to the running one and ends.

#include "core/AppAudio.h"
#include "core/Processor.h"
#include "editor/Editor.h"
#include "files/Decoder.h"
#include "standalone/AppFileAnalyser.h"
#include "standalone/AppInstances.h"

#include <atomic>
#include <csignal>

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wconversion", "-Wsign-conversion", "-Wextra",
                                     "-Wunused-parameter", "-Woverloaded-virtual", "-Wnon-virtual-dtor")
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

// The command line as JUCE's main() received it, its bytes unchanged (juce_core keeps them).
namespace juce
{
    extern const char* const* juce_argv;
    extern int juce_argc;
}

namespace vt
{

namespace
{
    const juce::String passThroughKey { "passInputThrough" };

    // Set by the signal handler (which may do nothing else), polled on the message thread.
    std::atomic<bool> quitSignalled { false };

    extern "C" void onQuitSignal (int)
    {
        quitSignalled = true;
    }

    enum MenuItem
    {
        audioSettings = 1,  // the first four are the ids JUCE's window handles itself
        saveState,
        loadState,
        resetState,
        passThroughItem,
        analyseFileItem
    };
}

/** JUCE's standalone window with the pass-through choice in its Options menu. */
class AppWindow final : public juce::StandaloneFilterWindow
{
public:
    /** Opens the audio devices saved last time (or the defaults) and shows the editor. [message thread] */
    explicit AppWindow (juce::PropertySet& settings)
        : juce::StandaloneFilterWindow ("Vantrel",
                                        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                        &settings, false)
    {
        // JUCE's input mute would hide the input from the analyser; switch it off for good.
        // Its toggle and its warning banner follow this flag.
        pluginHolder->processorHasPotentialFeedbackLoop = false;
        pluginHolder->getMuteInputValue().setValue (false);
        applyPassThrough();
    }

    /** Whether the user chose to play the input to the output. [message thread] */
    bool passThroughChosen() const { return settings().getBoolValue (passThroughKey, false); }

private:
    juce::PropertySet& settings() const { return *pluginHolder->settings; }

    void applyPassThrough()
    {
        if (auto* processor = dynamic_cast<Processor*> (getAudioProcessor()))
            processor->setPassThrough (passThroughChosen());
    }

    void buttonClicked (juce::Button*) override
    {
        juce::PopupMenu menu;
        menu.addItem (analyseFileItem, TRANS ("Analyse a file..."), editor() != nullptr);

        if (auto* e = editor())
            e->addReferenceItems (menu);

        menu.addSeparator();
        menu.addItem (audioSettings, TRANS ("Audio/MIDI Settings..."));
        menu.addItem (passThroughItem, TRANS ("Pass input through to output"), true, passThroughChosen());
        menu.addSeparator();
        menu.addItem (saveState, TRANS ("Save current state..."));
        menu.addItem (loadState, TRANS ("Load a saved state..."));
        menu.addSeparator();
        menu.addItem (resetState, TRANS ("Reset to default state"));

        menu.showMenuAsync (juce::PopupMenu::Options(),
                            [safeThis = juce::Component::SafePointer<AppWindow> (this)] (int result)
                            {
                                if (safeThis != nullptr)
                                    safeThis->menuItemChosen (result);
                            });
    }

public:
    /** The window's editor, which analyses files; null while there is none. [message thread] */
    Editor* editor() const
    {
        auto* processor = getAudioProcessor();
        return processor != nullptr ? dynamic_cast<Editor*> (processor->getActiveEditor()) : nullptr;
    }

private:
    void menuItemChosen (int result)
    {
        if (result == analyseFileItem)
        {
            if (auto* e = editor())
                e->chooseFileToAnalyse();
        }
        else if (result == passThroughItem)
            settings().setValue (passThroughKey, ! passThroughChosen());
        else if (result != 0)
            handleMenuResult (result);

        // A reset makes a new processor, which starts silent again.
        applyPassThrough();
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppWindow)
};

/** Keeps the settings file (audio devices, window position, parameters, pass-through) and the
    window. SIGTERM (a session ending, kill) and SIGINT (Ctrl+C in a terminal) quit the way the
    window's close button does, so that the settings are saved. */
class App final : public juce::JUCEApplication,
                  private juce::Timer,
                  private AppAudio
{
public:
    App()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        properties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override          { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override       { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override                { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        std::signal (SIGTERM, onQuitSignal);
        std::signal (SIGINT, onQuitSignal);
        startTimer (100);

        // An app already running takes the files, and this one ends before opening any device.
        const auto paths = instances::filePaths (juce::juce_argc, juce::juce_argv);
        const auto socket = instances::socketPath();

        if (instances::handOff (socket, paths))
        {
            setApplicationReturnValue (0);
            quit();
            return;
        }

        listener = std::make_unique<instances::Listener> (socket);

        // Before the window, whose editor takes its file analyser and the devices as it is made.
        setFileAnalyserFactory (makeAppFileAnalyser);
        setFileDecoder (&files::openWithFfmpeg);  // reference files too
        setAppAudio (this);

        window = std::make_unique<AppWindow> (*properties.getUserSettings());
        window->setVisible (true);
        openFiles (paths);
    }

    void shutdown() override
    {
        stopTimer();
        listener = nullptr;   // a start from now on opens an app of its own

        if (window != nullptr)
            window->pluginHolder->savePluginState();

        window = nullptr;   // saves the audio devices and the window position
        setAppAudio (nullptr);
        properties.saveIfNeeded();
    }

    /** Closes open menus and dialogs first, so that their callbacks never outlive the window. */
    void systemRequestedQuit() override
    {
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay (100, [] { if (auto* app = getInstance()) app->systemRequestedQuit(); });
        else
            quit();
    }

private:
    void timerCallback() override
    {
        if (quitSignalled.exchange (false))
            systemRequestedQuit();

        std::vector<std::string> paths;

        while (listener != nullptr && listener->poll (paths))
        {
            if (window != nullptr)
            {
                window->setMinimised (false);
                window->toFront (true);
            }

            openFiles (paths);
        }
    }

    bool inputOpen() const override
    {
        if (window == nullptr)
            return false;

        auto* device = window->pluginHolder->deviceManager.getCurrentAudioDevice();
        return device != nullptr && device->isOpen() && device->isPlaying()
            && device->getActiveInputChannels().countNumberOfSetBits() > 0;
    }

    bool passesThrough() const override
    {
        return window != nullptr && window->passThroughChosen();
    }

    void showAudioSettings() override
    {
        if (window != nullptr)
            window->pluginHolder->showAudioSettingsDialog();
    }

    /** Analyses the first of paths as a file dropped on the window is; the rest, as a drop's, wait
        their turn with the user. */
    void openFiles (const std::vector<std::string>& paths)
    {
        if (paths.empty() || window == nullptr)
            return;

        if (auto* e = window->editor())
            e->analyseFile (juce::File (juce::String::fromUTF8 (paths.front().data(), (int) paths.front().size())));
    }

    juce::ApplicationProperties properties;
    std::unique_ptr<instances::Listener> listener;
    std::unique_ptr<AppWindow> window;
};

} // namespace vt

/** The framework's hook for a custom standalone application. [message thread] */
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new vt::App();
}
