#include "analysis/BroadcastMeters.h"

#include <algorithm>
#include <cmath>

namespace vt
{

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Quasi-peak charging time constants. The analogue meters charge a capacitor from the
    // rectified signal only while it exceeds the capacitor's voltage, so a burst's reading
    // approaches the steady one ever more slowly. These constants put the whole of each type's
    // tone-burst table (IEC 60268-10, dynamic response: 5 kHz bursts read against the steady
    // reading of the same tone) inside its tolerances, with the most margin left at the worst
    // burst, at every rate (the charging is integrated per sample and the constants are in
    // seconds). Readings at 48 kHz, and the standard's figure:
    //   Type I  (clauses 4.5, 4.6; integration time 5 ms): 10 ms -0.8 dB (-1 +-0.5),
    //           5 ms -2.1 (-2 +-0.5), 3 ms -3.8 (-4 +-1), 0.4 ms -15.9 (-15 +-2)
    //   Type II (clauses 5.6, 5.11; integration time 10 ms): 10 ms -1.6 dB (-2 +-0.5),
    //           5 ms -3.6 (-4 +-0.5), 1.5 ms -9.9 (-9 +-1), 0.5 ms -17.8 (-17 +-2)
    // A single charging stage cannot follow Type II's table more closely: its 10 ms and 1.5 ms
    // bursts pull the constant opposite ways.
    constexpr double typeOneChargeSeconds = 1.42e-3;
    constexpr double typeTwoChargeSeconds = 2.28e-3;

    // Return times: the fall in dB and the time it takes, linear in dB.
    struct Return { double db, seconds; };
    constexpr Return dinReturn { 20.0, 1.5 };     // DIN 45406: 20 dB in 1.5 s
    constexpr Return nordicReturn { 20.0, 1.7 };  // IEC 60268-10 clause 4.8, Type I: 20 dB in 1.7 s
    constexpr Return typeTwoReturn { 24.0, 2.8 }; // IEC 60268-10 clause 5.13, Type II: 24 dB (7 to 1) in 2.8 s

    // VU (IEC 60268-17): a second-order movement reaching 99 % of its final deflection 300 ms
    // after a step and overshooting by 1 to 1.5 %. An overshoot of 1.25 % gives the damping
    // ratio zeta = -ln (0.0125) / sqrt (pi^2 + ln^2 (0.0125)); the natural frequency is the one
    // whose step response 1 - e^(-zeta wn t) (cos wd t + zeta wn / wd sin wd t) first reaches
    // 0.99 at t = 0.3 s (found by bisection, wd = wn sqrt (1 - zeta^2)).
    constexpr double vuZeta = 0.81271698642868;
    constexpr double vuNaturalRadPerSecond = 13.5123629746246;

    // The K-system's scales put 0 at this many dB below full scale (Katz, "An Integrated
    // Approach to Metering, Monitoring, and Leveling Practices", JAES 48 (9), 2000).
    constexpr double kReference (BroadcastMeterType type) noexcept
    {
        return type == BroadcastMeterType::k20 ? 20.0 : type == BroadcastMeterType::k14 ? 14.0 : 12.0;
    }

    // The quasi-peak scales all sit on the alignment level; the DIN scale's 0 dB is the
    // permitted maximum level, 9 dB above it (EBU R 68: -18 and -9 dBFS).
    constexpr double dinZeroAboveAlignment = 9.0;
    constexpr double bbcAlignmentMark = 4.0;
    constexpr double bbcDbPerMark = 4.0;

    // The K window is summed as integers: squares of samples clamped to +-8 (18 dB over full
    // scale, off every K scale) times 2^36, so that 921600 of them (600 ms at 1.536 MHz, the
    // processor's highest rate) fit 63 bits. Squares below 2^-37 (-111 dBFS) round to zero.
    constexpr float rmsClamp = 8.0f;
    constexpr double squareScale = 68719476736.0;  // 2^36

    inline float finiteOrSilence (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }

    inline std::int64_t quantisedSquare (float x) noexcept
    {
        const auto clamped = (double) std::clamp (x, -rmsClamp, rmsClamp);
        return (std::int64_t) (clamped * clamped * squareScale + 0.5);
    }

    inline bool isQuasiPeak (BroadcastMeterType t) noexcept
    {
        return t == BroadcastMeterType::ppmDin || t == BroadcastMeterType::ppmNordic
            || t == BroadcastMeterType::ppmBbc || t == BroadcastMeterType::ppmEbu;
    }

