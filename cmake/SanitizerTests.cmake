# Targets of the sanitizer builds (see Sanitizers.cmake). scripts/test builds only these.

if(VANTREL_SANITIZER STREQUAL "thread")
    # The tests that run real threads against the processor, the file job, the batch's workers
    # and the reference (its side-chain thread and its file job), and nothing else:
    # the TSan build compiles JUCE's modules, the plug-in's code, the file engine and these files only.
    set(vantrel_threaded_test_sources
        ${CMAKE_SOURCE_DIR}/tests/main.cpp
        ${CMAKE_SOURCE_DIR}/tests/support/AllocationCounter.cpp
        ${CMAKE_SOURCE_DIR}/tests/core/StereoFifoStressTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/analysis/LoudnessTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/editor/EditorLifecycleTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/files/BatchTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/files/FileJobTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/files/FileViewsTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/core/ReferenceTest.cpp)

    add_executable(vantrel_threaded_tests ${vantrel_threaded_test_sources})
    target_include_directories(vantrel_threaded_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    vantrel_use_shared_code(vantrel_threaded_tests)
    # The file job runs the analyser's engine on threads of its own (decoding, meters, the
    # views' two halves, the window polling it), so its tests run here too, with the engine
    # compiled under TSan.
    target_link_libraries(vantrel_threaded_tests PRIVATE vantrel_files GTest::gtest Threads::Threads)
    target_compile_definitions(vantrel_threaded_tests PRIVATE
        VANTREL_ANALYSE="$<TARGET_FILE:vantrel-analyse>"
        VANTREL_TEST_OUTPUT_DIR="${CMAKE_BINARY_DIR}/test-artefacts"
        VANTREL_RUNTIME_OWNS_ALLOCATION=1)
    gtest_discover_tests(vantrel_threaded_tests
        TEST_PREFIX "tsan."
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "tsan" TIMEOUT 600
                   ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1")
endif()

if(VANTREL_SANITIZER STREQUAL "address")
    # JUCE's FLAC reader scales every sample with a left shift, negative ones too: undefined in
    # C++17, arithmetic on every compiler we build with (and defined from C++20). That one check
    # is left out of JUCE's audio formats module alone (cmake/PatchJuceMp3.cmake's copy of its
    # source); everything else is still checked there.
    get_target_property(vantrel_format_sources juce::juce_audio_formats INTERFACE_SOURCES)
    foreach(source IN LISTS vantrel_format_sources)
        if(source MATCHES "/juce_audio_formats\\.cpp$")
            set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=shift-base)
        endif()
    endforeach()
endif()

if(VANTREL_SANITIZER STREQUAL "address" AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # libFuzzer target over the saved-state path (tests/fuzz/StateFuzzer.cpp).
    add_executable(vantrel_fuzz_state ${CMAKE_SOURCE_DIR}/tests/fuzz/StateFuzzer.cpp)
    target_include_directories(vantrel_fuzz_state PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    vantrel_use_shared_code(vantrel_fuzz_state)
    target_compile_options(vantrel_fuzz_state PRIVATE -fsanitize=fuzzer)
    target_link_options(vantrel_fuzz_state PRIVATE -fsanitize=fuzzer)
    vantrel_strict_warnings(${CMAKE_SOURCE_DIR}/tests/fuzz/StateFuzzer.cpp)

    # A short, reproducible run from the seed corpus; new inputs go to a scratch folder so the
    # repository's corpus stays as committed. tools/fuzz-state runs it for as long as asked.
    set(vantrel_fuzz_scratch ${CMAKE_BINARY_DIR}/fuzz-corpus)
    file(MAKE_DIRECTORY ${vantrel_fuzz_scratch})
    add_test(NAME fuzz.StateShortRun
        COMMAND $<TARGET_FILE:vantrel_fuzz_state> -runs=30000 -seed=1 -timeout=1 -max_len=4096
                -rss_limit_mb=2048 -print_final_stats=1
                ${vantrel_fuzz_scratch} ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus)
    set_tests_properties(fuzz.StateShortRun PROPERTIES LABELS "fuzz" TIMEOUT 600)

    # libFuzzer target over the plug-ins' decoder, JUCE's readers (tests/fuzz/JuceReaderFuzzer.cpp):
    # JUCE's modules are compiled into the shared code with the sanitizers, so its readers are
    # checked too. Run by hand (tools/fuzz-media's seeds serve), one extension at a time.
    add_executable(vantrel_fuzz_juce_readers ${CMAKE_SOURCE_DIR}/tests/fuzz/JuceReaderFuzzer.cpp)
    vantrel_use_shared_code(vantrel_fuzz_juce_readers)
    target_compile_options(vantrel_fuzz_juce_readers PRIVATE -fsanitize=fuzzer)
    target_link_options(vantrel_fuzz_juce_readers PRIVATE -fsanitize=fuzzer)
    vantrel_strict_warnings(${CMAKE_SOURCE_DIR}/tests/fuzz/JuceReaderFuzzer.cpp)

    # libFuzzer target over the file analyser's decoding and measuring (tests/fuzz/MediaFuzzer.cpp):
    # the plain library only, no JUCE. FFmpeg's own libraries are Debian's, not instrumented:
    # the sanitizers watch our code and what it hands to FFmpeg and takes from it.
    add_executable(vantrel_fuzz_media ${CMAKE_SOURCE_DIR}/tests/fuzz/MediaFuzzer.cpp)
    target_link_libraries(vantrel_fuzz_media PRIVATE vantrel_files)
    target_compile_options(vantrel_fuzz_media PRIVATE -fsanitize=fuzzer)
    target_link_options(vantrel_fuzz_media PRIVATE -fsanitize=fuzzer)
    vantrel_strict_warnings(${CMAKE_SOURCE_DIR}/tests/fuzz/MediaFuzzer.cpp)

    # Its seeds, a fraction of a second in every format the file tests make, are made with
    # Debian's ffmpeg into the build folder first; new inputs go to a scratch folder of their own.
    set(vantrel_media_seeds ${CMAKE_BINARY_DIR}/fuzz-media-seeds)
    set(vantrel_media_scratch ${CMAKE_BINARY_DIR}/fuzz-media-corpus)
    file(MAKE_DIRECTORY ${vantrel_media_scratch})
    add_test(NAME fuzz.MediaSeeds COMMAND ${CMAKE_SOURCE_DIR}/tests/fuzz/make-media-seeds ${vantrel_media_seeds})
    set_tests_properties(fuzz.MediaSeeds PROPERTIES LABELS "fuzz" TIMEOUT 120 FIXTURES_SETUP media-seeds)
    # A short run, bounded in inputs and time (about 3 minutes on two busy cores at most).
    add_test(NAME fuzz.MediaShortRun
        COMMAND $<TARGET_FILE:vantrel_fuzz_media> -runs=20000 -max_total_time=150 -seed=1 -timeout=10
                -max_len=24576 -rss_limit_mb=2048 -print_final_stats=1
                ${vantrel_media_scratch} ${vantrel_media_seeds})
    set_tests_properties(fuzz.MediaShortRun PROPERTIES LABELS "fuzz" TIMEOUT 600 FIXTURES_REQUIRED media-seeds)
endif()
