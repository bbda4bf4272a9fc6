cx_fuzz(prefset SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/prefset.cpp DEPS prefs)
