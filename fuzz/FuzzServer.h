#pragma once
// A server folder for one fuzz run, made with the given items (D/PXS,
// D/Data/service/ and D/Data/tmp/ among them), and an end point over it,
// both made once: each new end point takes a client name of its own, and the
// names taken are remembered.

#include <initializer_list>
#include <string>

#include "fuzz/FuzzFolder.h"
#include "server/PXS_EndPoint.h"

class FuzzServer {
public:
    FuzzServer(const char* name, std::initializer_list<const char*> items) : fFolder(name, items)
    {
        if (fEndPoint.IsAccessible((fFolder.Path() + "/PXS").c_str()) != 0)
            __builtin_trap();
    }
    FuzzServer(const FuzzServer&) = delete;
    FuzzServer& operator=(const FuzzServer&) = delete;
    const std::string& Path() const { return fFolder.Path(); }
    PXS_EndPointFile& EndPoint() { return fEndPoint; }

private:
    FuzzFolder fFolder;
    PXS_EndPointFile fEndPoint;
};
