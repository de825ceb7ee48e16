#pragma once

#include "core/View.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vt
{

namespace files { struct LongTermSpectrum; }

/** Spectrum analyser of the editor: keeps rings of the latest input samples and turns the
    newest FFT frame into one or two curves of time-averaged, tilted levels with peak hold,
    sampled at display points spaced logarithmically between View::minHz and View::maxHz.

    Both channels go through one complex transform (A + iB, split again by the transform's
    symmetry), and each point's band mean comes from running sums of the bin powers, so the
    cost is one transform plus a few passes over the bins at any smoothing width. Per-point
    bins and tilt are cached until the view or the point count changes.

    The same bands and tilt can show a file's long-term spectrum instead (showLongTerm), whose
    bin powers were measured elsewhere: then the rings are not used.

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
    Spectrum();
    ~Spectrum();

    /** Matches the transform, window and buffers to the view's FFT order (clamped to minOrder..maxOrder)
        and sizes the per-point arrays to pointCount. A changed point count resamples the
        averages, levels and held peaks onto the new grid, so resizing the window neither wipes
        peak hold nor restarts the averages. Allocates only when the order or the point count
        changed. [message thread] */
    void ensure (const View& view, int pointCount);

    /** Analyses the newest N ring samples into curves and curveCount; dt is the time since
        the previous call in seconds. Allocates nothing unless the order or point count
        changed. [message thread] */
    void compute (const View& view, int pointCount, float dt);

    /** Fills the curves from a file's long-term spectrum instead of the rings, through the same
        bands and tilt as compute(): levels and averages from each bin's mean power, peaks from
        its highest, at the file's own sample rate, so that points above the file's Nyquist
        stay at the floor. Mode picks the signals (Stereo: the stereo mean as one curve; Mid /
        Side; Left / Right); view.order the FFT order, or the largest the file has when it has
        none of that one; order then says which was used. A spectrum without any frame shows
        no curve (curveCount 0, empty arrays). Leaves filled and contiguous full, so the graph
        does not wait for audio. Allocates only when the order or the point count changed.
        [message thread] */
    void showLongTerm (const View& view, int pointCount, const files::LongTermSpectrum& longTerm);

    std::vector<float> ringL = std::vector<float> (ringSize, 0.0f);
    std::vector<float> ringR = std::vector<float> (ringSize, 0.0f);
    int writeIndex = 0;       // ring position of the next sample
    std::int64_t filled = 0;  // samples written so far, capped at ringSize; 0 means no audio yet
    // Newest ring samples that follow one another without a splice (a skipped stretch of
    // audio), capped at ringSize. Peaks are held only while a whole frame of them is there, so
    // the splatter of a join never reaches peak hold; levels and averages go on regardless.
    std::int64_t contiguous = ringSize;

    int order = 0;            // FFT order the buffers are built for; 0 means nothing built
    std::vector<float> window;                   // periodic Hann of N points
    double windowSum = 1.0;
    std::array<std::vector<double>, 2> binPower; // N/2 + 1 bin powers of signals A and B

    std::array<Curve, 2> curves;
    int curveCount = 1;

    /** The newest frame's transform: N interleaved complex values (re, im) of A + iB, where A
        and B are the windowed left and right channels, or mid and side when frameIsMidSide.
        Null before the first compute(). [message thread] */
    const float* frameTransform() const noexcept;
    bool frameIsMidSide = false;   // what the newest frame packed

private:
    // How one display point's band power is taken from the bin powers: interpolated between
    // bins lo and hi = lo + 1 at fraction t, or the mean or the strongest of bins lo..hi.
    enum class BandKind : std::uint8_t { empty, interpolate, mean, strongest };

    struct Band
    {
        BandKind kind = BandKind::empty;
        int lo = 0, hi = 0;
        double t = 0.0;
        float tiltDb = 0.0f;
    };

    // What the cached bands were built from; any difference rebuilds them.
    struct BandKey
    {
        int order = 0, points = 0;
        double sampleRate = 0.0;
        float minHz = 0.0f, maxHz = 0.0f, smoothing = -1.0f, slope = 0.0f;

        bool operator== (const BandKey& other) const noexcept;
    };

    using Complex = juce::dsp::Complex<float>;
    struct Transform; // the FFT engine: one complex forward transform of N points

    void rebuild (int newOrder);
    void updateBands (const View& view, int points);
    void packFrame (bool midSide, int size) noexcept;
    void unpackPowers (bool stereoMean, int size) noexcept;
    void updateCurve (Curve& curve, size_t signal, float a) noexcept;
    void loadPowers (const std::vector<float>& powers, size_t signal) noexcept;
    static double bandPower (const Band& band, const std::vector<double>& p, const std::vector<double>& sums) noexcept;

    std::unique_ptr<Transform> transform;
    std::array<std::vector<double>, 2> prefix;   // N/2 + 2 running sums of binPower
    bool signalA = false, signalB = false;       // whether A or B held any non-zero sample
    std::vector<Band> bands;
    BandKey bandKey;
    bool bandsUseMean = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Spectrum)
};

} // namespace vt
