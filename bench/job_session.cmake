# The job commands on a document of N boxes, through the plug-in in the
# stand-in host and the stand-in image server (which comes with the tests).
if(TARGET cx_peer)
  cx_bench(job_session SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/JobSessionBench.cpp
    DEPS cx_host cx_peer jobs prefs server cx_resources TIFF::TIFF)
  add_dependencies(bench_job_session CorvenXPress)
  target_compile_definitions(bench_job_session PRIVATE CX_PLUGIN_FILE="$<TARGET_FILE:CorvenXPress>")
endif()
