# Bounds check for JUCE's MP3 decoder, which the plug-ins read dropped and reference files with.
#
# Its intensity-stereo step (Layer3SideInfo::Info::doIStereo) walks the scale-factor bands of a
# granule from the band the frame's side information names. A damaged frame can name a band
# past the last one, and the step then scales up to a band's width of samples beyond the end of
# the decoder's hybridIn[2][32][18] buffer, writing over the decoder's other state: a damaged
# MP3 dropped on a plug-in's window could crash its host.
#
# This file makes a patched copy of the MP3 decoder at configure time, and a copy of the
# juce_audio_formats module's source that includes it instead of JUCE's; every sample the step
# touches is then checked against the buffer's 576 values per channel. Each edit looks for exact
# text in JUCE's source; when a JUCE version no longer has it, configuring stops with a message
# saying so, rather than building an unchecked decoder.

include(${CMAKE_CURRENT_LIST_DIR}/JuceSources.cmake)
vantrel_juce_source(vantrel_formats_module PatchJuceMp3 juce::juce_audio_formats juce_audio_formats.cpp)
get_filename_component(vantrel_formats_dir ${vantrel_formats_module} DIRECTORY)
set(vantrel_mp3_source ${vantrel_formats_dir}/codecs/juce_MP3AudioFormat.cpp)

function(vantrel_mp3_patch_fail what)
    message(FATAL_ERROR "PatchJuceMp3: ${what}. This JUCE version's MP3 decoder differs from the ones "
                        "the bounds check was written for: review Layer3SideInfo::Info::doIStereo and "
                        "update cmake/PatchJuceMp3.cmake.")
endfunction()

file(READ ${vantrel_mp3_source} vantrel_mp3)
string(FIND "${vantrel_mp3}" "void doIStereo (" vantrel_from)
if(vantrel_from EQUAL -1)
    vantrel_mp3_patch_fail("${vantrel_mp3_source} has no doIStereo")
endif()
string(SUBSTRING "${vantrel_mp3}" ${vantrel_from} -1 vantrel_rest)
# The step is the structure's last member function: its data members follow it.
string(FIND "${vantrel_rest}" "int scfsi;" vantrel_end)
if(vantrel_end EQUAL -1)
    vantrel_mp3_patch_fail("cannot find the end of doIStereo")
endif()
string(SUBSTRING "${vantrel_rest}" 0 ${vantrel_end} vantrel_step)
string(SUBSTRING "${vantrel_rest}" ${vantrel_end} -1 vantrel_tail)
string(SUBSTRING "${vantrel_mp3}" 0 ${vantrel_from} vantrel_head)

# Every access of the step is one of 5 scalings of a sample pair (15 accesses); each is guarded.
# (Counted by matches that hold no semicolon: CMake would split those into list items.)
set(vantrel_scale_regex
    "(const )?float v = xr\\[0\\]\\[index\\];[ \t\r\n]*xr\\[0\\]\\[index\\] = v \\* t1;[ \t\r\n]*xr\\[1\\]\\[index\\] = v \\* t2;")
string(REGEX MATCHALL "xr\\[[01]\\]\\[index\\]" vantrel_accesses "${vantrel_step}")
list(LENGTH vantrel_accesses vantrel_access_count)
string(REGEX REPLACE "${vantrel_scale_regex}"
    "if (index < 32 * 18) { const float v = xr[0][index]@@ xr[0][index] = v * t1@@ xr[1][index] = v * t2@@ } // patched: cmake/PatchJuceMp3.cmake"
    vantrel_step "${vantrel_step}")
string(REGEX MATCHALL "patched: cmake/PatchJuceMp3" vantrel_guards "${vantrel_step}")
list(LENGTH vantrel_guards vantrel_count)
if(NOT vantrel_count EQUAL 5 OR NOT vantrel_access_count EQUAL 15)
    vantrel_mp3_patch_fail("doIStereo scales its samples in ${vantrel_count} recognised places (${vantrel_access_count} accesses), not the 5 (15) expected")
endif()
string(REPLACE "@@" ";" vantrel_step "${vantrel_step}")

set(vantrel_mp3_patched_dir ${CMAKE_BINARY_DIR}/juce-patched)
file(WRITE ${vantrel_mp3_patched_dir}/juce_MP3AudioFormat.cpp.new "${vantrel_head}${vantrel_step}${vantrel_tail}")
configure_file(${vantrel_mp3_patched_dir}/juce_MP3AudioFormat.cpp.new
               ${vantrel_mp3_patched_dir}/juce_MP3AudioFormat.cpp COPYONLY)

# The module's source, including the patched decoder; its other relative includes resolve
# through the module's folder, which goes after every other include folder.
file(READ ${vantrel_formats_module} vantrel_module)
string(FIND "${vantrel_module}" "#include \"codecs/juce_MP3AudioFormat.cpp\"" vantrel_at)
if(vantrel_at EQUAL -1)
    vantrel_mp3_patch_fail("${vantrel_formats_module} does not include codecs/juce_MP3AudioFormat.cpp")
endif()
string(REPLACE "#include \"codecs/juce_MP3AudioFormat.cpp\""
               "#include \"${vantrel_mp3_patched_dir}/juce_MP3AudioFormat.cpp\" // patched: cmake/PatchJuceMp3.cmake"
               vantrel_module "${vantrel_module}")
file(WRITE ${vantrel_mp3_patched_dir}/juce_audio_formats.cpp.new "${vantrel_module}")
configure_file(${vantrel_mp3_patched_dir}/juce_audio_formats.cpp.new
               ${vantrel_mp3_patched_dir}/juce_audio_formats.cpp COPYONLY)

get_target_property(vantrel_all_formats_sources juce::juce_audio_formats INTERFACE_SOURCES)
list(TRANSFORM vantrel_all_formats_sources REPLACE "^${vantrel_formats_module}$" "${vantrel_mp3_patched_dir}/juce_audio_formats.cpp")
get_target_property(vantrel_formats_target juce::juce_audio_formats ALIASED_TARGET)
if(NOT vantrel_formats_target)
    set(vantrel_formats_target juce::juce_audio_formats)
endif()
set_target_properties(${vantrel_formats_target} PROPERTIES INTERFACE_SOURCES "${vantrel_all_formats_sources}")
target_include_directories(${vantrel_formats_target} AFTER INTERFACE ${vantrel_formats_dir})

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vantrel_formats_module} ${vantrel_mp3_source})
message(STATUS "Vantrel: JUCE's MP3 decoder patched with a bounds check (${vantrel_mp3_patched_dir})")
