# Checks which binaries link FFmpeg: the app, which analyses files, must; the plug-ins, which a
# host loads beside its own copy of FFmpeg (of whatever version), must not. Reads each binary's
# DT_NEEDED entries with readelf. Run as:
#   cmake -DWITH="app;..." -DWITHOUT="plugin.so;..." -P CheckDecoderLinks.cmake

find_program(READELF readelf REQUIRED)

set(decoder_regex "lib(avformat|avcodec|avutil|avfilter|avdevice|swresample|swscale)\\.so")

function(needed_libraries binary out)
    execute_process(COMMAND ${READELF} -d ${binary}
        RESULT_VARIABLE result OUTPUT_VARIABLE dynamic ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "readelf cannot read ${binary} (${result}):\n${err}")
    endif()
    string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" entries "${dynamic}")
    if(NOT entries)
        message(FATAL_ERROR "${binary} lists no needed library: not a dynamically linked binary?")
    endif()
    set(${out} "${entries}" PARENT_SCOPE)
endfunction()

foreach(binary IN LISTS WITH)
    needed_libraries(${binary} entries)
    if(NOT entries MATCHES "${decoder_regex}")
        message(FATAL_ERROR "${binary} should link FFmpeg, but needs only:\n${entries}")
    endif()
endforeach()

foreach(binary IN LISTS WITHOUT)
    needed_libraries(${binary} entries)
    if(entries MATCHES "${decoder_regex}")
        message(FATAL_ERROR "${binary} links FFmpeg (${CMAKE_MATCH_0}); only the app may:\n${entries}")
    endif()
endforeach()
