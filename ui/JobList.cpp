/*
 * Shows the current document's picture boxes as rows of the palette's list and lets other code
 * read or set the selection as page items. BuildList lays out the palette, remembers the
 * selection, deletes the rows, adds one for each box with a handled status, and selects the
 * remembered boxes again. The table gTabBox links the two sides: Record fills it during a rebuild,
 * and GetSelection and SetSelection read it through RowItem. Icon references are kept beside the
 * rows until the next rebuild or FreeJobListTable.
 */
#include "ui/JobList.h"

#include "foundation/ULocalizable.h"
#include "jobs/BoxCollectors.h"
#include "jobs/CV_DataAccessor.h"
#include "jobs/CV_PageItem.h"
#include "jobs/CV_ProcData.h"
#include "jobs/ProcessCodes.h"
#include "jobs/XTHost.h"
#include "platform/os/IconServices.h"
#include "shell/XTShell.h"
#include "ui/PaletteItems.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <unordered_set>
#include <vector>

// The native box ID for each list row. gTabBoxSize is the allocated number of entries, not the
// number in use; gRowCount counts the rows of the list. An entry is meaningful below both.
int32_t* gTabBox = nullptr;
int32_t gTabBoxSize = 0;
int32_t gRowCount = 0;

const char* const kCVBundleIdentifier = "com.tolvaris.corvenxpress";

namespace {

// The icons shown by the rows; they live as long as the rows.
std::vector<IconRef> gRowIcons;

void ReleaseRowIcons()
{
    for (IconRef icon : gRowIcons)
        ReleaseIconRef(icon);
    gRowIcons.clear();
}

const char* IconName(int16_t status)
{
    switch (status) {
    case kJobReady:
        return "CV_Ready";
    case kJobReadyWarning:
        return "CV_ReadyWarning";
    case kJobProcessing:
        return "CV_Processing";
    case kJobDone:
        return "CV_Done";
    case kJobError:
        return "CV_Error";
    case kJobProcessedWarning:
        return "CV_ProcWarning";
    default:
        return nullptr;
    }
}

// The status icon from the bundle, or null.
IconRef LoadStatusIcon(int16_t status)
{
    const char* name = IconName(status);
    FSRef file{};
    // An unknown status or a missing icon file gives null, and the row is then shown without an
    // icon.
    if (!name || FindBundleResource(kCVBundleIdentifier, name, "icns", &file) != noErr)
        return nullptr;
    IconFamilyHandle family = nullptr;
    if (ReadIconFromFSRef(file, &family) != noErr)
        return nullptr;
    IconRef icon = nullptr;
    if (GetIconRefFromIconFamilyPtr(*family, GetHandleSize(family), &icon) != noErr)
        icon = nullptr;
    // The family is needed just to make the reference, so it is disposed of whether or not that
    // worked.
    DisposeHandle(family);
    return icon;
}

// A text shortened to width, added with the gap that fills the width.
void AddShortened(XTElements content, const char* text, int16_t width)
{
    const XTHostServices& host = XTHost();
    XTString s = host.strings->fromCString(text);
    int16_t used = 0;
    if (s) {
        host.text->shorten(s, width, &used);
        host.elements->addText(content, s, kCVTextFlags, kCVElementTag, 0);
        host.strings->dispose(s);
    }
    // Text and gap together fill the width, which keeps the columns aligned: a text 12 wide in a
    // column of 30 gets a gap of 18. If the string could not be made, the gap takes the whole
    // width.
    host.elements->addGap(content, int16_t(width - used), kCVGapValue, kCVElementTag, 0);
}

// Gives the text ID of the colour class name, or 0 for a model without one.
int16_t ColorClassText(int32_t model)
{
    switch (model) {
    case 10:
        return 420;
    case 1:
        return 430;
    case 8:
        return 440;
    case 2:
        return 450;
    default:
        return 0;
    }
}

// Colour class and process, then the prefix and the profile when present.
std::string ProcessingText(CV_ProcData& record)
{
    // Each buffer has one byte more than the limit passed with it, leaving room for the NUL.
    char colorClass[10] = "", process[64] = "", prefix[10] = "", profile[64] = "";
    int16_t classText = ColorClassText(record.GetImageColorSpace());
    if (classText) {
        UStringLocalized(kCVStrings, classText).GetCString(colorClass, 9);
        UStringLocalized(kCVStrings, int16_t(kProcessNameBase + record.GetProcessingOption())).GetCString(process, 63);
    }
    if (ProcessCodeNewHasColorCorrection(record.GetProcessingOption()))
        record.GetPrefix().GetCString(prefix, 9);
    record.GetProfileName().GetCString(profile, 63);
    // The first hyphen is always written, the later ones only with their part. With an unknown
    // model, no correction and profile "A" the text is "--A".
    std::string text = std::string(colorClass) + "-" + process;
    if (prefix[0])
        text += std::string("-") + prefix;
    if (profile[0])
        text += std::string("-") + profile;
    return text;
}

// The order is top, left, bottom, right, as in the fields of Rect and unlike QuickDraw's own
// SetRect.
void SetRect(int16_t item, int top, int left, int bottom, int right)
{
    Rect r{int16_t(top), int16_t(left), int16_t(bottom), int16_t(right)};
    XTHost().dialogItems->setItemRect(item, &r);
}

// Records item at entry row. The table grows by 10 entries or by half its
// size, whichever is more, so that filling it costs time linear in its rows.
void Record(int32_t row, int32_t id)
{
    if (row >= gTabBoxSize) {
        // From an empty table the sizes run 10, 20, 30, 45: half of 30 is 15, the first step above
        // 10.
        int32_t step = gTabBoxSize / 2 > 10 ? gTabBoxSize / 2 : 10;
        int32_t size = gTabBoxSize > INT32_MAX - step ? INT32_MAX : gTabBoxSize + step;
        if (row >= size)
            return;
        // The result goes into a separate pointer, because a failed realloc leaves the old block
        // valid and gTabBox must keep it.
        auto* grown = static_cast<int32_t*>(std::realloc(gTabBox, sizeof(int32_t) * size_t(size)));
        if (!grown)
            return;  // the row is shown, its item not recorded
        for (int32_t i = gTabBoxSize; i < size; ++i)
            grown[i] = 0;
        gTabBox = grown;
        gTabBoxSize = size;
    }
    gTabBox[row] = id;
}

// The item of a row; false when the row's item is not recorded.
bool RowItem(int32_t row, int32_t& id)
{
    // The table is not cleared by a rebuild, so entries from gRowCount on may belong to earlier
    // rows. The size is tested as well, since a row can exist without an entry when the table
    // could not grow.
    if (!gTabBox || row < 0 || row >= gRowCount || row >= gTabBoxSize)
        return false;
    id = gTabBox[row];
    return true;
}

// The status icons of one rebuild, each loaded from the bundle once and
// shared by its rows (one reference per row).
class StatusIcons {
public:
    StatusIcons() = default;
    StatusIcons(const StatusIcons&) = delete;
    StatusIcons& operator=(const StatusIcons&) = delete;
    // Gives up the cache's own references; the rows hold theirs through gRowIcons.
    ~StatusIcons()
    {
        for (auto& [status, icon] : fLoaded)
            if (icon)
                ReleaseIconRef(icon);
    }

