#pragma once
// The host's function tables, as handed over at set-up. Everything in the
// XTension that talks to the host goes through XTHost().

#include "platform/xt/HostServices.h"

// Keeps the tables; null forgets them.
void XTSetHostServices(const XTHostServices* services);

// The tables kept by XTSetHostServices. Only valid after a successful set-up.
const XTHostServices& XTHost();

bool XTHasHostServices();

// True when every group the XTension needs is present.
bool XTHostServicesComplete(const XTHostServices* services);
