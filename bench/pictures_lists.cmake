cx_bench(pictures_lists SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/CursorListBench.cpp DEPS pictures)
