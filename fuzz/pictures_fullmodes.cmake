cx_fuzz(pictures_fullmodes SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pictures_fullmodes.cpp DEPS pictures cx_imaging)
