cx_fuzz(pictures_factory SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pictures_factory.cpp DEPS pictures)
