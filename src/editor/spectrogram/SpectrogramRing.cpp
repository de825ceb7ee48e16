/*
 * Turns spectrum frames into pixel columns of a ring-shaped picture. add() reduces a frame to a
 * level code per device row, finds the column from the running sample clock and has writeColumns()
 * store codes and colours at that column modulo the width; skip() does the same with empty
 * columns. The codes stay beside the pixels so that setColours() can recolour the past without the
 * frames. clock and newestColumn count from the last clear(), and nothing is recorded until
 * setFormat() has made a picture.
 */
#include "editor/spectrogram/SpectrogramRing.h"

#include <algorithm>
#include <cmath>

namespace vt
{

using namespace spectrogram;

bool SpectrogramRing::setFormat (const Format& wanted)
{
    // An unchanged format still goes on when its size is real but the picture is invalid, so the
    // image is tried again.
    if (wanted == shape && (picture.isValid() || wanted.width <= 0 || wanted.height <= 0))
        return false;

    shape = wanted;
    const auto width = juce::jmax (0, shape.width), height = juce::jmax (0, shape.height);

    // A software image holds its RGB pixels in memory as juce::PixelRGB, which the casts in
    // recolour() and writeColumns() rely on. It starts uncleared because clear() fills it below.
    picture = width > 0 && height > 0 ? juce::Image (juce::Image::RGB, width, height, false, juce::SoftwareImageType())
                                      : juce::Image();
    codes.assign ((size_t) width * (size_t) height, noLevel);
    frame.assign ((size_t) height, noLevel);
    open.assign ((size_t) height, noLevel);
    // Forces add() to map points to rows again for the new height.
    rowsForPoints = 0;

    // Must come before clear(), which takes the empty colour from this table.
    if (lookUp.empty())
        rebuildLookUp();

    clear();
    return true;
}

bool SpectrogramRing::setColours (SpectrogramColours map, float floorDb, float topDb)
{
    if (map == colourMap && floorDb == floorLevel && topDb == topLevel && ! lookUp.empty())
        return false;

    colourMap = map;
    floorLevel = floorDb;
    topLevel = topDb;
    rebuildLookUp();
    recolour();
    return true;
}

void SpectrogramRing::rebuildLookUp()
{
    lookUp.resize ((size_t) noLevel + 1);

    for (size_t code = 0; code < lookUp.size(); ++code)
    {
        // With a floor of -90 and a top of 0, code 13000 is 100 - 130 = -30 dB and t = 60 / 90 =
        // 0.67. noLevel is -inf and gets the floor's colour.
        const auto t = levelFraction (levelForCode ((LevelCode) code), floorLevel, topLevel);
        lookUp[code].set (colourFor (colourMap, t).getPixelARGB());
    }
}

void SpectrogramRing::recolour()
{
    if (! picture.isValid())
        return;

    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < shape.height; ++y)
    {
        const auto* from = codes.data() + (size_t) y * (size_t) shape.width;
        auto* to = reinterpret_cast<juce::PixelRGB*> (pixels.getLinePointer (y));

        for (int x = 0; x < shape.width; ++x)
            to[x] = lookUp[from[x]];
    }
}

void SpectrogramRing::clear() noexcept
{
    std::fill (codes.begin(), codes.end(), noLevel);
    std::fill (open.begin(), open.end(), noLevel);
    clock = 0;
    newestColumn = -1;

    if (picture.isValid() && ! lookUp.empty())
        picture.clear (picture.getBounds(), juce::Colour (lookUp[noLevel].getRed(), lookUp[noLevel].getGreen(),
                                                          lookUp[noLevel].getBlue()));
}

