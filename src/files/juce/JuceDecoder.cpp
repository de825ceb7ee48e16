#include "files/juce/JuceDecoder.h"

#include "files/ChannelWeights.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <stdexcept>

namespace vt::files
{

namespace
{
    [[noreturn]] void fail (const std::string& cause)
    {
        throw std::runtime_error (cause);
    }

    /** One file through the reader JUCE picks for it, read in blocks of blockSize. JUCE's
        readers convert integer samples to float and keep float ones as they are (no clipping).
        Its MP3 reader does not drop the encoder's delay, and its length is an estimate. */
    class JuceDecoder final : public AudioDecoder
    {
    public:
        JuceDecoder (const std::string& path, int stream, const std::atomic<bool>* cancelFlag) : cancel (cancelFlag)
        {
            if (path == "-")
                fail ("standard input can't be read here: give a file");

            // JUCE's streams can't be interrupted: a pipe or a device could hold the thread for good.
            std::error_code ec;
            if (! std::filesystem::is_regular_file (path, ec))
                fail ("not a regular file");

            if (stream > 0)
                fail ("no audio stream " + std::to_string (stream) + " (the file has one)");

            const auto file = juce::File (juce::String::fromUTF8 (path.c_str()));
            formats.registerBasicFormats();
            reader.reset (formats.createReaderFor (file));

            if (reader == nullptr)
                fail (std::string ("not a file the plug-in reads (it reads ") + juceDecoderFormats + ")");

            const auto channels = (int) reader->numChannels;
            const auto rate = reader->sampleRate;

            if (channels <= 0)
                fail ("the audio stream has no channels");
            if (channels > 8)
                fail (std::to_string (channels) + " channels (at most 8 are measured)");
            // JUCE's PCM readers convert through a fixed buffer of a few kB per pass: a header
            // that claims frames wider than it (thousands of bits a sample) would make them
            // loop for good without reading anything.
            if (reader->bitsPerSample < 1 || reader->bitsPerSample > 64)
                fail ("the header claims an impossible sample size");
            if (! (rate >= 8000.0 && rate <= 768000.0))
                fail ("sample rate " + std::to_string ((long long) rate) + " Hz (8 kHz to 768 kHz are measured)");

            streamInfo.streamIndex = 0;
            streamInfo.sampleRate = rate;
            streamInfo.channels = channels;
            streamInfo.codec = reader->getFormatName().toStdString();
            streamInfo.layout = assumedLayoutName (channels);
            streamInfo.layoutAssumed = channels > 2;  // JUCE's readers give no channel mask
            streamInfo.channelNames = assumedChannelNames (channels);
            streamInfo.weights = bs1770Weights (streamInfo.channelNames);
            length = std::max<juce::int64> (0, reader->lengthInSamples);
            streamInfo.expectedSeconds = (double) length / rate;
            const auto isMp3 = reader->getFormatName().containsIgnoreCase ("MP3");
            streamInfo.announcedSamples = isMp3 ? 0 : length;  // an MP3 reader's length is a guess
            buffer.setSize (channels, blockSize);
        }

        const StreamInfo& info() const noexcept override { return streamInfo; }

        bool decodeSome (const Sink& sink) override
        {
            if (cancel != nullptr && cancel->load (std::memory_order_relaxed))
                throw DecodeCancelled();

            if (position >= length)
                return false;

            const auto n = (int) std::min<juce::int64> (blockSize, length - position);

            if (! reader->read (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), position, n))
                fail ("cannot read the file at sample " + std::to_string ((long long) position));

            position += n;
            sink (buffer.getArrayOfReadPointers(), n);
            return true;
        }

        std::int64_t damagedPackets() const noexcept override { return 0; }
        std::int64_t trimmedSamples() const noexcept override { return 0; }
        std::int64_t lengthTolerance() const noexcept override { return 0; }

    private:
        static constexpr int blockSize = 8192;

        const std::atomic<bool>* cancel;
        juce::AudioFormatManager formats;
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::AudioBuffer<float> buffer;
        StreamInfo streamInfo;
        juce::int64 length = 0, position = 0;
    };
}

std::unique_ptr<AudioDecoder> openWithJuce (const std::string& path, int stream, const std::atomic<bool>* cancel)
{
    return std::make_unique<JuceDecoder> (path, stream, cancel);
}

} // namespace vt::files
