cx_fuzz(finderinfo SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/finderinfo.cpp DEPS cx_os)
