#pragma once
// Hands the palette's list and log operations and the dialogs' callbacks to
// the shell and the actions, which sit below them. Called once, before the
// host activates the XTension.

#include "platform/xt/HostServices.h"

void CVInstallUserInterface();

// The XTension's entry point: the user interface installed, then the
// shell's activation.
extern "C" int32_t XTActivateCallback(XTActivateRecord* record);
