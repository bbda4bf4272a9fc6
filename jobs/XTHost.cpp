/*
 * Keeps a pointer to the host's tables without copying them, so they must outlive their use here;
 * XTHost needs a non-null pointer set beforehand.
 */
#include "jobs/XTHost.h"

namespace {
const XTHostServices* gHostServices = nullptr;
}

void XTSetHostServices(const XTHostServices* services)
{
    gHostServices = services;
}

const XTHostServices& XTHost()
{
    return *gHostServices;
}

bool XTHasHostServices()
{
    return gHostServices != nullptr;
}

bool XTHostServicesComplete(const XTHostServices* s)
{
    return s && s->memory && s->documents && s->items && s->boxes && s->slugs && s->pictures && s->files && s->import &&
        s->strings && s->errors;
}
