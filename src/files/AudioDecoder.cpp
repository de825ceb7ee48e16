/*
 * Serves memory as a byte stream: reads advance the position that seek sets.
 */
#include "files/AudioDecoder.h"

#include <algorithm>
#include <cstring>

namespace vt::files
{

int MemorySource::read (std::uint8_t* buffer, int size, const std::atomic<bool>*)
{
    // With length 10, position 8 and size 4, n is 2.
    const auto n = std::min ((std::size_t) size, length - std::min (position, length));
    if (n > 0)
        std::memcpy (buffer, bytes + position, n);
    position += n;
    return (int) n;
}

bool MemorySource::seek (std::int64_t offset)
{
    // An offset equal to length is valid: the next read returns 0.
    if (offset < 0 || (std::uint64_t) offset > length)
        return false;

    position = (std::size_t) offset;
    return true;
}

} // namespace vt::files
