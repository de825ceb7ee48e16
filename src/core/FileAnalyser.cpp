#include "core/FileAnalyser.h"

#include <atomic>

namespace vt
{

namespace
{
    // Written once by the app before its window exists and read as each editor is made, both
    // on the message thread; atomic all the same, as it costs nothing and a plug-in's host may
    // make editors from more than one thread.
    std::atomic<FileAnalyserFactory> registeredFactory { nullptr };
}

void setFileAnalyserFactory (FileAnalyserFactory factory) noexcept
{
    registeredFactory = factory;
}

std::unique_ptr<FileAnalyser> makeFileAnalyser()
{
    const auto factory = registeredFactory.load();
    return factory != nullptr ? factory() : nullptr;
}

} // namespace vt
