#pragma once
// What the shell needs of the palette and the dialogs, which sit above it:
// the user interface sets these once, before the host activates the
// XTension. Unset, the palette has no list (an empty selection, no
// redraw) and the dialogs' callbacks are not registered.

#include "jobs/CV_PageItemRef.h"
#include "platform/xt/HostServices.h"

struct ShellUIHooks {
    // The palette's list operations; they address the host's current
    // dialog, which the shell makes the palette first.
    void (*buildList)(Rect* rect);                  // null: the last layout
    int (*getSelection)(CV_PageItemRefList& list);  // appends; the count of selected rows
    void (*setSelection)(CV_PageItemRefList& list);
    void (*redrawLog)(void* unused);
    // The dialog callbacks, registered under the codes the hooks record gave.
    XTCallback palette;
    XTCallback preferences;
    XTCallback imageOptions;
};

void ShellSetUIHooks(const ShellUIHooks& hooks);
const ShellUIHooks& ShellHooks();
