cx_fuzz(pxsreceipt SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pxsreceipt.cpp DEPS server)
