cx_fuzz(ufilespec SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ufilespec.cpp DEPS foundation)
