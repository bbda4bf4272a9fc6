#pragma once
// Stands in for the C library's open in a test program: before the next
// open of one path it runs a step of the test's, as another process that
// changes the file at that moment would.

#include <functional>
#include <string>

namespace OpenSpy {

// Runs step once, before the next open of path (the same text).
void Before(const std::string& path, std::function<void()> step);
// Forgets a step not run yet.
void Reset();

}  // namespace OpenSpy
