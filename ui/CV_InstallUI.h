#pragma once
// Hands the palette's list and log operations and the dialogs' callbacks to
// the shell and the actions, which sit below them. Called once, before the
// host activates the XTension.

void CV_InstallUI();
