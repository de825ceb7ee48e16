#pragma once

#include "core/Processor.h"
#include "report/LoudnessReport.h"

namespace vt
{

/** The live measurement as a report titled "Live": the processor's loudness figures, true peak
    per channel, its target and scale, and the history its meter keeps (the last hour at most),
    read without waiting for the audio thread. The plug-in measures no sample peak, so that
    figure is null with its reason. [message thread] */
report::ReportContent liveReportContent (const Processor& processor);

} // namespace vt
