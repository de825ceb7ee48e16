// A real audio thread and a real reader thread, as in a host with the editor open: the reader
// drains the FIFO, reads the loudness histogram and requests resets while the audio thread
// processes and the host re-prepares the processor now and then. The test command also runs
// them under ThreadSanitizer (cmake/SanitizerTests.cmake), which checks the hand-over itself.

#include "analysis/IntegratedLoudness.h"
#include "core/Processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{

TEST (StereoFifoStress, SamplesArriveInOrderAndOnlyPrepareDiscardsThem)
{
    vt::Processor p;
    p.prepareToPlay (48000.0, 512);

    constexpr int blockSize = 480;
    constexpr int numBlocks = 3000;   // 1.44 M pairs, each an exactly representable float
    constexpr int prepareEvery = 97;

    std::atomic<bool> audioDone { false };
    std::mutex marksLock;             // test bookkeeping only; the processor takes no lock
    std::set<long> prepareMarks;      // first pair index written after each prepareToPlay
    long written = 0;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int b = 0; b < numBlocks; ++b)
        {
            if (b % prepareEvery == prepareEvery - 1)
            {
                // The host re-prepares between blocks, on this thread, while the reader runs.
                p.prepareToPlay (b % 2 == 0 ? 44100.0 : 48000.0, blockSize);
                const std::lock_guard<std::mutex> lock (marksLock);
                prepareMarks.insert (written);
            }

            for (int i = 0; i < blockSize; ++i)
            {
                buffer.setSample (0, i, (float) (written + i));
                buffer.setSample (1, i, (float) -(written + i));
            }

            // Pace like a real device so the FIFO never overflows: every pair is either read
            // or discarded by a prepare.
            while (p.fifo.numReady() > vt::StereoFifo::capacity / 2)
                std::this_thread::yield();

            p.processBlock (buffer, midi);
            written += blockSize;
        }

        audioDone = true;
    });

    std::vector<float> left ((size_t) vt::StereoFifo::capacity), right ((size_t) vt::StereoFifo::capacity);
    std::vector<std::pair<long, long>> gaps;  // (expected, got)
    long next = 0, received = 0;
    int badPairs = 0, resets = 0;
    float integrated = 0.0f;

    const auto drain = [&]
    {
        const int n = p.fifo.read (left.data(), right.data(), (int) left.size());

        for (int i = 0; i < n; ++i)
        {
            const auto value = (long) left[(size_t) i];

            if (right[(size_t) i] != -left[(size_t) i])
                ++badPairs;

            if (value != next)
                gaps.emplace_back (next, value);

            next = value + 1;
        }

        received += n;
        return n;
    };

    while (! audioDone)
    {
        drain();
        integrated = vt::integratedLoudness (p.loudness);
        juce::ignoreUnused (p.loudness.momentary.load(), p.loudness.shortTerm.load());

        if (++resets % 50 == 0)
            p.loudness.requestReset();

        std::this_thread::yield();
    }

    audio.join();
    while (drain() > 0) {}

    EXPECT_EQ (badPairs, 0);
    EXPECT_FALSE (std::isnan (integrated));
    EXPECT_EQ (next, written) << "the newest pairs must all arrive";

    // A pair may only go missing because a prepare discarded it: each gap ends exactly at a
    // prepare mark, and never goes backwards.
    long skipped = 0;
    for (const auto& [expected, got] : gaps)
    {
        EXPECT_GT (got, expected);
        EXPECT_EQ (prepareMarks.count (got), 1u) << "gap " << expected << " -> " << got;
        skipped += got - expected;
    }

    EXPECT_EQ (received + skipped, written);
}

} // namespace
