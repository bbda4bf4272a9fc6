cx_fuzz(prefs SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/prefs.cpp DEPS prefs)
