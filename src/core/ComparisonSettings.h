#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

namespace vt
{

/** How the views compare with a reference, saved beside the host parameters (the host never
    sees it). The editor writes and reads it on the message thread; atomic because the host may
    save the state from another thread. */
struct ComparisonSettings
{
    std::atomic<bool> matchLoudness { true };   // "Match loudness": the reference's spectrum at our loudness

    /** The settings as a child for the saved state; a child without properties while they are
        the defaults, which the state leaves out. [message thread or host thread] */
    juce::ValueTree toValueTree() const;

    /** Takes the saved child's values; no child gives the defaults. [the thread that restores the state] */
    void restoreFrom (const juce::ValueTree& saved);

    static const juce::Identifier type;
};

} // namespace vt
