cx_fuzz(pxspath SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pxspath.cpp DEPS server)
