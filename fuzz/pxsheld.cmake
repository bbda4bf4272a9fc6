cx_fuzz(pxsheld SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pxsheld.cpp DEPS server)
