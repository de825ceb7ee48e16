# Run as a test (cmake -P): every one of our own sources in the compilation database that sees
# JUCE's module folder must see it as a system folder (-isystem), never as an ordinary one (-I),
# so that a warning raised inside JUCE's headers cannot stop our -Werror build. Sources built
# without JUCE (a plain C++ tool) are skipped.
# Takes COMPILE_COMMANDS (the database), SOURCE_DIR and JUCE_DIR (JUCE's module folder).

file(READ "${COMPILE_COMMANDS}" database)
string(JSON count LENGTH "${database}")
math(EXPR last "${count} - 1")
set(checked 0)

foreach(i RANGE ${last})
    string(JSON file GET "${database}" ${i} file)

    if(NOT file MATCHES "^${SOURCE_DIR}/(src|tests|tools|bench)/")
        continue()
    endif()

    string(JSON command GET "${database}" ${i} command)
    string(FIND "${command} " "-I${JUCE_DIR} " plain)
    string(FIND "${command} " "-isystem ${JUCE_DIR} " system)

    if(plain EQUAL -1 AND system EQUAL -1)
        continue()
    endif()

    if(NOT plain EQUAL -1)
        message(FATAL_ERROR "${file} does not take ${JUCE_DIR} as a system folder:\n${command}")
    endif()

    math(EXPR checked "${checked} + 1")
endforeach()

if(checked EQUAL 0)
    message(FATAL_ERROR "no source of ours found in ${COMPILE_COMMANDS}")
endif()

message(STATUS "${checked} sources take ${JUCE_DIR} as a system folder")
