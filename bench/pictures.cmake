cx_bench(pictures
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PictureHeaderBench.cpp ${CMAKE_SOURCE_DIR}/tests/pictures/PictureFixtures.cpp
  DEPS pictures TIFF::TIFF JPEG::JPEG)
