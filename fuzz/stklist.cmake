cx_fuzz(stklist SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/stklist.cpp DEPS foundation)
