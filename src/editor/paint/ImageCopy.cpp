#include "editor/paint/ImageCopy.h"

#include "analysis/CpuFeatures.h"

#include <cstring>

#if VT_X86_VECTORS
 #include <immintrin.h>
#endif

namespace vt
{

namespace
{
    using Renderer = juce::LowLevelGraphicsSoftwareRenderer;
    using RendererState = juce::RenderingHelpers::SoftwareRendererSavedState;
    using RectangleClip = RendererState::RectangleListRegionType;

    /** The renderer keeps its current state (target image, clip, transform, fill) in a
        protected member. A pointer to that member, formed in a class derived from the
        renderer, reads it on any renderer: C++'s rule for protected access through a member
        pointer. The class is never instantiated. */
    struct StateAccess final : Renderer
    {
        static auto stackMember() noexcept { return &StateAccess::stack; }
    };

    RendererState* currentStateOf (juce::Graphics& g)
    {
        auto* renderer = dynamic_cast<Renderer*> (&g.getInternalContext());
        return renderer != nullptr ? &*(renderer->*StateAccess::stackMember()) : nullptr;
    }

    // The byte order of JUCE's pixels on this platform: RGB as b, g, r and ARGB as b, g, r, a
    // in memory on little-endian processors. The fast row conversions assume it.
    bool pixelsAreBgrInMemory() noexcept
    {
        juce::PixelRGB rgb;
        rgb.setARGB (0xff, 1, 2, 3);
        juce::PixelARGB argb;
        argb.setARGB (0xff, 1, 2, 3);
        const juce::uint8 bgr[] { 3, 2, 1 }, bgra[] { 3, 2, 1, 0xff };
        return sizeof (rgb) == 3 && sizeof (argb) == 4
            && std::memcmp (&rgb, bgr, 3) == 0 && std::memcmp (&argb, bgra, 4) == 0;
    }

    const bool bgrPixels = pixelsAreBgrInMemory();

    const bool ssse3 = cpu::has (cpu::Feature::ssse3);

   #if VT_X86_VECTORS
    /** Four pixels per step: 16 bytes read (the last 4 are the next pixels and one byte of the
        one after, so the loop stops while 6 pixels remain), each 3 spread to 4 and given full
        alpha by one shuffle. */
    __attribute__ ((target ("ssse3")))
    int rgbToArgbSsse3 (juce::uint8* to, const juce::uint8* from, int width) noexcept
    {
        const auto spread = _mm_setr_epi8 (0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
        const auto alpha = _mm_set1_epi32 ((int) 0xff000000u);
        int i = 0;

        for (; i + 6 <= width; i += 4, from += 12, to += 16)
        {
            const auto rgb = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (from));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (to), _mm_or_si128 (_mm_shuffle_epi8 (rgb, spread), alpha));
        }

        return i;
    }
   #endif

    /** One row of an image without alpha into a row of the target: for RGB the same bytes, for
        ARGB the same colour at full alpha, which is what blending an opaque pixel gives. With a
        weight below 256 each pixel is blended in at weight / 256, with the renderer's blend. */
    void copyRow (juce::uint8* to, int toStride, juce::Image::PixelFormat toFormat,
                  const juce::uint8* from, int fromStride, int width, int weight) noexcept
    {
        if (weight < 0x100)
        {
            for (int i = 0; i < width; ++i, to += toStride, from += fromStride)
            {
                const auto& s = *reinterpret_cast<const juce::PixelRGB*> (from);

                if (toFormat == juce::Image::ARGB)
                    reinterpret_cast<juce::PixelARGB*> (to)->blend (s, (juce::uint32) weight);
                else
                    reinterpret_cast<juce::PixelRGB*> (to)->blend (s, (juce::uint32) weight);
            }

            return;
        }

        if (toFormat == juce::Image::RGB && toStride == fromStride)
        {
            std::memcpy (to, from, (size_t) (width * fromStride));
            return;
        }

        if (toFormat == juce::Image::ARGB && toStride == 4 && fromStride == 3)
        {
            opaqueRowToArgb (reinterpret_cast<juce::PixelARGB*> (to), reinterpret_cast<const juce::PixelRGB*> (from),
                             width, true);
            return;
        }

        for (int i = 0; i < width; ++i, to += toStride, from += fromStride)
        {
            const auto& s = *reinterpret_cast<const juce::PixelRGB*> (from);

            if (toFormat == juce::Image::ARGB)
                reinterpret_cast<juce::PixelARGB*> (to)->set (s);
            else
                reinterpret_cast<juce::PixelRGB*> (to)->set (s);
        }
    }
}

