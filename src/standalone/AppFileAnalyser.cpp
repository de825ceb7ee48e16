/*
 * Builds the app's file analyser around an FFmpeg opener.
 */
#include "standalone/AppFileAnalyser.h"

#include "files/Decoder.h"

namespace vt
{

std::unique_ptr<FileAnalyser> makeAppFileAnalyser()
{
    // The same opener that App::initialise() sets for reference files.
    return makeJobFileAnalyser (&files::openWithFfmpeg);
}

} // namespace vt
