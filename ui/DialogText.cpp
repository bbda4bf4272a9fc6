/*
 * Moves text between C strings or localized resources and the host's dialog items and lists. No
 * call names a dialog, only an item number. Host strings made or fetched here are disposed of here
 * too.
 */
#include "ui/DialogText.h"

#include "jobs/XTHost.h"
#include "shell/XTShell.h"
#include "ui/PaletteItems.h"

namespace {

// Takes over s and disposes of it even when no row could be added. A null s still adds a row,
// without text; a negative result is passed on.
int32_t AppendRow(int16_t item, XTString s)
{
    const XTHostServices& host = XTHost();
    int32_t row = host.lists->appendRows(item, kXTListAppendAtEnd, 1);
    if (s) {
        if (row >= 0)
            host.lists->setRowText(item, row, s);
        host.strings->dispose(s);
    }
    return row;
}

}  // namespace

void SetItemLocalized(int16_t item, int16_t textID, bool title)
{
    const XTHostServices& host = XTHost();
    XTString s = CreateLocalizedQXString(kCVStrings, textID);
    if (!s)
        return;
    if (title)
        host.dialogItems->setTitle(item, s);
    else
        host.dialogItems->setText(item, s);
    host.strings->dispose(s);
}

void SetItemText(int16_t item, const char* text)
{
    const XTHostServices& host = XTHost();
    if (XTString s = host.strings->fromCString(text ? text : "")) {
        host.dialogItems->setText(item, s);
        host.strings->dispose(s);
    }
}

bool GetItemText(int16_t item, std::string& text)
{
    const XTHostServices& host = XTHost();
    XTString s = nullptr;
    if (host.dialogItems->getText(item, &s) != 0 || !s)
        return false;
    char buf[1024];
    // The caller's text changes only if the conversion into the 1024-byte buffer succeeds.
    bool ok = host.strings->toSystem(s, buf, sizeof buf) == 0;
    host.strings->dispose(s);
    if (ok)
        text = buf;
    return ok;
}

int32_t AppendTextRow(int16_t item, const char* text)
{
    return AppendRow(item, XTHost().strings->fromCString(text ? text : ""));
}

int32_t AppendLocalizedRow(int16_t item, int16_t textID)
{
    return AppendRow(item, CreateLocalizedQXString(kCVStrings, textID));
}