void opaqueRowToArgb (juce::PixelARGB* to, const juce::PixelRGB* from, int width, bool wide) noexcept
{
    int i = 0;

   #if VT_X86_VECTORS
    if (wide && ssse3 && bgrPixels)
        i = rgbToArgbSsse3 (reinterpret_cast<juce::uint8*> (to), reinterpret_cast<const juce::uint8*> (from), width);
   #else
    juce::ignoreUnused (wide);
   #endif

    if (bgrPixels)
    {
        // Four pixels from three 32-bit words where the order is known.
        auto* d = reinterpret_cast<juce::uint8*> (to + i);
        const auto* s = reinterpret_cast<const juce::uint8*> (from + i);

        for (; i + 4 <= width; i += 4, s += 12, d += 16)
        {
            juce::uint32 w[3];
            std::memcpy (w, s, sizeof (w));
            const juce::uint32 out[] { 0xff000000u | (w[0] & 0xffffffu),
                                       0xff000000u | (w[0] >> 24) | ((w[1] & 0xffffu) << 8),
                                       0xff000000u | (w[1] >> 16) | ((w[2] & 0xffu) << 16),
                                       0xff000000u | (w[2] >> 8) };
            std::memcpy (d, out, sizeof (out));
        }
    }

    for (; i < width; ++i)
        to[i].set (from[i]);
}

bool copyOpaqueImage (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& t, bool nearest)
{
    return copyOpaqueImagePart (g, image, t, image.getBounds(), 0x100, nearest);
}

bool copyOpaqueImagePart (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& t,
                          juce::Rectangle<int> part, int weight, bool nearest)
{
    if (! image.isValid() || image.getFormat() != juce::Image::RGB)
        return false;

    auto* state = currentStateOf (g);

    if (state == nullptr)
        return false;

    if (state->clip == nullptr)
        return true;   // all clipped away: the renderer would draw nothing either

    if (! state->image.isValid())
        return false;

    const auto targetFormat = state->image.getFormat();
    const auto* clip = dynamic_cast<const RectangleClip*> (state->clip.get());

    if (clip == nullptr || state->fillType.colour.getAlpha() != 0xff
        || (targetFormat != juce::Image::RGB && targetFormat != juce::Image::ARGB))
        return false;

    // The renderer's own test for a plain blit, and its rounding of the offset.
    const auto whole = state->transform.getTransformWith (t);

    if (! RendererState::isOnlyTranslationAllowingError (whole, 0.002f))
        return false;

    auto tx = (int) (whole.getTranslationX() * 256.0f);
    auto ty = (int) (whole.getTranslationY() * 256.0f);

    if (! (nearest || state->interpolationQuality == juce::Graphics::lowResamplingQuality || ((tx | ty) & 224) == 0))
        return false;

    tx = (tx + 128) >> 8;
    ty = (ty + 128) >> 8;

    part = part.getIntersection (image.getBounds());
    const auto area = (part + juce::Point<int> (tx, ty)).getIntersection (state->image.getBounds());

    if (area.isEmpty() || weight <= 0)
        return true;

    auto source = image;   // handles to the same pixels: BitmapData wants non-const images
    auto target = state->image;
    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (target, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                      juce::Image::BitmapData::readWrite);

    for (auto r : clip->clip)
    {
        r = r.getIntersection (area);

        for (int y = r.getY(); y < r.getBottom(); ++y)
            copyRow (to.getPixelPointer (r.getX() - area.getX(), y - area.getY()), to.pixelStride, targetFormat,
                     from.getPixelPointer (r.getX() - tx, y - ty), from.pixelStride, r.getWidth(), juce::jmin (weight, 0x100));
    }

    return true;
}

void drawOpaqueImage (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& t, bool nearest)
{
    if (copyOpaqueImage (g, image, t, nearest))
        return;

    if (! nearest)
    {
        g.drawImageTransformed (image, t);
        return;
    }

    const juce::Graphics::ScopedSaveState saved (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (image, t);
}

} // namespace vt