int SpectrogramRing::add (std::int64_t samples, const float* levels, int pointCount)
{
    clock += juce::jmax<std::int64_t> (0, samples);

    if (levels == nullptr || pointCount < 2 || clock <= 0 || ! picture.isValid())
        return 0;

    if (pointCount != rowsForPoints)
    {
        rows.resize ((size_t) shape.height);

        for (int y = 0; y < shape.height; ++y)
            rows[(size_t) y] = rowSource (y, shape.height, pointCount - 1);

        rowsForPoints = pointCount;
    }

    // A level that is not a number shows as silence, as on the graph.
    const auto level = [levels] (int i) { return std::isnan (levels[i]) ? -200.0f : levels[i]; };

    for (size_t y = 0; y < rows.size(); ++y)
    {
        const auto& source = rows[y];
        float dB;

        if (source.hi >= source.lo)
        {
            dB = level (source.lo);

            for (int i = source.lo + 1; i <= source.hi; ++i)
                dB = std::max (dB, level (i));
        }
        else
        {
            // Stopping at pointCount - 2 keeps i + 1 a valid point; at the last point t becomes 1
            // instead.
            const auto i = juce::jlimit (0, pointCount - 2, (int) std::floor (source.at));
            const auto t = (float) (source.at - i);
            dB = level (i) + t * (level (i + 1) - level (i));
        }

        frame[y] = codeForLevel (dB);
    }

    // The newest sample has index clock - 1. With 600 columns for 10 s at 48 kHz a column holds
    // 800 samples: clock 800 is still column 0, 801 is column 1.
    const auto column = columnOf (clock - 1, shape.width, shape.seconds, shape.sampleRate);

    if (column < 0)
        return 0;

    if (column == newestColumn)
    {
        // Another frame of the newest column: the column keeps the strongest of them.
        for (size_t y = 0; y < open.size(); ++y)
            open[y] = std::min (open[y], frame[y]);   // a lower code is a higher level

        writeColumns (column, column, open.data());
        return 1;
    }

    // Fills the gap since the newest column, but at most one turn of the ring: from 10 to 13 it
    // writes 11 to 13, from 10 to 2000 at width 600 it writes 1401 to 2000.
    const auto first = std::max (newestColumn + 1, column - shape.width + 1);
    std::copy (frame.begin(), frame.end(), open.begin());
    writeColumns (first, column, open.data());
    newestColumn = column;
    return (int) (column - first + 1);
}

int SpectrogramRing::skip (std::int64_t samples) noexcept
{
    if (samples <= 0 || ! picture.isValid())
        return 0;

    clock += samples;
    const auto column = columnOf (clock - 1, shape.width, shape.seconds, shape.sampleRate);

    if (column <= newestColumn)
        return 0;

    const auto first = std::max (newestColumn + 1, column - shape.width + 1);
    // Leaves the newest column open but empty: noLevel is the highest code, so a later frame in
    // this column wins every min() in add().
    std::fill (open.begin(), open.end(), noLevel);
    writeColumns (first, column, open.data());
    newestColumn = column;
    return (int) (column - first + 1);
}

void SpectrogramRing::writeColumns (std::int64_t first, std::int64_t last, const LevelCode* column) noexcept
{
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readWrite);
    const auto width = (std::int64_t) shape.width;

    for (auto c = first; c <= last; ++c)
    {
        const auto x = (int) (c % width);

        for (int y = 0; y < shape.height; ++y)
        {
            codes[(size_t) y * (size_t) shape.width + (size_t) x] = column[y];
            *reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (x, y)) = lookUp[column[y]];
        }
    }
}

int SpectrogramRing::oldestX() const noexcept
{
    // The slot after the newest column is the next to be overwritten, hence the oldest. At width
    // 600 and newest column 1234 it is 1235 % 600 = 35.
    return shape.width > 0 ? (int) ((newestColumn + 1) % shape.width) : 0;
}

LevelCode SpectrogramRing::codeAt (int x, int y) const noexcept
{
    if (x < 0 || y < 0 || x >= shape.width || y >= shape.height)
        return noLevel;

    // Columns older than the first one recorded are empty.
    if ((std::int64_t) (shape.width - 1 - x) > newestColumn)
        return noLevel;

    const auto ringX = (oldestX() + x) % shape.width;
    return codes[(size_t) y * (size_t) shape.width + (size_t) ringX];
}

} // namespace vt
