# Runs lilv's lv2info over the built LV2 bundle, as LV2 hosts read it: it must find the plug-in
# under its URI, print no warning or error, and report the identity, the class, the UI and the
# ports. Run as: cmake -DBUNDLE_DIR=... -DURI=... -P lv2info.cmake

find_program(LV2INFO lv2info REQUIRED)

# The built bundle's folder first; then the LV2 definitions of lv2-dev, which name the plug-in classes.
set(ENV{LV2_PATH} "${BUNDLE_DIR}:/usr/lib/lv2")
execute_process(COMMAND ${LV2INFO} ${URI}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)

if(NOT result EQUAL 0)
    message(FATAL_ERROR "lv2info failed (${result}):\n${err}\n${out}")
endif()
if(NOT err STREQUAL "")
    message(FATAL_ERROR "lv2info printed warnings:\n${err}")
endif()

set(expected
    "^${URI}\n"
    "Name: +Vantrel\n"
    "Class: +Analyser Plugin\n"
    "Author: +Orlenn\n"
    "Author Homepage: +https://github.com/orlenn/vantrel\n"
    "UIs:\n\t+${URI}:UI\n\t+Class: +http://lv2plug.in/ns/extensions/ui#X11UI"
    "Extension Data: +http://lv2plug.in/ns/ext/state#interface"
    "Symbol: +audio_in_1\n"
    "Symbol: +audio_in_2\n"
    "Symbol: +audio_out_1\n"
    "Symbol: +audio_out_2\n")
foreach(pattern IN LISTS expected)
    if(NOT out MATCHES "${pattern}")
        message(FATAL_ERROR "lv2info output lacks '${pattern}':\n${out}")
    endif()
endforeach()

# No e-mail line for an empty address (it would name the TTL file itself).
if(out MATCHES "Author Email")
    message(FATAL_ERROR "lv2info shows an author e-mail:\n${out}")
endif()
message(STATUS "lv2info: ${URI} reads cleanly")
