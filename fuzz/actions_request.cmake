cx_fuzz(actions_request SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/actions_request.cpp DEPS actions)
