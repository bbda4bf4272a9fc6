cx_fuzz(pxsparams SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pxsparams.cpp DEPS server)
