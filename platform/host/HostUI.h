#pragma once
// What the stand-in host's document side and its user-interface side share.

#include "platform/xt/HostServices.h"

#include <string>

namespace cxhost {

extern const XTMenuFns kMenuFns;
extern const XTDialogFns kDialogFns;
extern const XTDialogItemFns kDialogItemFns;
extern const XTListFns kListFns;
extern const XTElementFns kElementFns;
extern const XTTextFns kTextFns;

// Puts the plug-in settings (host version, refusal, withheld groups,
// scripts, application state) back to their defaults.
void ResetUISettings();

// Host strings.
XTString MakeHostString(std::string bytes);
std::string HostStringBytes(XTString s);  // empty for null
void SetHostStringBytes(XTString s, std::string bytes);

}  // namespace cxhost
