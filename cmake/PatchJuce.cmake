# Two corrections to JUCE's VST3 wrapper: a bounds check when it restores a saved state (1, 2),
# and no allocation in its audio callback (3).
#
# The wrapper appends its own private data to every state it saves: an 8-byte zero, the data,
# its size as 8 bytes and the text "JUCEPrivateData". On restore it trusts that size without
# a bound: a damaged state whose size field holds any large value makes it compute an offset
# far outside the data (the unsigned subtraction wraps), read from there, and hand the
# processor a wrong length; a host reopening a damaged project crashes. The identifier is also
# compared through a UTF-8 String built from the last bytes, which can read a few bytes past
# the end.
#
# This file makes a patched copy of the wrapper source at configure time and lets the VST3
# target compile it instead of JUCE's file: the identifier is compared byte by byte, and the
# private section is honoured only when it lies wholly inside the data; otherwise the whole
# data goes to the processor, whose own parser checks its bounds. Each edit looks for exact
# text in JUCE's source; when a JUCE version no longer has it, configuring stops with a message
# saying which edit failed, rather than shipping an unpatched wrapper. Edit 3 only removes a
# cost that later JUCE versions no longer have: where the copy it replaces is not there, it is
# left out with a message.

include(${CMAKE_CURRENT_LIST_DIR}/JuceSources.cmake)
vantrel_juce_source(vantrel_vst3_client PatchJuce juce_audio_plugin_client_VST3 juce_audio_plugin_client_VST3.cpp)
get_filename_component(vantrel_vst3_client_dir ${vantrel_vst3_client} DIRECTORY)

# JUCE 7 keeps the wrapper in VST3/juce_VST3_Wrapper.cpp and includes it from the client file;
# later versions have the code in the client file itself.
set(vantrel_vst3_wrapper ${vantrel_vst3_client})
file(READ ${vantrel_vst3_client} vantrel_text)
if(NOT vantrel_text MATCHES "kJucePrivateDataIdentifier" AND EXISTS ${vantrel_vst3_client_dir}/VST3/juce_VST3_Wrapper.cpp)
    set(vantrel_vst3_wrapper ${vantrel_vst3_client_dir}/VST3/juce_VST3_Wrapper.cpp)
    file(READ ${vantrel_vst3_wrapper} vantrel_text)
endif()
get_filename_component(vantrel_vst3_wrapper_dir ${vantrel_vst3_wrapper} DIRECTORY)

function(vantrel_patch_fail what)
    message(FATAL_ERROR "PatchJuce: ${vantrel_vst3_wrapper} does not contain the expected code "
                        "(${what}). This JUCE version's VST3 wrapper differs from the ones the "
                        "bounds check was written for: review its setStateInformation and update "
                        "cmake/PatchJuce.cmake.")
endfunction()

# Replaces the one occurrence of the literal text `from` with `to`.
macro(vantrel_patch_literal from to)
    string(FIND "${vantrel_text}" "${from}" vantrel_at)
    string(FIND "${vantrel_text}" "${from}" vantrel_last REVERSE)
    if(vantrel_at EQUAL -1 OR NOT vantrel_at EQUAL vantrel_last)
        vantrel_patch_fail("exactly one '${from}'")
    endif()
    string(REPLACE "${from}" "${to}" vantrel_text "${vantrel_text}")
endmacro()

# 1. Compare the identifier byte by byte instead of decoding the last bytes as UTF-8.
set(vantrel_magic_regex
    "String magic \\(CharPointer_UTF8 \\(buffer \\+ size - jucePrivDataIdentifierSize\\),[ \t\r\n]*CharPointer_UTF8 \\(buffer \\+ size\\)\\);")
if(NOT vantrel_text MATCHES "${vantrel_magic_regex}")
    vantrel_patch_fail("the String magic built from the last bytes")
endif()
string(REGEX REPLACE "${vantrel_magic_regex}"
    "const bool vantrelHasPrivateData = std::memcmp (buffer + size - jucePrivDataIdentifierSize, kJucePrivateDataIdentifier, jucePrivDataIdentifierSize) == 0; // patched: cmake/PatchJuce.cmake"
    vantrel_text "${vantrel_text}")
vantrel_patch_literal("if (magic == kJucePrivateDataIdentifier)" "if (vantrelHasPrivateData)")

# 2. Bound the private-data size read from the data.
vantrel_patch_literal("pluginInstance->setStateInformation (data, static_cast<int> (size));"
                      "pluginInstance->setStateInformation (data, static_cast<int> (size));")
