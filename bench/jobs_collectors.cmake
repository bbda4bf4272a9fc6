cx_bench(jobs_collectors SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/jobs_collectors.cpp DEPS jobs cx_host)
