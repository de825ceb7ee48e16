# Benchmarks (Google Benchmark): built with the tests, run by hand.
find_package(benchmark REQUIRED)

file(GLOB vantrel_bench_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
# The test binary's allocation counter, so that a benchmark can report heap allocations per paint.
add_executable(vantrel_bench ${vantrel_bench_sources} ${CMAKE_SOURCE_DIR}/tests/support/AllocationCounter.cpp)
vantrel_strict_warnings(${vantrel_bench_sources})
vantrel_use_shared_code(vantrel_bench)
target_link_libraries(vantrel_bench PRIVATE benchmark::benchmark vantrel_files)
target_include_directories(vantrel_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)

# What an audio cycle costs a host, wrapper included: the built LV2 bundle through lilv and the
# built VST3 through JUCE's VST3 hosting, beside the x42 EBU R128 meter. Its own executable: it
# hosts plug-ins, so JUCE's modules are compiled for it with VST3 hosting on.
set(vantrel_host_bench_sources ${CMAKE_SOURCE_DIR}/bench/host/host_bench.cpp)
juce_add_console_app(vantrel_host_bench PRODUCT_NAME "vantrel_host_bench")
target_sources(vantrel_host_bench PRIVATE ${vantrel_host_bench_sources})
vantrel_strict_warnings(${vantrel_host_bench_sources})
vantrel_host_the_plugins(vantrel_host_bench)
target_link_libraries(vantrel_host_bench PRIVATE benchmark::benchmark PkgConfig::LILV)
