// The editor in the app says when no audio input is open and offers the device settings, and
// its footer says whether the output plays the input; in a plug-in (no app registered) it shows
// neither, and its footer keeps the plug-ins' words. The app's devices are a fake here.

#include "EditorTestFixture.h"

#include "core/AppAudio.h"
#include "editor/Readouts.h"
#include "support/ImageProbes.h"

#include <gtest/gtest.h>

namespace vt
{
namespace
{

/** Devices as the test sets them, counting the requests for the settings. */
struct FakeAppAudio final : AppAudio
{
    bool inputOpen() const override { return open; }
    bool passesThrough() const override { return through; }
    void showAudioSettings() override { ++settingsShown; }

    bool open = false, through = false;
    int settingsShown = 0;
};

/** The editor made while the fake is registered, as the app registers its own. */
class EditorAppAudio : public vt::testing::EditorFixture
{
protected:
    void SetUp() override
    {
        setAppAudio (&devices);
        EditorFixture::SetUp();
    }

    void TearDown() override
    {
        EditorFixture::TearDown();
        setAppAudio (nullptr);
    }

    /** The notice as the window shows it: there, on screen, over the views. */
    bool noticeShown() const
    {
        const auto& hint = editor->noInputHint;
        return hint.getParentComponent() == editor.get() && hint.isVisible()
            && editor->graph.getBounds().contains (hint.getBounds()) && ! hint.getBounds().isEmpty();
    }

    FakeAppAudio devices;
};

TEST_F (EditorAppAudio, SaysNoInputIsOpenAndItsButtonOpensTheSettingsUntilADeviceRuns)
{
    ASSERT_TRUE (noticeShown());
    vt::test::savePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f), "editor-app-no-input");
    auto& button = editor->noInputHint.settingsButton;
    EXPECT_TRUE (button.isVisible());
    EXPECT_EQ (button.getButtonText(), juce::String (readouts::audioSettingsButton));
    EXPECT_FALSE (button.getBounds().isEmpty());
    EXPECT_TRUE (editor->noInputHint.getLocalBounds().contains (button.getBounds()));

    ASSERT_TRUE (button.onClick != nullptr);
    button.onClick();
    EXPECT_EQ (devices.settingsShown, 1);

    // A device chosen in the settings starts running: the notice goes at the next tick.
    devices.open = true;
    editor->followAppAudio();
    EXPECT_FALSE (editor->noInputHint.isVisible());

    // and comes back when the device goes away.
    devices.open = false;
    editor->followAppAudio();
    EXPECT_TRUE (noticeShown());

    // A window opened while a device runs never shows it.
    devices.open = true;
    openEditor();
    EXPECT_FALSE (editor->noInputHint.isVisible());
}

// The footer's hint follows the app's pass-through choice as the user changes it.
TEST_F (EditorAppAudio, FooterSaysWhetherTheInputIsPlayed)
{
    EXPECT_EQ (editor->footerText(), juce::String (readouts::appFooterHintSilent));
    EXPECT_TRUE (editor->footerText().endsWith ("Input analysed, not played."));

    devices.through = true;
    editor->followAppAudio();
    EXPECT_EQ (editor->footerText(), juce::String (readouts::appFooterHintPlayed));
    EXPECT_TRUE (editor->footerText().endsWith ("Input passed through to the output."));

    devices.through = false;
    editor->followAppAudio();
    EXPECT_EQ (editor->footerText(), juce::String (readouts::appFooterHintSilent));

    // A window opened while the input is played says so from the start.
    devices.through = true;
    openEditor();
    EXPECT_EQ (editor->footerText(), juce::String (readouts::appFooterHintPlayed));
}

// A plug-in's window (no app registered) has no notice, whatever its input, and keeps the
// plug-ins' footer.
TEST_F (EditorAppAudio, APlugInsWindowHasNoNoticeAndSaysAudioPassesThrough)
{
    setAppAudio (nullptr);
    openEditor();

    editor->followAppAudio();
    EXPECT_EQ (editor->noInputHint.getParentComponent(), nullptr);
    EXPECT_FALSE (editor->noInputHint.isVisible());
    EXPECT_EQ (editor->footerText(), juce::String (readouts::footerHint));
    EXPECT_TRUE (editor->footerText().endsWith ("Audio passes through unchanged."));
}

} // namespace
} // namespace vt
