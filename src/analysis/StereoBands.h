#pragma once

#include "core/View.h"

#include <array>

namespace vt
{

class Spectrum;

/** Correlation and width of left and right in 1/3-octave bands from 20 Hz to 20 kHz. The band
    powers and the cross power come from the spectrum analyser's newest transform (its cross-
    spectrum: no transform of its own) and are averaged over time. Message thread only. */
class StereoBands
{
public:
    static constexpr int bandCount = 31;           // centres 1000 * 10^(b/10 - 1.7) Hz: 20 Hz ... 20 kHz
    static constexpr int firstBandIndex = -17;     // band 0 is 17 thirds of an octave below 1 kHz
    static constexpr double averagingSeconds = 0.3;
    static constexpr float minWidthDb = -40.0f;    // mono; the width is held within these
    static constexpr float maxWidthDb = 40.0f;     // side only
    static constexpr double minPower = 1e-9;       // -90 dB of a full-scale sine: below it a band is silent

    struct Band
    {
        float lowHz = 0.0f, centreHz = 0.0f, highHz = 0.0f;  // edges and centre
        bool present = false;      // the centre lies below half the sample rate
        bool valid = false;        // both channels carry power here: correlation and width mean something
        float correlation = 0.0f;  // -1 .. +1 (0 while not valid)
        float widthDb = minWidthDb;// side-to-mid level in dB
        double left = 0.0, right = 0.0, cross = 0.0;  // averaged band powers of L, R and Re (L R*)
        int firstBin = 1, lastBin = 0;                 // transform bins in the band; none when lastBin < firstBin
    };

    /** Bands with their frequencies and no readings. [any thread] */
    StereoBands() noexcept;

    /** Folds in the spectrum's newest frame (call right after Spectrum::compute), dt seconds
        after the previous one, for the view it was computed with. Allocates nothing. [message thread] */
    void update (const Spectrum&, const View&, float dt) noexcept;

    /** Reads the bands from per-bin powers of a transform of 2^order points at the rate (a
        file's long-term means, say): left, right and the cross power Re (L R*), N / 2 + 1 bins
        each. The readings are those powers' own, with no averaging. Allocates nothing. [any thread] */
    void measurePowers (int order, double sampleRate, const float* left, const float* right, const float* cross) noexcept;

    /** Forgets the averages: the next frame is taken as it is. [message thread] */
    void restart() noexcept;

    /** Exact centre of band b (0 .. bandCount - 1) in Hz. [any thread] */
    static double centreHz (int band) noexcept;

    std::array<Band, bandCount> bands;

private:
    void placeBins (int order, double sampleRate) noexcept;
    /** Correlation and width of a band from its powers. */
    static void read (Band&) noexcept;

    int binsOrder = 0;
    double binsRate = 0.0;
    bool started = false;
};

} // namespace vt
