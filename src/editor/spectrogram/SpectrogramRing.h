#pragma once

#include "editor/spectrogram/SpectrogramMaths.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace vt
{

/** The spectrogram's picture: a ring of columns at device resolution, one device pixel column
    per time column, holding each point's level code beside its colour. A column takes the
    strongest of the spectrum frames that fall into it; columns that no frame fell into (the
    frames come once a refresh tick) take the next frame, whose window covers them. The newest
    column is written in place and the ring's start moves on: nothing is ever shifted.
    Everything here runs on the message thread. */
class SpectrogramRing
{
public:
    /** What the columns mean; any change starts the picture over. */
    struct Format
    {
        int width = 0, height = 0;   // device pixels of the picture
        int seconds = 0;             // history across the width
        double sampleRate = 0.0;
        int order = 0;               // FFT order of the frames

        bool operator== (const Format& o) const noexcept
        {
            return width == o.width && height == o.height && seconds == o.seconds
                && sampleRate == o.sampleRate && order == o.order;
        }
        bool operator!= (const Format& o) const noexcept { return ! operator== (o); }
    };

    /** Takes a format; a different one clears the picture and allocates for the new size.
        Returns true when it was different. [message thread] */
    bool setFormat (const Format&);

    /** Sets the colour map and the levels in dB its darkest and lightest colours stand for; a
        change recolours the whole picture from its level codes and returns true. [message thread] */
    bool setColours (SpectrogramColours map, float floorDb, float topDb);

    /** Forgets every column: the picture starts again from an empty one. [message thread] */
    void clear() noexcept;

    /** Records that `samples` new samples reached the spectrum and, when levels is not null,
        the frame it computed from the newest of them: pointCount log-spaced levels in dB from
        the lowest to the highest frequency. A null frame (one that would hold a splice) only
        moves the clock on; its columns wait for the next frame. Returns the number of columns
        written. Allocates only when the point count changed. [message thread] */
    int add (std::int64_t samples, const float* levels, int pointCount);

    /** Records that `samples` samples went by unanalysed (while the picture was frozen): their
        columns are left empty, so that the older ones keep their true age. Returns the number
        of columns written. [message thread] */
    int skip (std::int64_t samples) noexcept;

    /** The picture: RGB, format().width x format().height. [message thread] */
    const juce::Image& image() const noexcept { return picture; }

    /** The ring position of the oldest shown column; the newest lies just left of it. [message thread] */
    int oldestX() const noexcept;

    /** The level code at column x counted from the oldest shown (0) to the newest (width - 1)
        and row y from the top. noLevel outside or where no audio was recorded. [message thread] */
    spectrogram::LevelCode codeAt (int x, int y) const noexcept;

    const Format& format() const noexcept { return shape; }

    /** Columns written since the picture started (the newest one counted while it fills). [message thread] */
    std::int64_t columnCount() const noexcept { return newestColumn + 1; }

private:
    void writeColumns (std::int64_t first, std::int64_t last, const spectrogram::LevelCode* codes) noexcept;
    void rebuildLookUp();
    void recolour();

    Format shape;
    SpectrogramColours colourMap = SpectrogramColours::palette;
    float floorLevel = 0.0f, topLevel = 0.0f;   // dB of the darkest and the lightest colour
    juce::Image picture;
    std::vector<spectrogram::LevelCode> codes;     // width x height, row by row, as the picture
    std::vector<juce::PixelRGB> lookUp;            // the colour of each level code
    std::vector<spectrogram::RowSource> rows;      // per device row, for rowsForPoints points
    int rowsForPoints = 0;
    std::vector<spectrogram::LevelCode> frame, open;   // this frame's row codes; the newest column's
    std::int64_t clock = 0;                        // samples since the picture started
    std::int64_t newestColumn = -1;                // -1 before the first column
};

} // namespace vt