    // A reference of the row's own to the status's icon, or null.
    IconRef ForRow(int16_t status)
    {
        auto it = fLoaded.find(status);
        // A failed load is stored as null too, so a missing icon is looked up once per rebuild and
        // not for each row.
        if (it == fLoaded.end())
            it = fLoaded.emplace(status, LoadStatusIcon(status)).first;
        IconRef icon = it->second;
        return icon && AcquireIconRef(icon) == noErr ? icon : nullptr;
    }

private:
    std::map<int16_t, IconRef> fLoaded;
};

void AddRow(CV_PageItemRef item, CV_ProcData& record, int32_t row, StatusIcons& icons)
{
    const XTHostServices& host = XTHost();
    // The row is appended and counted before its content is made, so list and table stay in step
    // even if the content fails. The row number passed in must be that of this new last row.
    host.lists->appendRows(kPalPictureList, kXTListAppendAtEnd, 1);
    ++gRowCount;
    XTElements content = host.elements->make();
    if (!content)
        return;
    if (IconRef icon = icons.ForRow(record.GetStatus())) {
        // From here on gRowIcons owns the reference, and ReleaseRowIcons gives it back.
        gRowIcons.push_back(icon);
        host.elements->addIcon(content, icon, 16, 16, kCVElementTag, 0);
    }
    host.elements->addGap(content, 4, kCVGapValue, kCVElementTag, 0);

    char page[16];
    std::snprintf(page, sizeof page, "%d", CV_PageItem(item).GetPageNumber());
    // The widths match the heads set in BuildList: 16 for the icon plus a gap of 4, then 30 and
    // 150, which end at 20, 50 and 200 from the left edge.
    AddShortened(content, page, 30);

    unsigned char name[256];
    if (!record.GetOutputFullPath().GetPString(name, 254))
        name[0] = 0;
    unsigned char nameLength = name[0];
    XTString s = host.strings->make(name + 1, 0, nameLength);
    int16_t used = 0;
    if (s) {
        host.text->shorten(s, 150, &used);
        host.elements->addText(content, s, kCVTextFlags, kCVElementTag, 0);
        host.strings->dispose(s);
    }
    host.elements->addGap(content, int16_t(150 - used), kCVGapValue, kCVElementTag, 0);

    std::string processing = ProcessingText(record);
    if (XTString p = host.strings->fromCString(processing.c_str())) {
        host.elements->addText(content, p, kCVTextFlags, kCVElementTag, 0);
        host.strings->dispose(p);
    }
    host.lists->setRowContent(kPalPictureList, row, content);
    host.elements->dispose(content);
}

}  // namespace

