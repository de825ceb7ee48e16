# Benchmarks (Google Benchmark): built with the tests, run by hand.
find_package(benchmark REQUIRED)

file(GLOB vantrel_bench_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
# The test binary's allocation counter, so that a benchmark can report heap allocations per paint.
add_executable(vantrel_bench ${vantrel_bench_sources} ${CMAKE_SOURCE_DIR}/tests/support/AllocationCounter.cpp)
vantrel_strict_warnings(${vantrel_bench_sources})
vantrel_use_shared_code(vantrel_bench)
target_link_libraries(vantrel_bench PRIVATE benchmark::benchmark vantrel_files)
target_include_directories(vantrel_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
