cx_fuzz(icons SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/icons.cpp DEPS cx_os)
