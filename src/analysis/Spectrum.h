#pragma once

#include "core/View.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vt
{

/** Spectrum analyser of the editor: keeps rings of the latest input samples and turns the
    newest FFT frame into one or two curves of time-averaged, tilted levels with peak hold,
    sampled at display points spaced logarithmically between View::minHz and View::maxHz.

    Everything here runs on the message thread. The owner writes the rings and resets the
    curves' arrays directly. */
class Spectrum
{
public:
    /** Per-point arrays of one displayed curve, all of the same length. */
    struct Curve
    {
        std::vector<float> levels;   // dB, tilt included; -200 after a reset
        std::vector<float> averages; // linear power; -1 marks an entry without a value yet
        std::vector<float> peaks;    // highest level since the peaks were cleared, dB
    };

    static constexpr int ringSize = 32768;
    static constexpr int ringMask = ringSize - 1;
    static constexpr int minOrder = fftOrders::min;
    static constexpr int maxOrder = fftOrders::max;
    static constexpr float floorDb = -200.0f;
    static constexpr float floorPower = 1e-20f;

    /** Builds empty rings; nothing else is allocated until the first compute(). [message thread] */
    Spectrum() = default;

    /** Matches the transform, window and buffers to the view's FFT order (clamped to minOrder..maxOrder)
        and sizes the per-point arrays to pointCount. Allocates only when either changed.
        [message thread] */
    void ensure (const View& view, int pointCount);

    /** Analyses the newest N ring samples into curves and curveCount; dt is the time since
        the previous call in seconds. Allocates nothing unless the order or point count
        changed. [message thread] */
    void compute (const View& view, int pointCount, float dt);

    std::vector<float> ringL = std::vector<float> (ringSize, 0.0f);
    std::vector<float> ringR = std::vector<float> (ringSize, 0.0f);
    int writeIndex = 0;       // ring position of the next sample
    std::int64_t filled = 0;  // samples written so far, capped at ringSize; 0 means no audio yet

    int order = 0;            // FFT order the buffers are built for; 0 means nothing built
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> window;
    double windowSum = 1.0;
    std::vector<float> frameL, frameR;           // N newest samples, oldest first
    std::vector<float> fftInA, fftInB, fftWork;  // 2N: windowed signals and transform buffer
    std::array<std::vector<double>, 2> binPower; // N/2 + 1 bin powers of signals A and B

    std::array<Curve, 2> curves;
    int curveCount = 1;

private:
    void rebuild (int newOrder);
    void gatherFrame (int size) noexcept;
    void windowSignals (Mode mode, int size) noexcept;
    void transformToPower (const std::vector<float>& input, std::vector<double>& power) noexcept;
    void updateCurve (Curve& curve, const std::vector<double>& power, const View& view, float a) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Spectrum)
};

} // namespace vt