    inline bool isRms (BroadcastMeterType t) noexcept
    {
        return t == BroadcastMeterType::k20 || t == BroadcastMeterType::k14 || t == BroadcastMeterType::k12;
    }

    // The highest level a steady 1 kHz sine (the reference frequency of the meters' reference
    // indication) leaves in the quasi-peak store, as a fraction of its peak. The store charges
    // while |sin| exceeds it (from theta0 to pi - theta0 of each half cycle, sin theta0 = v) and
    // falls the rest of the time; in balance the charge, (2 cos theta0 - v (pi - 2 theta0)) /
    // (omega tau), equals the fall, v k 2 theta0 / omega (k the fall rate in nepers per
    // second). Omega cancels, so this droop is the same at every frequency: about 0.2 dB for
    // Type II. Each charge lifts the store by that fall again, v k 2 theta0 / omega, 0.004 dB
    // at 1 kHz, to its highest. The analogue meters are calibrated on a steady tone (IEC
    // 60268-10, reference indication); this is that calibration, so that a steady tone's
    // highest reading is its level.
    double steadyFraction (double tau, double k) noexcept
    {
        constexpr double referenceOmega = 2.0 * pi * 1000.0;
        double low = 0.0, high = 1.0;
        for (int i = 0; i < 60; ++i)
        {
            const auto v = 0.5 * (low + high);
            const auto theta0 = std::asin (v);
            const auto gain = (2.0 * std::cos (theta0) - v * (pi - 2.0 * theta0)) / tau;
            (gain > v * k * 2.0 * theta0 ? low : high) = v;
        }
        const auto v = 0.5 * (low + high);
        return v * (1.0 + k * 2.0 * std::asin (v) / referenceOmega);
    }

    double dbOf (double linear) noexcept
    {
        return linear > 0.0 ? 20.0 * std::log10 (linear) : -std::numeric_limits<double>::infinity();
    }
}

const std::array<BroadcastMeterTraits, broadcastMeterTypeCount> broadcastMeterTraits { {
    { BroadcastMeterType::ppmDin,    "ppm-i-din",    "ppm_i_din",    "PPM Type I (DIN)",    "PPM I DIN",    "dB",  -50.0,  5.0, true },
    { BroadcastMeterType::ppmNordic, "ppm-i-nordic", "ppm_i_nordic", "PPM Type I (Nordic)", "PPM I Nordic", "dB",  -36.0, 12.0, true },
    { BroadcastMeterType::ppmBbc,    "ppm-iia",      "ppm_iia",      "PPM Type IIa (BBC)",  "PPM IIa",      "PPM",   0.0,  7.5, true },
    { BroadcastMeterType::ppmEbu,    "ppm-iib",      "ppm_iib",      "PPM Type IIb (EBU)",  "PPM IIb",      "dB",  -12.0, 12.0, true },
    { BroadcastMeterType::vu,        "vu",           "vu",           "VU",                  "VU",           "VU",  -20.0,  3.0, true },
    { BroadcastMeterType::k20,       "k20",          "k20",          "K-20",                "K-20",         "dB",  -40.0, 20.0, false },
    { BroadcastMeterType::k14,       "k14",          "k14",          "K-14",                "K-14",         "dB",  -40.0, 14.0, false },
    { BroadcastMeterType::k12,       "k12",          "k12",          "K-12",                "K-12",         "dB",  -40.0, 12.0, false },
} };

const BroadcastMeterTraits& traitsOf (BroadcastMeterType type) noexcept
{
    const auto index = std::clamp ((int) type, 0, broadcastMeterTypeCount - 1);
    return broadcastMeterTraits[(size_t) index];
}

std::optional<BroadcastMeterType> broadcastMeterNamed (std::string_view key) noexcept
{
    for (const auto& traits : broadcastMeterTraits)
        if (key == traits.key)
            return traits.type;
    return std::nullopt;
}

double saneAlignment (double alignmentDbfs) noexcept
{
    if (! std::isfinite (alignmentDbfs))
        return ebuAlignmentDbfs;
    return std::clamp (alignmentDbfs, lowestAlignmentDbfs, highestAlignmentDbfs);
}

