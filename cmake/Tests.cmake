# Unit and integration tests (GoogleTest, run through CTest).
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
include(GoogleTest)

file(GLOB_RECURSE vantrel_test_sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/tests/main.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/*.cpp
    ${CMAKE_SOURCE_DIR}/tests/core/*.cpp
    ${CMAKE_SOURCE_DIR}/tests/analysis/*.cpp
    ${CMAKE_SOURCE_DIR}/tests/editor/*.cpp)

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
gtest_discover_tests(vantrel_tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "unit" TIMEOUT 300)

# JUCE's folders reach our own sources as system headers (see vantrel_juce_headers_as_system).
get_target_property(vantrel_juce_module_dir juce::juce_core INTERFACE_INCLUDE_DIRECTORIES)
add_test(NAME Build.JuceFoldersAreSystemHeadersForOurSources
    COMMAND ${CMAKE_COMMAND}
        -DCOMPILE_COMMANDS=${CMAKE_BINARY_DIR}/compile_commands.json
        -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
        -DJUCE_DIR=${vantrel_juce_module_dir}
        -P ${CMAKE_SOURCE_DIR}/cmake/CheckSystemIncludes.cmake)
set_tests_properties(Build.JuceFoldersAreSystemHeadersForOurSources PROPERTIES LABELS "unit")

# Loads the built VST3 bundle through JUCE's own VST3 hosting, as a host would.
get_target_property(vantrel_vst3_bundle Vantrel_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
juce_add_console_app(vantrel_hosted_tests PRODUCT_NAME "vantrel_hosted_tests")
target_sources(vantrel_hosted_tests PRIVATE
    ${CMAKE_SOURCE_DIR}/tests/hosted/HostedPluginTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/hosted/DamagedStateTest.cpp)
target_include_directories(vantrel_hosted_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(vantrel_hosted_tests PRIVATE
    JUCE_PLUGINHOST_VST3=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    VANTREL_VST3_BUNDLE="${vantrel_vst3_bundle}")
target_link_libraries(vantrel_hosted_tests PRIVATE
    juce::juce_audio_processors
    juce::juce_recommended_config_flags
    GTest::gtest)
add_dependencies(vantrel_hosted_tests Vantrel_VST3)
gtest_discover_tests(vantrel_hosted_tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "hosted" TIMEOUT 300)
