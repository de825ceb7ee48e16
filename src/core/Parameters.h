#pragma once

namespace vt
{

/** The host-visible IDs of the seven parameters. Saved states and host automation lanes refer
    to them, so they never change. */
namespace ids
{
    inline constexpr const char* mode = "vtMode";
    inline constexpr const char* resolution = "vtResolution";
    inline constexpr const char* smoothing = "vtSmoothing";
    inline constexpr const char* slope = "vtSlope";
    inline constexpr const char* speed = "vtSpeed";
    inline constexpr const char* range = "vtRange";
    inline constexpr const char* peakHold = "vtPeakHold";

    /** All seven, in host order. */
    inline constexpr const char* all[] { mode, resolution, smoothing, slope, speed, range, peakHold };
}

/** What the spectrum shows; the values are the Mode parameter's choice indices. */
enum class Mode
{
    stereo = 0,     // one curve: the mean power of both channels
    midSide = 1,    // two curves: (L + R) / 2 and (L - R) / 2
    leftRight = 2   // two curves: L and R
};

/** The FFT orders the Resolution parameter offers: choice index i is order min + i
    (2048 ... 32768 points). */
namespace fftOrders
{
    inline constexpr int min = 11;
    inline constexpr int max = 15;
    inline constexpr int count = max - min + 1;

    /** The FFT order of a Resolution choice index. [any thread] */
    constexpr int fromIndex (int index) noexcept { return min + index; }
    /** The Resolution choice index of an FFT order. [any thread] */
    constexpr int toIndex (int order) noexcept { return order - min; }
}

} // namespace vt
