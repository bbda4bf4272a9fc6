cx_fuzz(ustring SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ustring.cpp DEPS foundation)
