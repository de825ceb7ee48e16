#pragma once

#include "editor/FontCompat.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

namespace vt::test
{

/** Runs the message loop (messages, timers, window system events) until done() holds or
    timeoutMs has passed; true when done() held. [message thread] */
template <typename Condition>
bool runMessageLoopUntil (Condition&& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        if (! vt::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }

    return true;
}

/** Moves the pointer on the display as the user's mouse would, through a display connection
    of its own (JUCE's own request is queued unflushed, and reading the display's answer on
    JUCE's connection would take the motion events off its socket before its loop sees them);
    true once the display has carried the move out. [message thread] */
inline bool movePointerTo (juce::Point<int> screenPosition)
{
    static juce::DynamicLibrary x11 ("libX11.so.6");
    using OpenDisplay = Display* (*) (const char*);
    using WarpPointer = int (*) (Display*, Window, Window, int, int, unsigned, unsigned, int, int);
    using Sync = int (*) (Display*, Bool);
    using RootWindow = Window (*) (Display*);
    static const auto open = reinterpret_cast<OpenDisplay> (x11.getFunction ("XOpenDisplay"));
    static const auto warp = reinterpret_cast<WarpPointer> (x11.getFunction ("XWarpPointer"));
    static const auto sync = reinterpret_cast<Sync> (x11.getFunction ("XSync"));
    static const auto root = reinterpret_cast<RootWindow> (x11.getFunction ("XDefaultRootWindow"));
    static Display* const display = open != nullptr ? open (nullptr) : nullptr;

    if (display == nullptr || warp == nullptr || sync == nullptr || root == nullptr)
        return false;

    const auto physical = juce::Desktop::getInstance().getDisplays().logicalToPhysical (screenPosition);
    warp (display, None, root (display), 0, 0, 0, 0, physical.x, physical.y);
    sync (display, False);
    return true;
}

/** Lets this process put windows on the X desktop as a plug-in host does. JUCE installs X error
    handlers only in stand-alone applications and leaves plug-ins to their host's; without one,
    Xlib's default handler ends the process on the first protocol error. On a display without a
    window manager JUCE sets the window-manager protocols through atoms nobody has created
    (BadAtom on ChangeProperty): harmless, so it is ignored here, as hosts ignore it. [message thread] */
inline void tolerateXErrorsAsAHostDoes()
{
    static const bool installed = []
    {
        // The same libX11 JUCE loaded: the handler is process-wide state of that library.
        juce::DynamicLibrary x11 ("libX11.so.6");
        using SetHandler = XErrorHandler (*) (XErrorHandler);

        if (auto* setHandler = reinterpret_cast<SetHandler> (x11.getFunction ("XSetErrorHandler")))
        {
            setHandler ([] (Display*, XErrorEvent*) { return 0; });
            return true;
        }

        return false;
    }();

    juce::ignoreUnused (installed);
}

} // namespace vt::test
