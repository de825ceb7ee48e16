#pragma once

#include <limits>

namespace vt
{

/** Level and correlation meters of the editor: a decaying peak and an RMS level per channel
    (index 0 left, 1 right) and the phase correlation of left and right, all averaged over
    seconds of input so that the readings hardly depend on how the input is chunked.
    Fed and read on the message thread only. */
struct Meters
{
    /** Folds in one chunk of n simultaneous samples per channel (full scale +-1) taken at
        sampleRate Hz; n <= 0 changes nothing. A non-finite sample counts as silence.
        [message thread] */
    void update (const float* left, const float* right, int n, double sampleRate) noexcept;

    static constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

    float peak[2] { minusInfinity, minusInfinity }; // dBFS, falls 20 dB per second of input
    float rms[2] { minusInfinity, minusInfinity };  // dBFS, -inf once meanSquare <= 1e-12
    float correlation = 0.0f;                       // -1 .. +1; 0 while not valid
    bool correlationValid = false;                  // both channels above -80 dB
    double meanSquare[2] {};                        // 150 ms average of each channel's power
    double meanProduct = 0.0;                       // 150 ms average of left x right
};

} // namespace vt
