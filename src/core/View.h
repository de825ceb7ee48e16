#pragma once

#include "core/Parameters.h"

#include <algorithm>

namespace vt
{

/** The analysis settings of one moment, assembled by Processor::view() from the parameters
    and the sample rate. Plain data, copied by value. */
struct View
{
    Mode mode = Mode::stereo;
    int order = 13;                 // FFT order: log2 of the FFT size
    float smoothing = 1.0f / 6.0f;  // smoothing width in octaves, 0 for off
    float slope = 4.5f;             // display tilt in dB per octave, pivoting at 1 kHz
    float speedMs = 300.0f;         // averaging time constant
    double sampleRate = 48000.0;
    float minHz = 20.0f;            // lowest displayed frequency
    float maxHz = 20000.0f;         // highest displayed frequency
};

/** The highest frequency the spectrum shows for audio at a sample rate: 20 kHz, or the Nyquist
    frequency when that is lower. [any thread] */
inline float topDisplayHz (double sampleRate) noexcept
{
    return (float) std::min (sampleRate * 0.5, 20000.0);
}

} // namespace vt
