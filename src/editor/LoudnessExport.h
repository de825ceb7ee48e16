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

/** A file's analysis as a report titled with the file's name (its folder left out), dated when
    it was analysed, judged against the target and drawn on the scale the settings choose, as
    vantrel-analyse --report writes it. [message thread] */
report::ReportContent fileReportContent (const files::FileReport& file, const LoudnessSettings& settings, juce::Time analysedAt);

} // namespace vt
