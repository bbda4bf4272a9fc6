// The entry point the host looks up by name when it loads the XTension.
#include "jobs/LogMessages.h"
#include "shell/XTShell.h"

// The user interface hands its palette, dialogs and log view to the shell
// and the actions before the shell activates.
#if __has_include("ui/CV_InstallUI.h")
#include "ui/CV_InstallUI.h"
#define CX_INSTALL_UI() CV_InstallUI()
#else
#define CX_INSTALL_UI() ((void)0)
#endif

namespace {
// The host may unload the library: the log's memory goes with it.
struct ReleaseAtUnload {
    ~ReleaseAtUnload() { ClearLog(); }
} gReleaseAtUnload;
}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t XTActivateCallback(XTActivateRecord* record)
{
    CX_INSTALL_UI();
    return ShellActivate(record);
}
