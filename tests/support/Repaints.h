#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Seeing which areas a component invalidates, without a window: every repaint() inside a
// component tree travels up to the top-level component, and when that one holds a cached
// image, the cached image is told the area first. RepaintRecorder is such a cached image that
// only writes the areas down.

namespace vt::test
{

/** Collects the areas invalidated anywhere inside the component it is installed on. */
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    /** Installs a recorder on a top-level component (which takes ownership) and makes the
        component visible, as invisible components drop their repaints. */
    static RepaintRecorder& installOn (juce::Component& topLevel)
    {
        auto* recorder = new RepaintRecorder (topLevel);
        topLevel.setCachedComponentImage (recorder);
        topLevel.setVisible (true);
        return *recorder;
    }

    /** Everything invalidated since the last clear(), in the top-level component's coordinates. */
    const juce::RectangleList<int>& areas() const noexcept { return dirty; }
    void clear() noexcept { dirty.clear(); }

    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
    bool invalidateAll() override { dirty.add (owner.getLocalBounds()); return false; }
    bool invalidate (const juce::Rectangle<int>& area) override { dirty.add (area); return false; }
    void releaseResources() override {}

private:
    explicit RepaintRecorder (juce::Component& c) : owner (c) {}

    juce::Component& owner;
    juce::RectangleList<int> dirty;
};

/** A mouse event at a position in the component's own coordinates. */
inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &component, &component, now, position, now, clicks, false };
}

} // namespace vt::test
