#pragma once

#include "core/FileAnalyser.h"

#include <memory>

namespace vt
{

/** The app's file analyser: each file analysed by the file analyser's engine on a thread of its
    own, keeping the loudness history and the long-term spectrum that the views show. The app
    registers this factory with setFileAnalyserFactory() at start-up. [message thread] */
std::unique_ptr<FileAnalyser> makeAppFileAnalyser();

} // namespace vt
