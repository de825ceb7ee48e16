# Compiler settings shared by every target of the project.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    # juce_core expands __DATE__ and __TIME__; without the sloppiness every build would miss the
    # cache. The base directory makes paths relative, so fresh clones share cached objects.
    set(vantrel_ccache_env CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR=${CMAKE_SOURCE_DIR})
    set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${vantrel_ccache_env} ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${vantrel_ccache_env} ${CCACHE_PROGRAM})
endif()

if(VANTREL_LTO)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
endif()

# Strict warnings, as errors, on our own files only: JUCE's sources keep their own settings.
function(vantrel_strict_warnings)
    set_source_files_properties(${ARGN} PROPERTIES
        COMPILE_OPTIONS "-Wall;-Wextra;-Wshadow;-Wconversion;-Wno-sign-conversion;-Wnon-virtual-dtor;-Woverloaded-virtual;-Werror")
    if(VANTREL_SANITIZER)
        # Sanitizer builds use clang, whose warnings differ from GCC's; the main build keeps
        # them as errors, these builds only report them.
        set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -Wno-error)
    endif()
endfunction()
