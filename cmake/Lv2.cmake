# The LV2 plug-in (target Vantrel_LV2): two corrections to what JUCE 7.0.5 as packaged by Debian
# produces.
#
# - Debian's settings check defines the URI as the product name when it is not yet defined, and
#   it runs before JUCE's generated JuceLV2Defines.h; the URI is therefore given on the command
#   line, where it comes first.
# - JUCE's generator writes the values of a choice parameter's scale points normalised to 0..1
#   while the parameter's range runs over the choice indices, and it has no way to name a plug-in
#   class. vantrel_lv2ttl rewrites the scale points in the generated dsp.ttl and declares the
#   plug-in an analyser, right after JUCE's own generator step.

target_compile_definitions(Vantrel_LV2 PRIVATE JucePlugin_LV2URI="${VANTREL_LV2_URI}")

add_executable(vantrel_lv2ttl ${CMAKE_CURRENT_SOURCE_DIR}/tools/lv2ttl/main.cpp)
vantrel_strict_warnings(${CMAKE_CURRENT_SOURCE_DIR}/tools/lv2ttl/main.cpp)

add_custom_command(TARGET Vantrel_LV2 POST_BUILD
    COMMAND vantrel_lv2ttl "$<TARGET_FILE_DIR:Vantrel_LV2>/dsp.ttl" "${VANTREL_LV2_URI}" lv2:AnalyserPlugin
    VERBATIM)
