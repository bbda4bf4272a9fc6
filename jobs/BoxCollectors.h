#pragma once
// Callbacks for the box walks: each appends the picture boxes it wants to
// the CV_PageItemRefList passed as the user pointer, looking into groups.

#include "jobs/CV_PageItemRef.h"

// Every picture box.
void ListBoxImages(CV_PageItemRef item, void* list);
// Picture boxes whose job record is ready (status 1 or 2).
void ListBoxImagesReadyToSend(CV_PageItemRef item, void* list);
// Picture boxes whose job record is processing (status 4).
void ListBoxImagesReadyToUpdate(CV_PageItemRef item, void* list);
