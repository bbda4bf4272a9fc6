cx_fuzz(pxsconfig SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pxsconfig.cpp DEPS server)
