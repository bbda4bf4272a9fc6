cx_fuzz(pictures_pcd SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pictures_pcd.cpp DEPS pictures)
