cx_fuzz(host_measure SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host_measure.cpp DEPS cx_host)
