# The standalone app (JUCE's standalone wrapper, target Vantrel_Standalone): our own application
# class in src/standalone replaces JUCE's default one, and JACK joins ALSA as a device type.
# JUCE loads libjack at run time, so the app starts (with ALSA) where JACK is not installed.

target_compile_definitions(Vantrel PRIVATE JUCE_JACK=1 JUCE_ALSA=1)

file(GLOB vantrel_standalone_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/standalone/*.cpp)
target_sources(Vantrel_Standalone PRIVATE ${vantrel_standalone_sources})
target_compile_definitions(Vantrel_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
# The app analyses files with the file analyser's engine, and so links FFmpeg; the plug-ins,
# whose shared code knows only the FileAnalyser interface, do not (cmake/CheckDecoderLinks.cmake checks it).
target_link_libraries(Vantrel_Standalone PRIVATE vantrel_files)
vantrel_strict_warnings(${vantrel_standalone_sources})

# JUCE's folders reach the app's own code as system headers, as they reach the shared code.
target_include_directories(Vantrel_Standalone SYSTEM PRIVATE
    "$<FILTER:$<TARGET_PROPERTY:Vantrel,INCLUDE_DIRECTORIES>,EXCLUDE,^${vantrel_src_regex}$>")
