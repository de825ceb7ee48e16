#pragma once

#include <cstdint>

namespace vt
{

class Loudness;

/** Gated integrated loudness in LUFS of every block in the meter's histogram: the blocks have
    already passed the absolute gate of -70 LUFS, and this applies the relative gate 10 LU below
    their mean loudness, at the 0.1 LU resolution of the bins (the top bin takes every block
    from +9.9 LUFS up, and always passes). Returns -inf when no block passes. Reads the histogram with relaxed atomic loads, so it may run while the audio thread
    writes. [any thread; the meter panel calls it on the message thread at each paint] */
float integratedLoudness (const Loudness& loudness) noexcept;

/** The same gating over bins summed from several meters (Loudness::binCount counts and
    energies, laid out as the meter's histogram): the blocks of pieces measured one by one,
    gated as one programme. [any thread] */
float integratedLoudness (const std::uint64_t* counts, const double* energies) noexcept;

} // namespace vt