double toMeterUnits (BroadcastMeterType type, double dbfs, double alignmentDbfs) noexcept
{
    const auto relative = dbfs - alignmentDbfs;

    switch (type)
    {
        case BroadcastMeterType::ppmDin:    return relative - dinZeroAboveAlignment;
        case BroadcastMeterType::ppmBbc:    return bbcAlignmentMark + relative / bbcDbPerMark;
        case BroadcastMeterType::ppmNordic:
        case BroadcastMeterType::ppmEbu:
        case BroadcastMeterType::vu:        return relative;
        case BroadcastMeterType::k20:
        case BroadcastMeterType::k14:
        case BroadcastMeterType::k12:       return dbfs + kReference (type);
    }

    return relative;
}

double fromMeterUnits (BroadcastMeterType type, double reading, double alignmentDbfs) noexcept
{
    switch (type)
    {
        case BroadcastMeterType::ppmDin:    return reading + dinZeroAboveAlignment + alignmentDbfs;
        case BroadcastMeterType::ppmBbc:    return (reading - bbcAlignmentMark) * bbcDbPerMark + alignmentDbfs;
        case BroadcastMeterType::ppmNordic:
        case BroadcastMeterType::ppmEbu:
        case BroadcastMeterType::vu:        return reading + alignmentDbfs;
        case BroadcastMeterType::k20:
        case BroadcastMeterType::k14:
        case BroadcastMeterType::k12:       return reading - kReference (type);
    }

    return reading + alignmentDbfs;
}

void BroadcastMeter::prepare (BroadcastMeterType type, double sampleRate, int numChannels)
{
    rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    channelCount = std::clamp (numChannels, 1, maxChannels);
    windowLength = std::max (1, (int) std::lround (kWindowSeconds * rate));
    windows.assign ((size_t) channelCount, std::vector<float> ((size_t) windowLength, 0.0f));
    setType (type);
}

void BroadcastMeter::setType (BroadcastMeterType type) noexcept
{
    meterType = static_cast<BroadcastMeterType> (std::clamp ((int) type, 0, broadcastMeterTypeCount - 1));

    const auto dt = 1.0 / rate;

    const auto chargeSeconds = (meterType == BroadcastMeterType::ppmDin || meterType == BroadcastMeterType::ppmNordic)
                                 ? typeOneChargeSeconds : typeTwoChargeSeconds;
    charge = 1.0 - std::exp (-dt / chargeSeconds);

    const auto back = meterType == BroadcastMeterType::ppmDin ? dinReturn
                    : meterType == BroadcastMeterType::ppmNordic ? nordicReturn : typeTwoReturn;
    fall = std::pow (10.0, -back.db / back.seconds * dt / 20.0);
    quasiPeakGain = 1.0 / steadyFraction (chargeSeconds, back.db / back.seconds * std::log (10.0) / 20.0);

    // The step-invariant discretisation of wn^2 / (s^2 + 2 zeta wn s + wn^2): its step
    // response equals the analogue one at every sample. With r = e^(-zeta wn T), theta = wd T
    // and p = r cos theta - (zeta wn / wd) r sin theta, H(z) = (b1 z^-1 + b2 z^-2) /
    // (1 + a1 z^-1 + a2 z^-2), b1 = 1 + p - 2 r cos theta, b2 = r^2 - p.
    const auto sigma = vuZeta * vuNaturalRadPerSecond;
    const auto wd = vuNaturalRadPerSecond * std::sqrt (1.0 - vuZeta * vuZeta);
    const auto r = std::exp (-sigma * dt);
    const auto c = std::cos (wd * dt);
    const auto p = r * c - sigma / wd * r * std::sin (wd * dt);
    a1 = -2.0 * r * c;
    a2 = r * r;
    b1 = 1.0 + p - 2.0 * r * c;
    b2 = r * r - p;

    reset();
}

void BroadcastMeter::reset() noexcept
{
    state.fill (Channel {});
    for (auto& w : windows)
        std::fill (w.begin(), w.end(), 0.0f);
    windowPos = 0;
}

void BroadcastMeter::processQuasiPeak (Channel& c, const float* x, int n) const noexcept
{
    auto store = c.store, highest = c.highest;

    for (int i = 0; i < n; ++i)
    {
        const auto s = (double) std::abs (finiteOrSilence (x[i]));
        store = s > store ? store + charge * (s - store) : store * fall;
        highest = std::max (highest, store);
    }

    // A store that has fallen past any scale is silence: no denormal decay for ever after.
    c.store = store < 1e-20 ? 0.0 : store;
    c.highest = highest;
}

