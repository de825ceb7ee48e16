# The two VST3 validators, run on the built bundle as CTest tests (label "validate"), when the
# workspace provides them in ../shared/tools (as CI does). Elsewhere, as on a user's machine,
# there are no such tests and nothing is reported.

set(VANTREL_VALIDATORS_DIR "${CMAKE_SOURCE_DIR}/../shared/tools" CACHE PATH
    "Folder holding pluginval and the VST3 SDK's validator; skipped when missing")

if(VANTREL_SANITIZER OR NOT EXISTS "${VANTREL_VALIDATORS_DIR}/pluginval"
   OR NOT EXISTS "${VANTREL_VALIDATORS_DIR}/validator")
    return()
endif()

message(STATUS "Vantrel: validators from ${VANTREL_VALIDATORS_DIR}")
get_target_property(vantrel_validated_bundle Vantrel_VST3 JUCE_PLUGIN_ARTEFACT_FILE)

# pluginval opens the editor, so it runs under the test command's virtual display.
add_test(NAME validate.pluginval
    COMMAND ${VANTREL_VALIDATORS_DIR}/pluginval --strictness-level 10 --validate ${vantrel_validated_bundle})
add_test(NAME validate.vst3sdk
    COMMAND ${VANTREL_VALIDATORS_DIR}/validator -e ${vantrel_validated_bundle})
set_tests_properties(validate.pluginval validate.vst3sdk PROPERTIES LABELS "validate" TIMEOUT 1200)
set_tests_properties(validate.pluginval PROPERTIES RESOURCE_LOCK desktop)
