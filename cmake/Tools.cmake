# Command-line tools built with the tests; none of them is installed.

# vantrel_snapshot: renders the editor into a PNG, headless (see tools/snapshot/main.cpp).
file(GLOB vantrel_snapshot_sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/tools/snapshot/*.cpp
    ${CMAKE_SOURCE_DIR}/tools/snapshot/*.h)
# --file analyses a file with the app's own file engine and analyser.
add_executable(vantrel_snapshot ${vantrel_snapshot_sources} ${CMAKE_SOURCE_DIR}/src/standalone/AppFileAnalyser.cpp)
vantrel_use_shared_code(vantrel_snapshot)
target_link_libraries(vantrel_snapshot PRIVATE vantrel_files)
vantrel_strict_warnings(${vantrel_snapshot_sources})

# The tests run the tool as a child process, so it must be built first.
if(TARGET vantrel_tests)
    add_dependencies(vantrel_tests vantrel_snapshot)
    target_compile_definitions(vantrel_tests PRIVATE
        VANTREL_SNAPSHOT_TOOL="$<TARGET_FILE:vantrel_snapshot>")
endif()
