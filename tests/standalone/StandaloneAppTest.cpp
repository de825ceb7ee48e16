// Starts the built standalone app as a user would, on the test's X display, with no JACK server
// and no sound card: its window must appear, and asking it to quit (SIGTERM as a session ends,
// SIGINT as Ctrl+C in a terminal) must end it cleanly, with its settings written for the next run.
// (The window draws its own title bar, so a window manager closes it through that title bar's
// button rather than with a close message.)
// VANTREL_STANDALONE_APP is the app's path.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct DisplayCloser { void operator() (Display* d) const { XCloseDisplay (d); } };
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

/** The window's title as a window manager shows it: _NET_WM_NAME (UTF-8), else WM_NAME. */
std::string titleOf (Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::string title;

    if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_NAME", False), 0, 1024, False,
                            XInternAtom (display, "UTF8_STRING", False), &type, &format, &count, &remaining, &data) == Success
        && data != nullptr)
        title.assign (reinterpret_cast<const char*> (data), count);

    if (data != nullptr)
        XFree (data);

    XTextProperty property {};

    if (title.empty() && XGetWMName (display, window, &property) != 0 && property.value != nullptr)
    {
        title.assign (reinterpret_cast<const char*> (property.value), property.nitems);
        XFree (property.value);
    }

    return title;
}

/** The process that owns the window (_NET_WM_PID), or 0. */
long ownerOf (Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    long pid = 0;

    if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), 0, 1, False,
                            XA_CARDINAL, &type, &format, &count, &remaining, &data) == Success
        && data != nullptr && count == 1 && format == 32)
        pid = *reinterpret_cast<const long*> (data);

    if (data != nullptr)
        XFree (data);

    return pid;
}

/** A top-level window of this process that is mapped and viewable, or 0. `seen` lists what
    the display holds, for the failure message. */
Window findViewableWindow (Display* display, long pid, const std::string& title, std::string& seen)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return 0;

    Window found = 0;
    seen.clear();

    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, children[i], &attributes);
        const auto name = titleOf (display, children[i]);
        seen += "\"" + name + "\" " + std::to_string (attributes.width) + "x"
              + std::to_string (attributes.height) + " state " + std::to_string (attributes.map_state) + "; ";

        if (name == title && ownerOf (display, children[i]) == pid && attributes.map_state == IsViewable && attributes.width > 100 && attributes.height > 100)
            found = children[i];
    }

    if (children != nullptr)
        XFree (children);

    return found;
}

/** Waits for the child to end; kills it after the timeout. Returns waitpid's status, or -1. */
int waitForExit (pid_t pid, std::chrono::seconds timeout)
{
    const auto deadline = Clock::now() + timeout;

    for (;;)
    {
        int status = 0;

        if (waitpid (pid, &status, WNOHANG) == pid)
            return status;

        if (Clock::now() > deadline)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            return -1;
        }

        std::this_thread::sleep_for (50ms);
    }
}

std::string readFile (const std::string& path)
{
    std::ifstream in (path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class StandaloneApp : public ::testing::TestWithParam<int> {};

TEST_P (StandaloneApp, ShowsItsWindowWithoutJackAndQuitsCleanlyWhenAsked)
{
    DisplayPtr display (XOpenDisplay (nullptr));
    ASSERT_NE (display, nullptr) << "needs an X display (run under xvfb-run)";
    // A window may vanish between listing and asking about it; Xlib's default handler would exit.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    // A fresh home: no settings from an earlier run, and nothing written to the user's own.
    char home[] = "/tmp/vantrel-standalone-XXXXXX";
    ASSERT_NE (mkdtemp (home), nullptr);

    const pid_t pid = fork();
    ASSERT_GE (pid, 0);

    if (pid == 0)
    {
        prctl (PR_SET_PDEATHSIG, SIGKILL);
        setenv ("HOME", home, 1);
        setenv ("JACK_NO_START_SERVER", "1", 1);   // never start a JACK server: JACK stays absent
        execl (VANTREL_STANDALONE_APP, VANTREL_STANDALONE_APP, static_cast<char*> (nullptr));
        _exit (127);
    }

    Window window = 0;
    std::string seen;
    const auto deadline = Clock::now() + 60s;

    int earlyStatus = 0;
    bool ended = false;

    while (window == 0 && Clock::now() < deadline && ! ended)
    {
        std::this_thread::sleep_for (100ms);
        window = findViewableWindow (display.get(), pid, "Vantrel", seen);
        ended = waitpid (pid, &earlyStatus, WNOHANG) == pid;
    }

    if (window == 0)
    {
        const auto status = ended ? earlyStatus : waitForExit (pid, 0s);
        FAIL() << "no window appeared; wait status " << status << "; windows: " << seen;
    }

    kill (pid, GetParam());
    const auto status = waitForExit (pid, 30s);

    ASSERT_NE (status, -1) << "the app did not quit within 30 s of being asked";
    ASSERT_TRUE (WIFEXITED (status)) << "ended by signal " << (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
    EXPECT_EQ (WEXITSTATUS (status), 0);

    // The settings for the next run: devices, parameter state, window position.
    const auto settings = readFile (std::string (home) + "/.config/Vantrel.settings");
    EXPECT_NE (settings.find ("filterState"), std::string::npos) << settings;
    EXPECT_NE (settings.find ("windowX"), std::string::npos) << settings;

    std::system ((std::string ("rm -rf ") + home).c_str());
}

INSTANTIATE_TEST_SUITE_P (Signals, StandaloneApp, ::testing::Values (SIGTERM, SIGINT),
                          [] (const auto& test) { return test.param == SIGTERM ? std::string ("SIGTERM") : std::string ("SIGINT"); });

} // namespace
