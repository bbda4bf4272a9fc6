cx_fuzz(pictures_jpeg SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pictures_jpeg.cpp DEPS pictures)
