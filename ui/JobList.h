#pragma once
// The palette's picture list: layout of the palette's items, the rows of the
// front document's pictures in the job, and the list's selection. They work
// on the host's current dialog, which must be the palette.

#include "jobs/CV_PageItemRef.h"
#include "platform/os/QuickDraw.h"

#include <cstdint>

// Row r of the picture list shows the item gTabBox[r]; rows from
// gTabBoxSize on have no recorded item.
extern int32_t* gTabBox;
extern int32_t gTabBoxSize;  // entries the table has room for
extern int32_t gRowCount;    // rows of the picture list

// Lays the items out for rect (null: the last one) and refills the list,
// keeping the selection by item.
void BuildList(Rect* rect);
// Appends the item of every selected row; the number of selected rows.
int GetSelection(CV_PageItemRefList& list);
// Selects exactly the rows whose item is in list.
void SetSelection(CV_PageItemRefList& list);

// Frees the row-to-item table and the rows' icons (the palette closes).
void FreeJobListTable();

// The bundle whose resources hold the status icons.
extern const char* const kCVBundleIdentifier;