void BuildList(Rect* rect)
{
    // Remembers the last rectangle, so a caller can pass null to rebuild the list in the same
    // place.
    static Rect SWindowRect{};
    if (rect)
        SWindowRect = *rect;
    const int T = SWindowRect.top, L = SWindowRect.left, B = SWindowRect.bottom, R = SWindowRect.right;
    const XTHostServices& host = XTHost();
    CV_DocumentRef doc(CV_Document::GetCurrentDocumentID());

    // The list ends 21 above the bottom to leave room for the row of buttons, or 150 above it when
    // the log is shown too. With a bottom of 400 that is 379 or 250.
    const int listBottom = gLogVisible ? B - 150 : B - 21;
    SetRect(kPalHeadIcon, T, L - 1, T + 18, L + 20);
    SetRect(kPalHeadPage, T, L + 19, T + 18, L + 50);
    SetRect(kPalHeadName, T, L + 49, T + 18, L + 200);
    SetRect(kPalHeadProcess, T, L + 199, T + 18, R - 11);
    SetRect(kPalPictureList, T + 18, L, listBottom, R);
    if (gLogVisible) {
        host.dialogItems->setState(kPalLogList, kXTItemEnabled);
        SetRect(kPalLogList, gFullVersion < 0x05000000 ? listBottom - 1 : listBottom + 2, L, B - 21, R);
    } else {
        host.dialogItems->setState(kPalLogList, kXTItemHidden);
    }
    SetRect(kPalShowLog, B - 20, L, B, L + 160);
    SetRect(kPalClearLog, B - 20, R - 96, B, R - 72);
    SetRect(kPalSend, B - 20, R - 72, B, R - 48);
    SetRect(kPalRemove, B - 20, R - 48, B, R - 24);

    // The text settings below act on the current port, so the dialog's port has to be set first.
    SetPort(host.dialogs->port());
    TextFont(3);
    TextSize(9);
    TextFace(0);

    CV_PageItemRefList selection;
    // Must come before the rows are deleted: it needs the old rows and table, and it keeps box IDs
    // because row numbers may change.
    GetSelection(selection);

    host.lists->setDrawing(kPalPictureList, 0);
    host.lists->selectNone(kPalPictureList);
    // From the last row down: no deletion moves the rows left.
    gRowCount = host.lists->countRows(kPalPictureList);
    for (int32_t i = gRowCount - 1; i >= 0; --i)
        host.lists->deleteRow(kPalPictureList, i);
    gRowCount = 0;
    // The icons are released after the rows that showed them are gone.
    ReleaseRowIcons();

    CV_PageItemRefList boxes;
    // Without a valid document there are no boxes, and the list simply ends up empty.
    if (CV_DocumentRef::IsValidID(doc.GetNativeID()))
        CV_Document(doc).IterateBoxes(ListBoxImages, &boxes);
    int32_t row = 0;
    {
        StatusIcons icons;
        for (int i = 0; i < boxes.GetNumberOfItems(); ++i) {
            CV_PageItemRef item = *boxes.GetItem(i);
            CV_ProcData record;
            // Skipped boxes do not advance row, so row numbers have no gaps and match both the
            // list and the table.
            if (CV_DataAccessor(item).ReadData(record) != 0 || !record.GetStatusIsHandled())
                continue;
            Record(row, item.GetNativeID());
            AddRow(item, record, row, icons);
            ++row;
        }
    }

    // Boxes that no longer have a row just drop out of the selection.
    SetSelection(selection);
    host.lists->refresh(kPalPictureList);
    host.lists->setDrawing(kPalPictureList, 1);
}

// Adds the selected items to the list without clearing it first. The returned count includes rows
// whose item is not recorded, so it can exceed the number of items added.
int GetSelection(CV_PageItemRefList& list)
{
    const XTListFns* lists = XTHost().lists;
    int count = 0;
    for (int32_t row = lists->firstSelected(kPalPictureList); row != kXTNoRow;
         row = lists->nextSelected(kPalPictureList, row)) {
        ++count;
        int32_t id = 0;
        if (RowItem(row, id))
            list.AddAfterLastItem(CV_PageItemRef(id));
    }
    return count;
}

void SetSelection(CV_PageItemRefList& list)
{
    const XTListFns* lists = XTHost().lists;
    lists->setDrawing(kPalPictureList, 0);
    lists->selectNone(kPalPictureList);
    gRowCount = lists->countRows(kPalPictureList);
    // A set makes each row's test cheap, so the cost grows with rows plus items and not with their
    // product.
    std::unordered_set<int32_t> wanted;
    for (int i = 0; i < list.GetNumberOfItems(); ++i)
        wanted.insert(list.GetItem(i)->GetNativeID());
    // With nothing wanted the loop is skipped, and the call just clears the selection.
    for (int32_t r = 0; r < gRowCount && !wanted.empty(); ++r) {
        int32_t id = 0;
        if (RowItem(r, id) && wanted.count(id))
            lists->selectRow(kPalPictureList, r, 1, 1);
    }
    lists->setDrawing(kPalPictureList, 1);
}

// Resets pointer and size together, so RowItem refuses every row and the next Record starts with a
// new table.
void FreeJobListTable()
{
    std::free(gTabBox);
    gTabBox = nullptr;
    gTabBoxSize = 0;
    ReleaseRowIcons();
}
