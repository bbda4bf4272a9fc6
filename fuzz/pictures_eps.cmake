cx_fuzz(pictures_eps SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pictures_eps.cpp DEPS pictures)
