cx_fuzz(jobs_slugs SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/jobs_slugs.cpp DEPS jobs)
