# Compiler settings shared by every target of the project.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    # juce_core expands __DATE__ and __TIME__; without the sloppiness every build would miss the
    # cache. The base directory makes paths relative, so fresh clones share cached objects; the
    # sanitizer builds carry debug information, whose build folder would otherwise be hashed too.
    set(vantrel_ccache_env CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1)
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

# JUCE's headers reach our targets as system headers, so that a warning raised inside JUCE
# (JUCE 8's headers raise -Wconversion) cannot stop our -Werror build; our own files keep
# every warning. Walks the link interface of the given JUCE targets, because a module pulls
# in further header targets (the VST3 and LV2 SDKs) and pkg-config targets of its own.
function(vantrel_juce_headers_as_system)
    set(pending ${ARGN})
    set(seen)

    while(pending)
        list(POP_FRONT pending name)

        if(NOT TARGET "${name}")
            continue()
        endif()

        get_target_property(real "${name}" ALIASED_TARGET)
        if(NOT real)
            set(real "${name}")
        endif()

        if(real IN_LIST seen)
            continue()
        endif()
        list(APPEND seen "${real}")

        get_target_property(includes "${real}" INTERFACE_INCLUDE_DIRECTORIES)
        if(includes)
            set_property(TARGET "${real}" PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${includes}")
        endif()

        get_target_property(links "${real}" INTERFACE_LINK_LIBRARIES)
        if(links)
            list(APPEND pending ${links})
        endif()
    endwhile()
endfunction()
