# The meters the plug-in runs, as a library of plain C++ (no JUCE), and vantrel-analyse, the
# command that measures files with them: the only part of the project that links FFmpeg.

# Compiled once, into this library: the plug-in links it, and so does the file analyser, which
# needs nothing else of the plug-in's shared code (no GUI, no audio devices, no JUCE runtime).
set(vantrel_meter_sources
    ${CMAKE_SOURCE_DIR}/src/analysis/IntegratedLoudness.cpp
    ${CMAKE_SOURCE_DIR}/src/analysis/Loudness.cpp
    ${CMAKE_SOURCE_DIR}/src/analysis/LoudnessHistory.cpp
    ${CMAKE_SOURCE_DIR}/src/analysis/LoudnessRange.cpp
    ${CMAKE_SOURCE_DIR}/src/analysis/TruePeak.cpp)
add_library(vantrel_meters STATIC ${vantrel_meter_sources})
target_include_directories(vantrel_meters PUBLIC ${CMAKE_SOURCE_DIR}/src)
# Compiled as the plug-in's own code is: the same optimisation, and hidden symbols. Position-
# independent code with visible symbols could be interposed, so GCC would not inline across
# them (the true-peak meter's AVX2 build inlines its whole cascade).
target_link_libraries(vantrel_meters PRIVATE juce::juce_recommended_config_flags)
set_target_properties(vantrel_meters PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
vantrel_strict_warnings(${vantrel_meter_sources})

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)

# The file analyser's engine (src/files): decoding, measuring, targets and output. The tests
# drive it directly as well as through the command.
file(GLOB vantrel_files_sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/files/*.cpp
    ${CMAKE_SOURCE_DIR}/src/files/*.h)
add_library(vantrel_files STATIC ${vantrel_files_sources})
target_include_directories(vantrel_files PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(vantrel_files
    PUBLIC vantrel_meters PkgConfig::FFMPEG Threads::Threads
    PRIVATE juce::juce_recommended_config_flags)
set_target_properties(vantrel_files PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
vantrel_strict_warnings(${vantrel_files_sources})

set(vantrel_analyse_sources ${CMAKE_SOURCE_DIR}/src/files/cli/main.cpp)
add_executable(vantrel-analyse ${vantrel_analyse_sources})
target_link_libraries(vantrel-analyse PRIVATE vantrel_files juce::juce_recommended_config_flags)
vantrel_strict_warnings(${vantrel_analyse_sources})
