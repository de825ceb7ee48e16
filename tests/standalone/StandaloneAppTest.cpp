// Starts the built standalone app as a user would, on the test's X display, with no JACK server
// and no sound card: its window must appear, and asking it to quit (SIGTERM as a session ends,
// SIGINT as Ctrl+C in a terminal) must end it cleanly, with its settings written for the next run.
// (The window draws its own title bar, so a window manager closes it through that title bar's
// button rather than with a close message.)
// Started with a file, the app analyses it, and a later start hands its file to the running app
// and ends. VANTREL_STANDALONE_APP is the app's path.

#include "support/WavWriter.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
        setenv ("XDG_RUNTIME_DIR", home, 1);       // no app of the user's own takes over this one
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

/** Starts the app with arguments in folder, in home (its settings and its socket's folder). */
pid_t startApp (const std::string& home, const std::string& folder, const std::vector<std::string>& arguments)
{
    const pid_t pid = fork();

    if (pid == 0)
    {
        prctl (PR_SET_PDEATHSIG, SIGKILL);
        setenv ("HOME", home.c_str(), 1);
        setenv ("XDG_RUNTIME_DIR", home.c_str(), 1);
        setenv ("JACK_NO_START_SERVER", "1", 1);

        if (chdir (folder.c_str()) != 0)
            _exit (126);

        std::vector<char*> argv { const_cast<char*> (VANTREL_STANDALONE_APP) };
        for (const auto& a : arguments)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);

        execv (VANTREL_STANDALONE_APP, argv.data());
        _exit (127);
    }

    return pid;
}

/** Which of the banner's tag colours the window's header shows, where the editor's subtitle is
    otherwise grey: the error's red ("CANNOT READ") and a file's amber or teal ("FILE", "LIVE INPUT"). */
struct HeaderTags
{
    bool red = false, fileOrLive = false;
};

HeaderTags headerTags (Display* display, Window window)
{
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, window, &attributes);

    // The header lies in the top of the window, below its title bar; the logo left of x = 88 has
    // colours of its own.
    const int left = 88, width = std::min (420, attributes.width - left), height = std::min (130, attributes.height);
    HeaderTags tags;

    if (width <= 0)
        return tags;

    auto* image = XGetImage (display, window, left, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);

    if (image == nullptr)
        return tags;

    const auto near = [] (unsigned long pixel, int r, int g, int b)
    {
        return std::abs ((int) ((pixel >> 16) & 0xff) - r) < 24 && std::abs ((int) ((pixel >> 8) & 0xff) - g) < 24
            && std::abs ((int) (pixel & 0xff) - b) < 24;
    };

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto pixel = XGetPixel (image, x, y);
            tags.red = tags.red || near (pixel, 0xff, 0x5a, 0x4f);
            tags.fileOrLive = tags.fileOrLive || near (pixel, 0xff, 0xb5, 0x47) || near (pixel, 0x3e, 0xe0, 0xd0);
        }

    XDestroyImage (image);
    return tags;
}

/** Waits up to timeout for done(), polling; true when it held. */
template <typename Condition>
bool waitUntil (Condition&& done, std::chrono::seconds timeout)
{
    const auto deadline = Clock::now() + timeout;

    while (! done())
    {
        if (Clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (100ms);
    }

    return true;
}

// The first app starts with a file it cannot read, past a socket left by an app that crashed; a
// second start, in another folder with a relative name, hands its file to the first and ends at
// once, and the first shows the new file. The names hold spaces, a newline and non-ASCII letters,
// all of which must reach the app as they are.
TEST (StandaloneAppFiles, OpensTheFileItIsGivenAndTakesALaterStartsFile)
{
    DisplayPtr display (XOpenDisplay (nullptr));
    ASSERT_NE (display, nullptr) << "needs an X display (run under xvfb-run)";
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    char homeTemplate[] = "/tmp/vantrel-standalone-XXXXXX";
    ASSERT_NE (mkdtemp (homeTemplate), nullptr);
    const std::string home = homeTemplate;
    const auto socketPath = home + "/vantrel.socket";

    // A socket that nobody listens on any more, as a crash leaves it.
    {
        const auto fd = socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf (address.sun_path, sizeof (address.sun_path), "%s", socketPath.c_str());
        ASSERT_EQ (bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
        close (fd);
    }

    const auto unreadable = home + "/not audio \xc3\xa9t\xc3\xa9 \n1.wav";
    std::ofstream (unreadable) << "these are no sound's bytes";
    const auto folder = home + "/sound files";
    ASSERT_EQ (mkdir (folder.c_str(), 0700), 0);
    const std::string readableName = "tone \xc3\xa9\n2.wav";
    vt::test::writeSilentWav (folder + "/" + readableName, 2, 48000, 2.0);

    const auto first = startApp (home, home, { unreadable });
    ASSERT_GT (first, 0);

    Window window = 0;
    std::string seen;
    ASSERT_TRUE (waitUntil ([&] { return (window = findViewableWindow (display.get(), first, "Vantrel", seen)) != 0; }, 60s))
        << "no window appeared; windows: " << seen;

    EXPECT_TRUE (waitUntil ([&] { return headerTags (display.get(), window).red; }, 60s))
        << "the header never said that the file it was started with cannot be read";

    struct stat socketStat {};
    ASSERT_EQ (stat (socketPath.c_str(), &socketStat), 0);
    EXPECT_TRUE (S_ISSOCK (socketStat.st_mode));
    EXPECT_EQ (socketStat.st_mode & 0777, 0600u);

    const auto second = startApp (home, folder, { readableName });
    ASSERT_GT (second, 0);
    const auto secondStatus = waitForExit (second, 30s);
    ASSERT_NE (secondStatus, -1) << "the second start did not end within 30 s";
    ASSERT_TRUE (WIFEXITED (secondStatus));
    EXPECT_EQ (WEXITSTATUS (secondStatus), 0);

    EXPECT_TRUE (waitUntil ([&] { const auto tags = headerTags (display.get(), window);
                                  return tags.fileOrLive && ! tags.red; }, 60s))
        << "the first app never showed the file the second start handed it";

    std::string others;
    EXPECT_EQ (findViewableWindow (display.get(), second, "Vantrel", others), 0u);

    kill (first, SIGTERM);
    const auto status = waitForExit (first, 30s);
    ASSERT_NE (status, -1);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);

    // The socket goes with the app that made it.
    EXPECT_NE (access (socketPath.c_str(), F_OK), 0);

    std::system (("rm -rf '" + home + "'").c_str());
}

INSTANTIATE_TEST_SUITE_P (Signals, StandaloneApp, ::testing::Values (SIGTERM, SIGINT),
                          [] (const auto& test) { return test.param == SIGTERM ? std::string ("SIGTERM") : std::string ("SIGINT"); });

} // namespace
