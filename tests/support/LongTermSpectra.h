#pragma once

#include "files/FileAnalysis.h"

#include <cstddef>
#include <initializer_list>

namespace vt::test
{

/** A file's long-term spectrum built by hand, as a test needs it: the given orders hold one
    frame each, with every bin of every signal at zero power; other orders have none. */
inline files::LongTermSpectrum silentLongTerm (double sampleRate, std::initializer_list<int> orders)
{
    files::LongTermSpectrum spectrum;
    spectrum.sampleRate = sampleRate;

    for (const auto order : orders)
    {
        auto& data = spectrum.orders[(size_t) (order - files::LongTermSpectrum::minOrder)];
        data.frames = 1;

        for (size_t s = 0; s < files::LongTermSpectrum::signalCount; ++s)
        {
            data.mean[s].assign (((size_t) 1 << order) / 2 + 1, 0.0f);
            data.highest[s].assign (((size_t) 1 << order) / 2 + 1, 0.0f);
        }
    }

    return spectrum;
}

/** The bin of an order nearest a frequency at a sample rate. */
inline size_t binNearest (double hz, int order, double sampleRate)
{
    return (size_t) (hz * (double) (1 << order) / sampleRate + 0.5);
}

} // namespace vt::test
