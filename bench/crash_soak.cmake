# The crash soak: job commands killed at random moments, then restarted, and
# what they leave counted. Run by bench/crash_soak.sh, never by the tests.
if(TARGET cx_peer AND TARGET cx_host)
  add_executable(crash_soak ${CMAKE_CURRENT_SOURCE_DIR}/CrashSoak.cpp)
  cx_warnings(crash_soak)
  target_include_directories(crash_soak PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(crash_soak PRIVATE actions cx_host cx_peer)
endif()
