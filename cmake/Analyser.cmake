# The meters the plug-in runs, as a library of plain C++ (no JUCE), and vantrel-analyse, the
# command that measures files with them: the only part of the project that links FFmpeg.

# A static library of our own plain C++, compiled as the plug-in's own code is: the same
# optimisation, and hidden symbols. Position-independent code with visible symbols could be
# interposed, so GCC would not inline across them (the true-peak meter's AVX2 build inlines its
# whole cascade).
function(vantrel_plain_library name)
    add_library(${name} STATIC ${ARGN})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PRIVATE juce::juce_recommended_config_flags)
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    vantrel_strict_warnings(${ARGN})
endfunction()

# Compiled once, into this library: the plug-in links it, and so does the file analyser, which
# needs nothing else of the plug-in's shared code (no GUI, no audio devices, no JUCE runtime).
set(vantrel_meter_sources
    ${CMAKE_SOURCE_DIR}/src/analysis/BroadcastMeters.cpp
    ${CMAKE_SOURCE_DIR}/src/analysis/IntegratedLoudness.cpp
    ${CMAKE_SOURCE_DIR}/src/analysis/Loudness.cpp
    ${CMAKE_SOURCE_DIR}/src/analysis/LoudnessHistory.cpp
    ${CMAKE_SOURCE_DIR}/src/analysis/LoudnessRange.cpp
    ${CMAKE_SOURCE_DIR}/src/analysis/TruePeak.cpp)
vantrel_plain_library(vantrel_meters ${vantrel_meter_sources})

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)

# The analyser's targets and output formats, which need no decoder: the plug-in links them too,
# for the summary in its loudness reports.
set(vantrel_summary_sources
    ${CMAKE_SOURCE_DIR}/src/files/Comparison.cpp
    ${CMAKE_SOURCE_DIR}/src/files/ReplayGain.cpp
    ${CMAKE_SOURCE_DIR}/src/files/Report.cpp
    ${CMAKE_SOURCE_DIR}/src/files/Targets.cpp
    ${CMAKE_SOURCE_DIR}/src/files/Utf8Text.cpp)
vantrel_plain_library(vantrel_summary ${vantrel_summary_sources})

# The file analyser's engine: measuring a decoded file (loudness, peaks, the long-term spectrum
# with FFTW, what the app's Stereo and Spectrogram views keep of a file), the background job,
# the comparison with a reference. It knows decoders only by
# their interface (files/AudioDecoder.h), so the plug-in links it with JUCE's readers and the
# command and the app with FFmpeg's.
find_library(VANTREL_FFTW3F_STATIC NAMES libfftw3f.a HINTS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} REQUIRED)
set(vantrel_engine_sources
    ${CMAKE_SOURCE_DIR}/src/files/AudioDecoder.cpp
    ${CMAKE_SOURCE_DIR}/src/files/ChannelWeights.cpp
    ${CMAKE_SOURCE_DIR}/src/files/FileAnalysis.cpp
    ${CMAKE_SOURCE_DIR}/src/files/FileJob.cpp
    ${CMAKE_SOURCE_DIR}/src/files/SpectrumMeter.cpp
    ${CMAKE_SOURCE_DIR}/src/files/ViewsMeter.cpp
    ${CMAKE_SOURCE_DIR}/src/analysis/FftwPlanner.cpp)
vantrel_plain_library(vantrel_engine ${vantrel_engine_sources})
target_link_libraries(vantrel_engine PUBLIC vantrel_meters vantrel_summary ${VANTREL_FFTW3F_STATIC} m Threads::Threads)
# FFTW's symbols stay out of every dynamic symbol table (see cmake/Fftw.cmake).
get_filename_component(vantrel_fftw_archive ${VANTREL_FFTW3F_STATIC} NAME)
target_link_options(vantrel_engine INTERFACE "LINKER:--exclude-libs,${vantrel_fftw_archive}")

# FFmpeg's decoder and the command's batch, on top of the engine: the command and the app link
# this, the plug-ins never. The tests drive it directly as well as through the command.
file(GLOB vantrel_files_sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/files/*.cpp
    ${CMAKE_SOURCE_DIR}/src/files/*.h)
list(REMOVE_ITEM vantrel_files_sources ${vantrel_summary_sources} ${vantrel_engine_sources})
vantrel_plain_library(vantrel_files ${vantrel_files_sources})
target_link_libraries(vantrel_files PUBLIC vantrel_engine PkgConfig::FFMPEG)

# The command draws --report's picture with the Loudness view's own plot code, off screen:
# JUCE's graphics and nothing of its windows or audio devices, so it runs with no display.
# These sources are compiled into the command itself, as the plug-in compiles them into its
# own shared code, so that no target holds two copies of the JUCE modules.
set(vantrel_analyse_sources
    ${CMAKE_SOURCE_DIR}/src/files/cli/main.cpp
    ${CMAKE_SOURCE_DIR}/src/report/LoudnessReport.cpp
    ${CMAKE_SOURCE_DIR}/src/editor/loudness/LoudnessPlot.cpp
    ${CMAKE_SOURCE_DIR}/src/editor/loudness/LoudnessMaths.cpp
    ${CMAKE_SOURCE_DIR}/src/editor/Colours.cpp)
add_executable(vantrel-analyse ${vantrel_analyse_sources})
target_link_libraries(vantrel-analyse PRIVATE
    vantrel_files juce::juce_graphics juce::juce_data_structures juce::juce_recommended_config_flags)
# Debian's JUCE takes libpng and libjpeg from the system through this target; JUCE's own
# package compiles its copies into juce_graphics and has no such target.
if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries(vantrel-analyse PRIVATE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()
target_compile_definitions(vantrel-analyse PRIVATE
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0)
vantrel_strict_warnings(${vantrel_analyse_sources})
