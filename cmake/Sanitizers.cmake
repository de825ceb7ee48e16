# Sanitizer builds, each in a build folder of its own (scripts/test makes both):
#
#   -DVANTREL_SANITIZER=address   AddressSanitizer + UndefinedBehaviorSanitizer. Built with clang,
#                                 the code also carries libFuzzer's coverage instrumentation, so
#                                 the same folder links the unit tests and the state fuzzer and
#                                 JUCE's modules are compiled once for both.
#   -DVANTREL_SANITIZER=thread    ThreadSanitizer, for the tests that run real threads.
#
# Everything (JUCE's modules included) is instrumented, at -O1 with debug information: enough
# speed for the tests, readable stack traces. Use CMAKE_BUILD_TYPE=RelWithDebInfo.

set(VANTREL_SANITIZER "" CACHE STRING "Sanitizer build: empty, address or thread")
set_property(CACHE VANTREL_SANITIZER PROPERTY STRINGS "" address thread)

if(VANTREL_SANITIZER STREQUAL "")
    return()
endif()

foreach(lang C CXX)
    set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O1 -g -DNDEBUG")
endforeach()
add_compile_options(-fno-omit-frame-pointer)

if(VANTREL_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        # Coverage for libFuzzer; harmless in the unit tests, which link without the fuzzer.
        add_compile_options(-fsanitize=fuzzer-no-link)
    endif()
elseif(VANTREL_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread)
    add_link_options(-fsanitize=thread)
else()
    message(FATAL_ERROR "VANTREL_SANITIZER must be empty, address or thread, not '${VANTREL_SANITIZER}'")
endif()

message(STATUS "Vantrel: sanitizer build (${VANTREL_SANITIZER})")
