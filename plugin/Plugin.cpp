// The entry point the host looks up by name when it loads the XTension.
#include "jobs/LogMessages.h"
#include "shell/XTShell.h"

namespace {
// The host may unload the library: the log's memory goes with it.
struct ReleaseAtUnload {
    ~ReleaseAtUnload() { ClearLog(); }
} gReleaseAtUnload;
} // namespace

#if __has_include("ui/UserInterface.h")
// The user interface defines the entry point: it installs the palette and
// the dialogs, then activates the shell. This keeps it in the library.
#include "ui/UserInterface.h"
[[gnu::used]] int32_t (*const kEntryPoint)(XTActivateRecord*) = XTActivateCallback;
#else
extern "C" __attribute__((visibility("default"))) int32_t XTActivateCallback(XTActivateRecord* record)
{
    return ShellActivate(record);
}
#endif
