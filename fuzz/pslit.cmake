cx_fuzz(pslit SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pslit.cpp DEPS foundation)
