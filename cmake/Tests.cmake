# Unit and integration tests (GoogleTest, run through CTest).
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
include(GoogleTest)

file(GLOB_RECURSE vantrel_test_sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/tests/main.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/*.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/*.cpp
    ${CMAKE_SOURCE_DIR}/tests/analysis/*.cpp
    ${CMAKE_SOURCE_DIR}/tests/editor/*.cpp
    ${CMAKE_SOURCE_DIR}/tests/files/juce/*.cpp)   # the plug-ins' decoder, which needs no FFmpeg

add_executable(vantrel_tests ${vantrel_test_sources})
vantrel_strict_warnings(${vantrel_test_sources})
# GoogleTest's assertion macros expand to an if/else of their own, which -Wdangling-else
# flags whenever an assertion is the body of an unbraced if.
set_property(SOURCE ${vantrel_test_sources} APPEND PROPERTY COMPILE_OPTIONS -Wno-dangling-else)
target_include_directories(vantrel_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
vantrel_use_shared_code(vantrel_tests)
target_link_libraries(vantrel_tests PRIVATE GTest::gtest Threads::Threads)
target_compile_definitions(vantrel_tests PRIVATE
    VANTREL_TEST_OUTPUT_DIR="${CMAKE_BINARY_DIR}/test-artefacts")
# Tests that put windows on the shared virtual display and move its pointer hold the "desktop"
# lock, so that no other window can come between the pointer and the control under test.
set(vantrel_desktop_tests "EditorTooltip.*")
gtest_discover_tests(vantrel_tests
    TEST_FILTER "-${vantrel_desktop_tests}"
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "unit" TIMEOUT 300)
gtest_discover_tests(vantrel_tests
    TEST_FILTER "${vantrel_desktop_tests}"
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "unit" TIMEOUT 300 RESOURCE_LOCK desktop)

# JUCE's folders reach our own sources as system headers (see vantrel_juce_headers_as_system).
get_target_property(vantrel_juce_module_dir juce::juce_core INTERFACE_INCLUDE_DIRECTORIES)
add_test(NAME Build.JuceFoldersAreSystemHeadersForOurSources
    COMMAND ${CMAKE_COMMAND}
        -DCOMPILE_COMMANDS=${CMAKE_BINARY_DIR}/compile_commands.json
        -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
        -DJUCE_DIR=${vantrel_juce_module_dir}
        -P ${CMAKE_SOURCE_DIR}/cmake/CheckSystemIncludes.cmake)
set_tests_properties(Build.JuceFoldersAreSystemHeadersForOurSources PROPERTIES LABELS "unit")

# Loads the built VST3 and LV2 bundles through JUCE's own hosting of each format, as a host would.
# One executable for every hosted check: JUCE's modules are compiled for it once.
get_target_property(vantrel_vst3_bundle Vantrel_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
file(GLOB vantrel_hosted_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/hosted/*.cpp)
# An executable of its own that hosts the built plug-ins through JUCE's hosting (VST3 always, LV2
# where asked), compiling JUCE's modules for it, and knows where the bundles are.
function(vantrel_host_the_plugins target)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(${target} PRIVATE
        JUCE_PLUGINHOST_VST3=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_MODAL_LOOPS_PERMITTED=0
        VANTREL_VST3_BUNDLE="${vantrel_vst3_bundle}"
        VANTREL_LV2_BUNDLE="$<TARGET_FILE_DIR:Vantrel_LV2>"
        VANTREL_LV2_URI="${VANTREL_LV2_URI}")
    target_link_libraries(${target} PRIVATE juce::juce_audio_processors juce::juce_recommended_config_flags)
    add_dependencies(${target} Vantrel_VST3 Vantrel_LV2)
endfunction()

juce_add_console_app(vantrel_hosted_tests PRODUCT_NAME "vantrel_hosted_tests")
# The allocation counter: the plug-ins' allocations, too, go through the binary's functions.
target_sources(vantrel_hosted_tests PRIVATE ${vantrel_hosted_sources} ${CMAKE_SOURCE_DIR}/tests/support/AllocationCounter.cpp)
vantrel_host_the_plugins(vantrel_hosted_tests)
target_compile_definitions(vantrel_hosted_tests PRIVATE JUCE_PLUGINHOST_LV2=1)
target_link_libraries(vantrel_hosted_tests PRIVATE GTest::gtest)
gtest_discover_tests(vantrel_hosted_tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "hosted" TIMEOUT 300)

# Starts the built standalone app on the test's X display (no JACK, no sound card) and closes it.
find_package(X11 REQUIRED)
file(GLOB vantrel_standalone_test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/standalone/*.cpp)
# The app's file analyser is tested in the file analyser's tests, which link its engine.
list(REMOVE_ITEM vantrel_standalone_test_sources ${CMAKE_SOURCE_DIR}/tests/standalone/AppFileAnalyserTest.cpp)
add_executable(vantrel_standalone_tests ${vantrel_standalone_test_sources})
target_link_libraries(vantrel_standalone_tests PRIVATE GTest::gtest_main X11::X11)
target_include_directories(vantrel_standalone_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(vantrel_standalone_tests PRIVATE
    VANTREL_STANDALONE_APP="$<TARGET_FILE:Vantrel_Standalone>")
vantrel_strict_warnings(${vantrel_standalone_test_sources})
add_dependencies(vantrel_standalone_tests Vantrel_Standalone)
gtest_discover_tests(vantrel_standalone_tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "standalone" TIMEOUT 180 RESOURCE_LOCK desktop)

# Only the app links FFmpeg: the VST3 and LV2 plug-ins need none of its libraries.
add_test(NAME Build.OnlyTheAppLinksTheDecoder
    COMMAND ${CMAKE_COMMAND} "-DWITH=$<TARGET_FILE:Vantrel_Standalone>"
            "-DWITHOUT=$<TARGET_FILE:Vantrel_VST3>;$<TARGET_FILE:Vantrel_LV2>"
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckDecoderLinks.cmake)
set_tests_properties(Build.OnlyTheAppLinksTheDecoder PROPERTIES LABELS "hosted" TIMEOUT 60)

# The LV2 bundle as lilv (the library most LV2 hosts use) reads it.
add_test(NAME lv2info_reads_the_bundle
    COMMAND ${CMAKE_COMMAND} -DBUNDLE_DIR=$<TARGET_FILE_DIR:Vantrel_LV2>/.. -DURI=${VANTREL_LV2_URI}
            -P ${CMAKE_SOURCE_DIR}/tests/lv2/lv2info.cmake)
set_tests_properties(lv2info_reads_the_bundle PROPERTIES LABELS "hosted" TIMEOUT 60)

# Runs the LV2 plug-in offline over WAV files through lilv, a host with no JUCE in it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LILV REQUIRED IMPORTED_TARGET lilv-0)
file(GLOB vantrel_lv2_test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/lv2/*.cpp)
add_executable(vantrel_lv2_tests ${vantrel_lv2_test_sources})
target_link_libraries(vantrel_lv2_tests PRIVATE GTest::gtest_main PkgConfig::LILV)
target_include_directories(vantrel_lv2_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(vantrel_lv2_tests PRIVATE
    VANTREL_LV2_BUNDLE="$<TARGET_FILE_DIR:Vantrel_LV2>"
    VANTREL_LV2_URI="${VANTREL_LV2_URI}")
vantrel_strict_warnings(${vantrel_lv2_test_sources})
add_dependencies(vantrel_lv2_tests Vantrel_LV2)
gtest_discover_tests(vantrel_lv2_tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "hosted" TIMEOUT 120)

# The file analyser: its engine and the built vantrel-analyse command, over files the tests
# write themselves (WAV) or make with Debian's ffmpeg command (every other format). A test
# executable of its own, so that only it links FFmpeg; it runs in the main build's CTest.
# The app's file analyser is compiled in too (the app itself is not a library to link).
file(GLOB vantrel_files_test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/files/*.cpp)
list(APPEND vantrel_files_test_sources ${CMAKE_SOURCE_DIR}/tests/standalone/AppFileAnalyserTest.cpp)
add_executable(vantrel_files_tests ${CMAKE_SOURCE_DIR}/tests/main.cpp ${vantrel_files_test_sources}
    ${CMAKE_SOURCE_DIR}/src/standalone/AppFileAnalyser.cpp)
vantrel_strict_warnings(${vantrel_files_test_sources})
set_property(SOURCE ${vantrel_files_test_sources} APPEND PROPERTY COMPILE_OPTIONS -Wno-dangling-else)
target_include_directories(vantrel_files_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
vantrel_use_shared_code(vantrel_files_tests)
target_link_libraries(vantrel_files_tests PRIVATE vantrel_files GTest::gtest Threads::Threads)
target_compile_definitions(vantrel_files_tests PRIVATE VANTREL_ANALYSE="$<TARGET_FILE:vantrel-analyse>")
add_dependencies(vantrel_files_tests vantrel-analyse)
gtest_discover_tests(vantrel_files_tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "files" TIMEOUT 300)
