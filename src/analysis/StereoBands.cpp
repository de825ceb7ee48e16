#include "analysis/StereoBands.h"

#include "analysis/Spectrum.h"

#include <algorithm>
#include <cmath>

namespace vt
{

StereoBands::StereoBands() noexcept
{
    const auto edge = std::pow (10.0, 0.05);   // half a third of an octave (base ten)

    for (int b = 0; b < bandCount; ++b)
    {
        auto& band = bands[(size_t) b];
        const auto centre = centreHz (b);
        band.centreHz = (float) centre;
        band.lowHz = (float) (centre / edge);
        band.highHz = (float) (centre * edge);
    }
}

double StereoBands::centreHz (int band) noexcept
{
    return 1000.0 * std::pow (10.0, (band + firstBandIndex) / 10.0);
}

void StereoBands::restart() noexcept
{
    started = false;

    for (auto& band : bands)
    {
        band.valid = false;
        band.correlation = 0.0f;
        band.widthDb = minWidthDb;
        band.left = band.right = band.cross = 0.0;
    }
}

void StereoBands::placeBins (int order, double sampleRate) noexcept
{
    binsOrder = order;
    binsRate = sampleRate;
    const auto size = 1 << order;
    const auto binsPerHz = size / sampleRate;

    for (auto& band : bands)
    {
        // Bin k holds k * rate / N Hz; a band takes the bins whose frequency lies in [low, high).
        band.present = band.centreHz < sampleRate * 0.5;
        band.firstBin = std::max (1, (int) std::ceil (band.lowHz * binsPerHz));
        band.lastBin = std::min (size / 2, (int) std::ceil (band.highHz * binsPerHz) - 1);
    }
}

void StereoBands::update (const Spectrum& spectrum, const View& view, float dt) noexcept
{
    const auto* x = spectrum.frameTransform();

    if (x == nullptr)
        return;

    if (spectrum.order != binsOrder || view.sampleRate != binsRate)
    {
        placeBins (spectrum.order, view.sampleRate);
        restart();
    }

    const auto size = 1 << spectrum.order;
    const auto scale = 2.0 / spectrum.windowSum;
    const auto quarter = scale * scale * 0.25;   // a full-scale sine on a bin reads 1
    const auto midSide = spectrum.frameIsMidSide;
    const auto keep = started ? std::exp (-(double) dt / averagingSeconds) : 0.0;
    started = true;

    for (auto& band : bands)
    {
        // With X the transform of A + iB and V = X[N - k]: |A|^2 = |X + conj V|^2 / 4,
        // |B|^2 = |X - conj V|^2 / 4 and Re (A B*) = Im (X V) / 2.
        double pa = 0.0, pb = 0.0, ab = 0.0;

        for (int k = band.firstBin; k <= band.lastBin; ++k)
        {
            const auto m = size - k;
            const double ur = x[2 * k], ui = x[2 * k + 1], vr = x[2 * m], vi = x[2 * m + 1];
            const auto sr = ur + vr, si = ui - vi, dr = ur - vr, di = ui + vi;
            pa += sr * sr + si * si;
            pb += dr * dr + di * di;
            ab += 2.0 * (ur * vi + ui * vr);
        }

        pa *= quarter;
        pb *= quarter;
        ab *= quarter;

        // A and B are left and right, or mid and side: L = M + S, R = M - S.
        const auto left = midSide ? pa + pb + 2.0 * ab : pa;
        const auto right = midSide ? pa + pb - 2.0 * ab : pb;
        const auto cross = midSide ? pa - pb : ab;

        if (! (std::isfinite (left) && std::isfinite (right) && std::isfinite (cross)))
            continue;   // an overflowing frame is left out rather than poisoning the average

        band.left = keep * band.left + (1.0 - keep) * left;
        band.right = keep * band.right + (1.0 - keep) * right;
        band.cross = keep * band.cross + (1.0 - keep) * cross;

        read (band);
    }
}

void StereoBands::read (Band& band) noexcept
{
    band.valid = band.present && band.lastBin >= band.firstBin && band.left > minPower && band.right > minPower;

    if (! band.valid)
    {
        band.correlation = 0.0f;
        band.widthDb = minWidthDb;
        return;
    }

    band.correlation = (float) std::clamp (band.cross / std::sqrt (band.left * band.right), -1.0, 1.0);

    // Mid (L + R) / 2 and side (L - R) / 2 have powers (L + R +- 2 cross) / 4.
    const auto sum = band.left + band.right;
    const auto mid = std::max (0.0, sum + 2.0 * band.cross);
    const auto side = std::max (0.0, sum - 2.0 * band.cross);
    const auto ratio = side / std::max (mid, sum * 1e-8);
    band.widthDb = (float) std::clamp (10.0 * std::log10 (std::max (ratio, 1e-8)), (double) minWidthDb, (double) maxWidthDb);
}

void StereoBands::measurePowers (int order, double sampleRate, const float* left, const float* right, const float* cross) noexcept
{
    placeBins (order, sampleRate);
    started = false;

    for (auto& band : bands)
    {
        double l = 0.0, r = 0.0, c = 0.0;

        for (int k = band.firstBin; k <= band.lastBin; ++k)
        {
            l += left[k];
            r += right[k];
            c += cross[k];
        }

        band.left = l;
        band.right = r;
        band.cross = c;
        read (band);
    }
}

} // namespace vt
