/*
 * Refills the palette's log list from the message log: RedrawLog makes the palette current,
 * empties the list, adds a row per log line and then restores the previous dialog.
 */
#include "ui/LogView.h"

#include "jobs/LogMessages.h"
#include "jobs/XTHost.h"
#include "shell/XTShell.h"
#include "ui/PaletteItems.h"

int32_t gNumRowLog = 0;

void RedrawLog(void*)
{
    const XTHostServices& host = XTHost();
    XTDialogID previous = 0;
    if (host.dialogs->makeCurrent(gPaletteDialogID, &previous) != 0)
        return;
    const XTListFns* lists = host.lists;
    // Drawing stays off until the list is complete, so it must be turned on again below.
    lists->setDrawing(kPalLogList, 0);
    lists->selectNone(kPalLogList);
    // From the last row down: no deletion moves the rows left.
    gNumRowLog = lists->countRows(kPalLogList);
    for (int32_t i = gNumRowLog - 1; i >= 0; --i)
        lists->deleteRow(kPalLogList, i);
    gNumRowLog = 0;
    for (int i = 0; i < GetNumLogLines(); ++i) {
        lists->appendRows(kPalLogList, kXTListAppendAtEnd, 1);
        XTElements content = host.elements->make();
        // If no content can be made, the row stays empty but is still counted.
        if (content) {
            if (XTString line = host.strings->fromCString(GetLogLine(i))) {
                host.elements->addText(content, line, kCVTextFlags, kCVElementTag, 0);
                host.strings->dispose(line);
            }
            // The count is also the index of the row just appended: 0 for the first line, because
            // the list started empty.
            lists->setRowContent(kPalLogList, gNumRowLog, content);
            host.elements->dispose(content);
        }
        ++gNumRowLog;
    }
    host.dialogItems->redraw(kPalLogList, 1);
    lists->setDrawing(kPalLogList, 1);
    host.dialogs->restoreCurrent(previous);
}
