# Benchmarks (Google Benchmark): built with the tests, run by hand.
find_package(benchmark REQUIRED)

file(GLOB vantrel_bench_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
add_executable(vantrel_bench ${vantrel_bench_sources})
vantrel_strict_warnings(${vantrel_bench_sources})
vantrel_use_shared_code(vantrel_bench)
target_link_libraries(vantrel_bench PRIVATE benchmark::benchmark)
target_include_directories(vantrel_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