vantrel_patch_literal("privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);" [=[
privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);

                // Patched (cmake/PatchJuce.cmake): the size comes from the data itself. The
                // leading 8-byte marker, the section, its size and the identifier must all lie
                // inside the data; if not, the trailer is damaged and is ignored.
                const auto vantrelTrailerSize = (uint64) (jucePrivDataIdentifierSize + 2 * sizeof (uint64));

                if (size < vantrelTrailerSize || privateDataSize > size - vantrelTrailerSize)
                {
                    pluginInstance->setStateInformation (data, static_cast<int> (size));
                    return;
                }]=])

set(vantrel_patched_dir ${CMAKE_BINARY_DIR}/juce-patched)

# 3. No allocation in the audio callback. JUCE 7's wrapper maps the host's buses to the
# processor's channels on every block through juce_VST3Common.h, whose loop over the input buses
# takes each bus's channel mapping by value: a copy of a std::vector and a BigInteger, an
# allocation and a free on the audio thread at every block. The wrapper includes a patched copy
# of that header which takes the mapping by reference, as later JUCE versions do; where JUCE's
# header has no such copy (later versions), the wrapper stays as it is.
set(vantrel_vst3_common_include "#include <juce_audio_processors/format_types/juce_VST3Common.h>")
set(vantrel_vst3_common ${vantrel_vst3_client_dir}/../juce_audio_processors/format_types/juce_VST3Common.h)
set(vantrel_mapping_copy "const auto mapping = map[busIndex];")
set(vantrel_common_patched FALSE)
if(EXISTS ${vantrel_vst3_common})
    file(READ ${vantrel_vst3_common} vantrel_common_text)
    string(FIND "${vantrel_common_text}" "${vantrel_mapping_copy}" vantrel_at)
    string(FIND "${vantrel_common_text}" "${vantrel_mapping_copy}" vantrel_last REVERSE)
    string(FIND "${vantrel_text}" "${vantrel_vst3_common_include}" vantrel_include_at)
    if(NOT vantrel_at EQUAL -1 AND vantrel_at EQUAL vantrel_last AND NOT vantrel_include_at EQUAL -1)
        string(REPLACE "${vantrel_mapping_copy}"
                       "const auto& mapping = map[busIndex]; // patched: cmake/PatchJuce.cmake"
                       vantrel_common_text "${vantrel_common_text}")
        file(WRITE ${vantrel_patched_dir}/juce_VST3Common.h.new "${vantrel_common_text}")
        configure_file(${vantrel_patched_dir}/juce_VST3Common.h.new ${vantrel_patched_dir}/juce_VST3Common.h COPYONLY)
        vantrel_patch_literal("${vantrel_vst3_common_include}"
                              "#include \"juce_VST3Common.h\" // patched copy: cmake/PatchJuce.cmake")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vantrel_vst3_common})
        set(vantrel_common_patched TRUE)
    endif()
endif()
if(vantrel_common_patched)
    message(STATUS "Vantrel: VST3 wrapper's bus mapping patched to take no copy in the audio callback")
else()
    message(STATUS "Vantrel: VST3 wrapper's bus mapping left as it is (this JUCE copies no mapping per block)")
endif()

get_filename_component(vantrel_wrapper_name ${vantrel_vst3_wrapper} NAME)
file(WRITE ${vantrel_patched_dir}/${vantrel_wrapper_name}.new "${vantrel_text}")
configure_file(${vantrel_patched_dir}/${vantrel_wrapper_name}.new
               ${vantrel_patched_dir}/${vantrel_wrapper_name} COPYONLY)

if(vantrel_vst3_wrapper STREQUAL vantrel_vst3_client)
    set(vantrel_patched_client ${vantrel_patched_dir}/${vantrel_wrapper_name})
else()
    set(vantrel_patched_client ${vantrel_patched_dir}/juce_audio_plugin_client_VST3.cpp)
    file(WRITE ${vantrel_patched_client}.new
         "// JUCE's client file with its wrapper replaced by the patched copy (cmake/PatchJuce.cmake).\n"
         "#include \"${vantrel_wrapper_name}\"\n")
    configure_file(${vantrel_patched_client}.new ${vantrel_patched_client} COPYONLY)
endif()

# The VST3 target compiles the patched client file; its relative includes resolve through the
# folder of the original, which goes after every other include folder.
get_target_property(vantrel_all_client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(TRANSFORM vantrel_all_client_sources REPLACE "^${vantrel_vst3_client}$" "${vantrel_patched_client}")
set_target_properties(juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${vantrel_all_client_sources}")
target_include_directories(juce_audio_plugin_client_VST3 AFTER INTERFACE ${vantrel_vst3_wrapper_dir})

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${vantrel_vst3_client} ${vantrel_vst3_wrapper})
message(STATUS "Vantrel: VST3 wrapper patched with a bounds check (${vantrel_patched_client})")
