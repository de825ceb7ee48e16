#pragma once

#include "files/FileAnalysis.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vt::files
{

/** Measures a file's long-term spectrum (see LongTermSpectrum) from its first two channels:
    every FFT order at once, each with frames of N samples starting every N / 2 samples from the
    file's first sample (only whole frames count). Left and right share one complex transform
    per frame (left + i right, split by the transform's symmetry), so the work per frame is one
    FFT of N points whatever the channels hold. Offline: one thread owns it. */
class ViewsMeter;

class SpectrumMeter
{
public:
    /** Builds the transforms, windows and sums of every order (about 3 MB). Hands the frames
        of the spectrogram's order to views, when given (it outlives the meter). Throws
        std::runtime_error when FFTW cannot make a transform. [the owning thread] */
    explicit SpectrumMeter (double sampleRate, ViewsMeter* views = nullptr);
    ~SpectrumMeter();

    SpectrumMeter (const SpectrumMeter&) = delete;
    SpectrumMeter& operator= (const SpectrumMeter&) = delete;

    /** Measures n samples of both channels; a one-channel file passes the same pointer twice.
        Any block size: the frames do not depend on how the audio is cut. Allocates nothing.
        [the owning thread] */
    void process (const float* left, const float* right, int n) noexcept;

    /** The means and highest powers of every order with at least one frame. [the owning thread] */
    LongTermSpectrum result() const;

private:
    struct Order;

    void analyseFrame (Order& order) noexcept;

    static constexpr int ringSize = 1 << LongTermSpectrum::maxOrder;
    static constexpr int ringMask = ringSize - 1;
    static constexpr int smallestHop = 1 << (LongTermSpectrum::minOrder - 1);

    double rate;
    ViewsMeter* views;
    std::vector<float> ringL, ringR;  // the newest ringSize samples; sample s at s & ringMask
    std::int64_t count = 0;           // samples measured
    std::array<std::unique_ptr<Order>, LongTermSpectrum::orderCount> orders;
};

} // namespace vt::files
