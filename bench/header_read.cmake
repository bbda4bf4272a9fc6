# A plain program, not a Google Benchmark: bench/header_vs_identify.sh times it.
add_executable(bench_header_read ${CMAKE_CURRENT_SOURCE_DIR}/HeaderRead.cpp
  ${CMAKE_SOURCE_DIR}/tests/pictures/PictureFixtures.cpp)
cx_warnings(bench_header_read)
target_include_directories(bench_header_read PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(bench_header_read PRIVATE pictures TIFF::TIFF JPEG::JPEG)
