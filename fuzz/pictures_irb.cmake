cx_fuzz(pictures_irb SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pictures_irb.cpp DEPS pictures)
