include_guard(GLOBAL)

# Sets `out` to the one source of JUCE's target whose name is `file_name` (a module's or a
# plug-in client's .cpp), as the target hands it to its consumers; configuring stops, naming
# `who`, when the target has none or more than one, so that a patch is never applied blindly.
function(vantrel_juce_source out who target file_name)
    get_target_property(sources ${target} INTERFACE_SOURCES)
    string(REPLACE "." "\\." pattern "${file_name}")
    list(FILTER sources INCLUDE REGEX "/${pattern}$")
    list(LENGTH sources count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "${who}: cannot find ${file_name} among the sources of ${target}")
    endif()
    set(${out} ${sources} PARENT_SCOPE)
endfunction()