void BroadcastMeter::processVu (Channel& c, const float* x, int n) const noexcept
{
    auto in1 = c.vuIn1, in2 = c.vuIn2, out1 = c.vuOut1, out2 = c.vuOut2, highest = c.highest;

    for (int i = 0; i < n; ++i)
    {
        const auto in = (double) std::abs (finiteOrSilence (x[i]));
        const auto out = b1 * in1 + b2 * in2 - a1 * out1 - a2 * out2;
        in2 = in1;
        in1 = in;
        out2 = out1;
        out1 = out;
        highest = std::max (highest, out);
    }

    const auto tiny = [] (double v) { return std::abs (v) < 1e-20 ? 0.0 : v; };
    c.vuIn1 = in1;
    c.vuIn2 = in2;
    c.vuOut1 = tiny (out1);
    c.vuOut2 = tiny (out2);
    c.highest = highest;
}

void BroadcastMeter::processRms (Channel& c, std::vector<float>& window, const float* x, int n) noexcept
{
    auto sum = c.sum;
    auto highestSum = c.highestSum;
    auto pos = windowPos;
    auto* w = window.data();

    for (int i = 0; i < n; ++i)
    {
        const auto s = finiteOrSilence (x[i]);
        sum += quantisedSquare (s) - quantisedSquare (w[pos]);
        w[pos] = std::clamp (s, -rmsClamp, rmsClamp);
        pos = pos + 1 == windowLength ? 0 : pos + 1;
        highestSum = std::max (highestSum, sum);
    }

    c.sum = sum;
    c.highestSum = highestSum;
}

void BroadcastMeter::process (const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numSamples <= 0 || channels == nullptr)
        return;

    const auto count = std::min (numChannels, channelCount);

    for (int ch = 0; ch < count; ++ch)
    {
        if (channels[ch] == nullptr)
            continue;

        auto& c = state[(size_t) ch];

        if (isQuasiPeak (meterType))
            processQuasiPeak (c, channels[ch], numSamples);
        else if (meterType == BroadcastMeterType::vu)
            processVu (c, channels[ch], numSamples);
        else
            processRms (c, windows[(size_t) ch], channels[ch], numSamples);
    }

    if (isRms (meterType))
        windowPos = (int) (((std::int64_t) windowPos + numSamples) % windowLength);
}

double BroadcastMeter::linear (const Channel& c) const noexcept
{
    if (isQuasiPeak (meterType))
        return c.store;
    if (meterType == BroadcastMeterType::vu)
        return c.vuOut1;
    return std::sqrt ((double) c.sum / (squareScale * windowLength));
}

double BroadcastMeter::highestLinear (const Channel& c) const noexcept
{
    return isRms (meterType) ? std::sqrt ((double) c.highestSum / (squareScale * windowLength)) : c.highest;
}

double BroadcastMeter::scaleToSine() const noexcept
{
    // The factor that makes each detector read a sine's peak: the quasi-peak store's
    // calibration (steadyFraction); pi / 2 for the VU's rectified mean (2 / pi of the peak); sqrt 2 for
    // the RMS (AES17: a sine's RMS level is its peak level).
    if (meterType == BroadcastMeterType::vu)
        return pi / 2.0;
    if (isRms (meterType))
        return std::sqrt (2.0);
    return quasiPeakGain;
}

double BroadcastMeter::levelDbfs (int channel) const noexcept
{
    if (channel < 0 || channel >= channelCount)
        return -std::numeric_limits<double>::infinity();

    const auto v = linear (state[(size_t) channel]);
    return dbOf (v * scaleToSine());
}

double BroadcastMeter::highestDbfs (int channel) const noexcept
{
    if (channel < 0 || channel >= channelCount)
        return -std::numeric_limits<double>::infinity();

    return dbOf (highestLinear (state[(size_t) channel]) * scaleToSine());
}

double BroadcastMeter::highestDbfs() const noexcept
{
    auto highest = -std::numeric_limits<double>::infinity();
    for (int ch = 0; ch < channelCount; ++ch)
        highest = std::max (highest, highestDbfs (ch));
    return highest;
}

} // namespace vt
