cx_fuzz(pictures_tiff SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pictures_tiff.cpp DEPS pictures)
