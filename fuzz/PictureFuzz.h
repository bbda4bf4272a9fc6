#pragma once
// The readers take a path: the input goes into an in-memory file.

#include <string>

#include "FuzzInput.h"
#include "foundation/UException.h"
#include "pictures/Proxy_FileIOProcess.h"

// One header read as the factory runs it.
template <class R, class... Args>
void FuzzRead(const std::string& path, Args... args)
{
    R reader(args...);
    reader.SetFileName(path.c_str());
    reader.SetMode(IMG_FileIOProcess::kModeHeaderOnly);
    try {
        reader.Start();
        reader.Run();
        reader.Stop();
        char hiRes[512];
        reader.GetHiResPath(hiRes, sizeof hiRes);
    } catch (const IMG_Exception&) {
        reader.Stop();
    }
}
