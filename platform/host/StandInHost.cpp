/*
 * Plays the host application in memory: documents with spreads of items, their box records,
 * pictures and slugs, plus files and strings. Plug-in code reaches this through the function
 * tables in kServices, while the StandInHost methods build the same state and inspect it. Both
 * sides work on the one Model behind M(), which has no locking. Table functions report bad ids by
 * a null, zero or error result; StandInHost methods that go through Need or NeedDoc throw
 * std::out_of_range. Reset destroys all items and documents, so pointers into them must not be
 * kept across it.
 */
#include "platform/host/StandInHost.h"
#include "platform/host/HostFiles.h"
#include "platform/host/HostUI.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <sys/stat.h>

struct XTOpaqueSlugs {
    std::map<uint32_t, std::vector<uint8_t>> slugs;
};

struct XTOpaqueFile {
    std::string posixPath;
};

struct XTOpaqueString {
    std::string bytes;  // system encoding
};

// box names the owning item, through which the scale functions find the box record.
struct XTOpaquePicture {
    cxhost::PictureState state;
    XTItemID box = 0;
};

struct XTOpaqueView {
    XTDocID doc = -1;
};

// The addresses of view, slugs and the entries of pageSlugs are handed out. A std::map keeps its
// entries in place, so a page's collection stays valid when other pages are added.
struct XTOpaqueDocument {
    XTOpaqueView view;
    XTDocID id = -1;
    std::vector<std::vector<XTItemID>> spreads;
    XTOpaqueSlugs slugs;
    std::map<int16_t, XTOpaqueSlugs> pageSlugs;
    int changedMarks = 0;
    int16_t lastChangedValue = 0;
};

namespace cxhost {
namespace {

// Ids start well above 0, which stands for the current box or for no item.
constexpr XTItemID kFirstItem = 1001;

// Owns the shape handle; box.shape is only an alias of it, and so is the shape in every copied
// record. The destructor frees it once.
struct Item {
    XTItemID id = 0;
    uint32_t kinds = 0;
    uint8_t content = kXTContentNone;
    XTDocID doc = -1;
    std::vector<XTItemID> members;
    XTItemID next = 0;  // next in the spread's chain
    XTPageInfo page{1, 1, 0};
    // The table functions number these collections 1 to 3; the StandInHost slug methods use the
    // first.
    XTOpaqueSlugs slugs[3];
    XTBoxRecord box{};
    Handle shape = nullptr;  // shape data
    ~Item() { DisposeHandle(shape); }
    std::unique_ptr<XTOpaquePicture> picture;
    int writes = 0;
    int refreshes = 0;
    int imports = 0;
    std::optional<ClipCall> clip;
};

// Import overwrites a box's runaround with these bytes, and ImportedRunaround() returns the same
// array.
const uint8_t kImportedRunaround[kXTBoxRunaroundSize] = {
    0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE,
    0xDF, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC,
};

// Items are held by pointer so that an Item* stays valid when the vector grows. Items are never
// removed singly, because an id is also a position in the vector.
struct Model {
    std::map<XTDocID, std::unique_ptr<XTOpaqueDocument>> docs;
    std::vector<std::unique_ptr<Item>> items;  // by id - kFirstItem
    // Records given out by BoxCopy and not yet disposed of, each with the item it came from.
    std::map<XTBoxRecord*, XTItemID> copies;
    XTDocID nextDoc = 1;
    XTItemID nextItem = kFirstItem;
    XTDocID currentDoc = -1;
    XTItemID currentBox = 0;
    bool boxCopyFails = false;
    int32_t slugFailure = 0;
    uint32_t slugFailureId = 0;  // 0: every slug
    int slugWritesBeforeFailure = 0;
    int32_t error = 0;
    int liveFiles = 0;
    int liveStrings = 0;
    Measurer measurer;
    std::vector<XTItemID> shownBoxes;
    std::function<void(XTDocID)> onChanged;
};

Model& M()
{
    static Model m;
    return m;
}

// Id 1001 is slot 0 and 1003 is slot 2. Id 0 gives null here, unlike in FindItem.
Item* FindItemExact(XTItemID id)
{
    auto& items = M().items;
    if (id < kFirstItem || size_t(id - kFirstItem) >= items.size())
        return nullptr;
    return items[size_t(id - kFirstItem)].get();
}

// Id 0 is the current box.
Item* FindItem(XTItemID id)
{
    // With no current box the id stays 0 and the lookup gives null.
    if (id == 0)
        id = M().currentBox;
    return FindItemExact(id);
}

XTOpaqueDocument* FindDoc(XTDocID id)
{
    auto it = M().docs.find(id);
    return it == M().docs.end() ? nullptr : it->second.get();
}

// Memory.
void MemZero(void* p, uint32_t n)
{
    if (p && n)
        std::memset(p, 0, n);
}

// Documents.
void DocCurrent(XTDocID* id)
{
    // With no current document *id keeps the caller's value.
    if (id && M().currentDoc >= 0)
        *id = M().currentDoc;
}
void DocSetCurrent(XTDocID id)
{
    // An unknown id leaves the current document as it was, whereas SetCurrentDocument then clears
    // it.
    if (FindDoc(id))
        M().currentDoc = id;
}
XTDocHandle DocHandle(XTDocID id)
{
    return FindDoc(id);
}
void DocSpreads(XTDocHandle d, int16_t* count)
{
    // The cast loses nothing, since AddSpread stops at INT16_MAX spreads.
    if (count)
        *count = d ? int16_t(d->spreads.size()) : 0;
}
int32_t DocMark(XTDocHandle d, int16_t value)
{
    if (!d)
        return 1;
    ++d->changedMarks;
    d->lastChangedValue = value;
    // Called after the count and value are updated, so the observer already sees this mark through
    // ChangedMarks.
    if (M().onChanged)
        M().onChanged(d->id);
    return 0;
}

// Items.
int32_t ItemCurrent(XTItemID* id)
{
    // Writes the id even when it is 0; the result tells whether it names an item.
    XTItemID cur = M().currentBox;
    if (id)
        *id = cur;
    return cur != 0 && FindItemExact(cur) ? 0 : 1;
}
void ItemSetCurrent(XTItemID id)
{
    if (id == 0 || FindItemExact(id))
        M().currentBox = id;
}
XTItemID ItemFirst(XTDocHandle d, int16_t spread, int16_t)
{
    // Spreads count from 1, so spread 1 is element 0. An empty spread gives 0, the same value that
    // ends a chain in ItemNext.
    if (!d || spread < 1 || size_t(spread) > d->spreads.size())
        return 0;
    const auto& chain = d->spreads[size_t(spread) - 1];
    return chain.empty() ? 0 : chain.front();
}
XTItemID ItemNext(XTItemID id, int16_t)
{
    Item* it = FindItemExact(id);
    return it ? it->next : 0;
}
uint8_t ItemIsPicture(XTItemID id)
{
    // Uses the exact lookup, so id 0 is no picture box even when the current box is one. The other
    // two kind tests do the same, while ItemContent, ItemMembers and ItemPage accept 0.
    Item* it = FindItemExact(id);
    return it && (it->kinds & kPictureBox) ? 1 : 0;
}
uint8_t ItemIsGroup(XTItemID id)
{
    Item* it = FindItemExact(id);
    return it && (it->kinds & kGroupItem) ? 1 : 0;
}
uint8_t ItemIsThird(XTItemID id)
{
    Item* it = FindItemExact(id);
    return it && (it->kinds & kThirdKind) ? 1 : 0;
}
uint32_t ItemContent(XTItemID id, int32_t)
{
    Item* it = FindItem(id);
    return it ? it->content : 0;
}
Handle ItemMembers(XTItemID id, int16_t* count)
{
    if (count)
        *count = 0;
    Item* it = FindItem(id);
    if (!it || !(it->kinds & kGroupItem) || it->members.empty())
        return nullptr;
    // The caller gets its own handle with a copy of the ids as 32-bit values. The count is set
    // only if the handle could be made.
    Handle h = NewHandleFromBytes(it->members.data(), int32_t(it->members.size() * sizeof(int32_t)));
    if (h && count)
        *count = int16_t(it->members.size());
    return h;
}
void ItemPage(XTItemID id, int32_t, XTPageInfo* info)
{
    Item* it = FindItem(id);
    if (info)
        *info = it ? it->page : XTPageInfo{0, 0, 0};
}

// Box records.
XTBoxRecord* BoxCopy(int32_t, XTItemID id, int32_t)
{
    Item* it = FindItem(id);
    if (!it || M().boxCopyFails)
        return nullptr;
    auto* rec = new (std::nothrow) XTBoxRecord(it->box);
    if (!rec)
        return nullptr;
    // The record shares the item's shape handle, so whoever holds the record must not dispose of
    // it.
    rec->shape = it->shape;
    // Remembering the source item lets BoxWrite accept id 0.
    M().copies[rec] = it->id;
    return rec;
}
void BoxWrite(XTBoxRecord* rec, XTItemID id, int32_t, int32_t)
{
    if (!rec)
        return;
    Item* it = nullptr;
    // Here id 0 means the item the record was copied from, not the current box. A record that did
    // not come from BoxCopy needs an explicit id.
    if (id != 0) {
        it = FindItemExact(id);
    } else {
        auto c = M().copies.find(rec);
        if (c != M().copies.end())
            it = FindItemExact(c->second);
    }
    if (!it)
        return;
    it->box = *rec;
    // The assignment above also copied the record's shape pointer. Putting the item's own back
    // keeps ownership right even if the caller changed that field.
    it->box.shape = it->shape;
    ++it->writes;
}
void BoxDispose(XTBoxRecord* rec, int16_t)
{
    if (!rec)
        return;
    // Only the record is freed; its shape belongs to the item.
    M().copies.erase(rec);
    delete rec;
}
void BoxRefresh(XTItemID id)
{
    if (Item* it = FindItem(id))
        ++it->refreshes;
}

// Slugs.
XTSlugCollection SlugsOfItem(XTItemID id, int16_t which)
{
    Item* it = FindItem(id);
    if (!it || which < 1 || which > 3)
        return nullptr;
    return &it->slugs[which - 1];
}
XTSlugCollection SlugsOfDoc()
{
    XTOpaqueDocument* d = FindDoc(M().currentDoc);
    return d ? &d->slugs : nullptr;
}
XTSlugCollection SlugsOfPage(int16_t page)
{
    XTOpaqueDocument* d = FindDoc(M().currentDoc);
    if (!d || page < 1)
        return nullptr;
    // Indexing creates an empty collection the first time a page is asked for, so each page from 1
    // up has one while a document is current.
    return &d->pageSlugs[page];
}
Handle SlugGet(XTSlugCollection c, uint32_t slugId)
{
    if (!c)
        return nullptr;
    auto it = c->slugs.find(slugId);
    if (it == c->slugs.end())
        return nullptr;
    // Returns a new handle with a copy, so changes to it reach the slug only through SlugSet.
    return NewHandleFromBytes(it->second.data(), int32_t(it->second.size()));
}
int32_t SlugSet(XTSlugCollection c, uint32_t slugId, Handle data)
{
    if (!c || !data)
        return 1;
    Model& m = M();
    // With a failure set after 2 writes, two matching writes succeed and the third and later ones
    // return the code without storing. Writes to other slug ids neither fail nor count.
    if (m.slugFailure != 0 && (m.slugFailureId == 0 || m.slugFailureId == slugId)) {
        if (m.slugWritesBeforeFailure == 0)
            return m.slugFailure;
        --m.slugWritesBeforeFailure;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(*data);
    c->slugs[slugId].assign(bytes, bytes + GetHandleSize(data));
    return 0;
}
int32_t SlugConvert(int32_t hostResult)
{
    // Makes each failure negative whatever its sign: 5 and -5 both become -5, and 0 stays 0.
    return hostResult == 0 ? 0 : -(hostResult < 0 ? -hostResult : hostResult);
}

// Pictures.
int32_t PictOfBox(XTItemID id, XTPicture* pict)
{
    Item* it = FindItem(id);
    if (!it || !it->picture)
        return 1;
    // pict may be null, for a caller that only asks whether the box holds a picture.
    if (pict)
        *pict = it->picture.get();
    return 0;
}
Item* ItemOfPicture(XTPicture p)
{
    return p ? FindItemExact(p->box) : nullptr;
}
int32_t PictFile(XTPicture p, XTFileRef* file)
{
    if (!p || !file || p->state.posixPath.empty())
        return 1;
    // Each call makes a new file object, which the caller gives back through FileDispose;
    // liveFiles counts those still out.
    auto* f = new (std::nothrow) XTOpaqueFile{p->state.posixPath};
    if (!f)
        return 1;
    ++M().liveFiles;
    *file = f;
    return 0;
}
void PictScaleX(XTPicture p, XTFixed* out)
{
    // The scale is read from the box record, not from the picture state, so a BoxWrite shows up
    // here at once. The aux scales and bounds come from the state.
    Item* it = ItemOfPicture(p);
    if (it && out)
        *out = it->box.pictScaleH;
}
void PictScaleY(XTPicture p, XTFixed* out)
{
    Item* it = ItemOfPicture(p);
    if (it && out)
        *out = it->box.pictScaleV;
}
void PictAuxX(XTPicture p, XTFixed* out)
{
    if (p && out)
        *out = p->state.auxScaleX;
}
void PictAuxY(XTPicture p, XTFixed* out)
{
    if (p && out)
        *out = p->state.auxScaleY;
}
void PictBounds(XTPicture p, XTFixedRect* out)
{
    if (p && out)
        *out = p->state.bounds;
}

// Files.
XTString NewString(std::string bytes)
{
    auto* s = new (std::nothrow) XTOpaqueString{std::move(bytes)};
    if (s)
        ++M().liveStrings;
    return s;
}
int32_t FilePath(XTFileRef f, XTString* path)
{
    if (!f || !path)
        return 1;
    std::string classic;
    // The conversion works on the path's text, so a file that is gone still has a path.
    if (!ClassicPathOf(f->posixPath, classic))
        return 1;
    *path = NewString(classic);
    return *path ? 0 : 1;
}
int32_t FileExists(XTFileRef f, uint8_t* exists)
{
    if (!f || !exists)
        return 1;
    // A missing file is a successful answer of 0; a nonzero result means only bad arguments. A
    // folder counts as existing.
    struct stat st {};
    *exists = ::stat(f->posixPath.c_str(), &st) == 0 ? 1 : 0;
    return 0;
}
int32_t FileFromFolder(int16_t volume, int32_t parentDir, XTString name, int32_t, int32_t, int32_t, XTFileRef* file)
{
    if (!file || !name)
        return 1;
    std::string posix;
    if (!PosixPathInFolder(volume, parentDir, name->bytes, posix))
        return 1;
    auto* f = new (std::nothrow) XTOpaqueFile{posix};
    if (!f)
        return 1;
    ++M().liveFiles;
    *file = f;
    return 0;
}
void FileDispose(XTFileRef f)
{
    if (!f)
        return;
    delete f;
    --M().liveFiles;
}

// Import and clipping.
void Import(XTItemID id, XTFileRef f, int32_t, int32_t, int32_t* error)
{
    int32_t err = 0;
    Item* it = FindItem(id);
    struct stat st {};
    std::optional<XTFixedRect> bounds;
    if (!it || !(it->kinds & kPictureBox))
        err = 1;
    else if (!f || f->posixPath.empty() || ::stat(f->posixPath.c_str(), &st) != 0)
        err = 2;
    else if (S_ISDIR(st.st_mode))
        err = 3;
    else if (!(bounds = M().measurer(f->posixPath)))
        err = 4;
    if (err == 0) {
        // An existing picture object is reused, so an XTPicture obtained earlier then describes
        // the new picture.
        if (!it->picture)
            it->picture = std::make_unique<XTOpaquePicture>();
        it->picture->box = it->id;
        it->picture->state = PictureState{f->posixPath, kXTFixedOne, kXTFixedOne, *bounds};
        XTBoxRecord& b = it->box;
        // A new picture starts unrotated, unmoved, unflipped and at full scale, whatever the box
        // held before.
        b.pictAngle = b.pictSkew = b.pictOffsetH = b.pictOffsetV = 0;
        b.pictScaleH = b.pictScaleV = kXTFixedOne;
        b.flipH = b.flipV = 0;
        std::memcpy(b.runaround, kImportedRunaround, kXTBoxRunaroundSize);
        ++it->imports;
    }
    if (error)
        *error = err;
}
int16_t UpdateClip(XTItemID id, XTRunaround* rec, uint8_t flag, int16_t value, int16_t last)
{
    Item* it = FindItem(id);
    if (!it || !rec)
        return 1;
    // Keeps the arguments of the last call for LastClip, and stores the runaround in the box,
    // where the next import replaces it.
    it->clip = ClipCall{*rec, flag, value, last};
    std::memcpy(it->box.runaround, rec->bytes, kXTBoxRunaroundSize);
    return 0;
}

// Host strings.
XTString StrMake(const uint8_t* text, int32_t, uint8_t length)
{
    // Null text is accepted with length 0 and gives an empty string. The text needs no terminator,
    // as length alone sets its end.
    if (!text && length)
        return nullptr;
    return NewString(std::string(reinterpret_cast<const char*>(text), length));
}
void StrDispose(XTString s)
{
    if (!s)
        return;
    delete s;
    --M().liveStrings;
}
int32_t StrToSystem(XTString s, char* buffer, int32_t size)
{
    if (!s || !buffer || size <= 0)
        return 1;
    // The terminator needs room too: 5 bytes need a buffer of 6. A string that does not fit is
    // refused whole, with nothing written.
    if (s->bytes.size() + 1 > size_t(size))
        return 1;
    std::memcpy(buffer, s->bytes.c_str(), s->bytes.size() + 1);
    return 0;
}

XTString StrFromC(const char* text)
{
    return text ? NewString(text) : nullptr;
}

// Views.
int32_t ViewDocOfBox(XTItemID id, XTDocID* doc)
{
    Item* it = FindItem(id);
    if (!it || !doc)
        return 1;
    *doc = it->doc;
    return 0;
}
XTView ViewOfDoc(XTDocID id)
{
    XTOpaqueDocument* d = FindDoc(id);
    if (!d)
        return nullptr;
    // The view lives inside its document, so it is not to be freed, and repeated calls return the
    // same pointer.
    d->view.doc = id;
    return &d->view;
}
int32_t ViewShowBox(XTView view, XTItemID id, int32_t, uint8_t* shown)
{
    Item* it = FindItemExact(id);
    // The box must belong to the view's document. Only successful calls are logged in shownBoxes,
    // repeats included.
    if (!view || !it || it->doc != view->doc) {
        if (shown)
            *shown = 0;
        return 1;
    }
    M().shownBoxes.push_back(id);
    if (shown)
        *shown = 1;
    return 0;
}

// Error state.
void ErrSet(int32_t code, int32_t)
{
    M().error = code;
}
int32_t ErrGet()
{
    return M().error;
}
void ErrSignal() {}

// The tables are filled by position, so the order must follow the struct declarations. Swapping
// two functions of the same type, such as PictScaleX and PictScaleY, would still compile.
const XTMemoryFns kMemory{MemZero};
const XTDocumentFns kDocuments{DocCurrent, DocSetCurrent, DocHandle, DocSpreads, DocMark};
const XTItemFns kItems{ItemCurrent, ItemSetCurrent, ItemFirst,   ItemNext,    ItemIsPicture,
                       ItemIsGroup, ItemIsThird,    ItemContent, ItemMembers, ItemPage};
const XTBoxRecordFns kBoxes{BoxCopy, BoxWrite, BoxDispose, BoxRefresh};
const XTSlugFns kSlugs{SlugsOfItem, SlugsOfDoc, SlugsOfPage, SlugGet, SlugSet, SlugConvert};
const XTPictureFns kPictures{PictOfBox, PictFile, PictScaleX, PictScaleY, PictAuxX, PictAuxY, PictBounds};
const XTFileFns kFiles{FilePath, FileExists, FileFromFolder, FileDispose};
const XTImportFns kImport{Import, UpdateClip};
const XTStringFns kStrings{StrMake, StrDispose, StrToSystem, StrFromC};
const XTErrorFns kErrors{ErrSet, ErrGet, ErrSignal};
const XTViewFns kViews{ViewDocOfBox, ViewOfDoc, ViewShowBox};
const XTHostServices kServices{&kMemory,        &kDocuments, &kItems,      &kBoxes,   &kSlugs,   &kPictures,
                               &kFiles,         &kImport,    &kStrings,    &kErrors,  &kMenuFns, &kDialogFns,
                               &kDialogItemFns, &kListFns,   &kElementFns, &kTextFns, &kViews};

Item& Need(XTItemID id)
{
    Item* it = FindItemExact(id);
    if (!it)
        throw std::out_of_range("no such item");
    return *it;
}

XTOpaqueDocument& NeedDoc(XTDocID id)
{
    XTOpaqueDocument* d = FindDoc(id);
    if (!d)
        throw std::out_of_range("no such document");
    return *d;
}

// Id and vector position advance together here, which FindItemExact relies on. The returned
// reference stays valid as more items are added, since the item itself does not move.
Item& NewItem(uint32_t kinds, XTDocID doc)
{
    auto it = std::make_unique<Item>();
    it->id = M().nextItem++;
    it->kinds = kinds;
    it->doc = doc;
    // If a box has both kinds, picture wins over text.
    it->content = (kinds & kPictureBox) ? kXTContentPicture : (kinds & kTextBox) ? kXTContentText : kXTContentNone;
    it->box.shapeKind = kXTShapeRect;
    it->box.bounds = XTFixedRect{0, 0, Fix(100), Fix(100)};
    it->box.pictScaleH = it->box.pictScaleV = kXTFixedOne;
    Item& ref = *it;
    M().items.push_back(std::move(it));
    return ref;
}

}  // namespace

StandInHost& StandInHost::Get()
{
    static StandInHost host;
    return host;
}

StandInHost::StandInHost()
{
    // Sets the measurer, without which Import would call an empty std::function.
    Reset();
}

const XTHostServices* StandInHost::Services() const
{
    return &kServices;
}

void StandInHost::Reset()
{
    Model& m = M();
    // Records still held by callers are freed here and must not be used or disposed of afterwards.
    for (auto& [rec, id] : m.copies)
        delete rec;
    m.copies.clear();
    m.items.clear();
    m.docs.clear();
    m.nextDoc = 1;
    m.nextItem = kFirstItem;
    m.currentDoc = -1;
    m.currentBox = 0;
    m.boxCopyFails = false;
    m.slugFailure = 0;
    m.slugFailureId = 0;
    m.slugWritesBeforeFailure = 0;
    m.error = 0;
    // Only the counters restart; file and string objects belong to their callers.
    m.liveFiles = m.liveStrings = 0;
    m.measurer = MeasureFile;
    m.onChanged = nullptr;
    m.shownBoxes.clear();
    ResetUISettings();
}

XTDocID StandInHost::NewDocument()
{
    auto d = std::make_unique<XTOpaqueDocument>();
    d->id = M().nextDoc++;
    XTDocID id = d->id;
    M().docs[id] = std::move(d);
    // Only the first document becomes current by itself; later ones need SetCurrentDocument or
    // DocSetCurrent.
    if (M().currentDoc < 0)
        M().currentDoc = id;
    return id;
}

int16_t StandInHost::AddSpread(XTDocID doc)
{
    auto& d = NeedDoc(doc);
    // The host counts spreads in 16 bits.
    if (d.spreads.size() >= size_t(INT16_MAX))
        throw std::length_error("too many spreads");
    d.spreads.emplace_back();
    return int16_t(d.spreads.size());
}

void StandInHost::SetCurrentDocument(XTDocID doc)
{
    M().currentDoc = (doc >= 0 && FindDoc(doc)) ? doc : -1;
}
XTDocID StandInHost::CurrentDocument() const
{
    return M().currentDoc;
}
int StandInHost::ChangedMarks(XTDocID doc) const
{
    return NeedDoc(doc).changedMarks;
}
void StandInHost::SetChangedObserver(std::function<void(XTDocID)> observer)
{
    M().onChanged = std::move(observer);
}
int16_t StandInHost::LastChangedValue(XTDocID doc) const
{
    return NeedDoc(doc).lastChangedValue;
}

XTItemID StandInHost::AddItem(XTDocID doc, int16_t spread, uint32_t kinds)
{
    auto& d = NeedDoc(doc);
    // Checked before NewItem, so a wrong spread uses up no id.
    if (spread < 1 || size_t(spread) > d.spreads.size())
        throw std::out_of_range("no such spread");
    Item& it = NewItem(kinds, doc);
    auto& chain = d.spreads[size_t(spread) - 1];
    // Links the former last item to the new one, so that ItemNext walks the spread in the order of
    // adding.
    if (!chain.empty())
        Need(chain.back()).next = it.id;
    chain.push_back(it.id);
    return it.id;
}

// A member takes its group's document and page but joins no spread chain. It is reached through
// ItemMembers, which needs kGroupItem set on the group.
XTItemID StandInHost::AddMember(XTItemID group, uint32_t kinds)
{
    Item& g = Need(group);
    Item& it = NewItem(kinds, g.doc);
    it.page = g.page;
    Need(group).members.push_back(it.id);
    return it.id;
}

void StandInHost::SetCurrentBox(XTItemID id)
{
    M().currentBox = (id == 0 || FindItemExact(id)) ? id : 0;
}
XTItemID StandInHost::CurrentBox() const
{
    return M().currentBox;
}
void StandInHost::SetPageInfo(XTItemID id, XTPageInfo info)
{
    Need(id).page = info;
}
void StandInHost::SetContentKind(XTItemID id, uint8_t kind)
{
    Need(id).content = kind;
}

// Gives the live record, so edits take effect without a BoxWrite and are not counted by BoxWrites.
// The shape is set again in case an earlier edit changed it.
XTBoxRecord& StandInHost::Box(XTItemID id)
{
    Item& it = Need(id);
    it.box.shape = it.shape;
    return it.box;
}
void StandInHost::SetShapeData(XTItemID id, const std::vector<uint8_t>& bytes)
{
    Item& it = Need(id);
    // Frees the old handle, so records copied before this call must not use their shape any more.
    DisposeHandle(it.shape);
    it.shape = NewHandleFromBytes(bytes.data(), int32_t(bytes.size()));
    it.box.shape = it.shape;
}
int StandInHost::BoxWrites(XTItemID id) const
{
    return Need(id).writes;
}
int StandInHost::Refreshes(XTItemID id) const
{
    return Need(id).refreshes;
}
void StandInHost::SetBoxCopyFails(bool fails)
{
    M().boxCopyFails = fails;
}

// Sets only the picture: box scale, angle and runaround stay as they are and Imports does not
// rise, unlike after Import.
void StandInHost::PlacePicture(XTItemID id, const std::string& posixPath, XTFixedRect bounds)
{
    Item& it = Need(id);
    if (!it.picture)
        it.picture = std::make_unique<XTOpaquePicture>();
    it.picture->box = it.id;
    it.picture->state = PictureState{posixPath, kXTFixedOne, kXTFixedOne, bounds};
}
void StandInHost::RemovePicture(XTItemID id)
{
    Need(id).picture.reset();
}
PictureState* StandInHost::Picture(XTItemID id)
{
    Item& it = Need(id);
    // Points into the item, so edits reach the plug-in's next query. It is invalid once the
    // picture is removed.
    return it.picture ? &it.picture->state : nullptr;
}
int StandInHost::Imports(XTItemID id) const
{
    return Need(id).imports;
}
void StandInHost::SetMeasurer(Measurer m)
{
    // An empty function restores MeasureFile, so Import can call the measurer unchecked.
    M().measurer = m ? std::move(m) : Measurer(MeasureFile);
}
const uint8_t* StandInHost::ImportedRunaround()
{
    return kImportedRunaround;
}
std::optional<ClipCall> StandInHost::LastClip(XTItemID id) const
{
    return Need(id).clip;
}

std::optional<std::vector<uint8_t>> StandInHost::Slug(XTItemID id, uint32_t slugId) const
{
    const auto& s = Need(id).slugs[0].slugs;
    auto it = s.find(slugId);
    if (it == s.end())
        return std::nullopt;
    return it->second;
}
void StandInHost::PutSlug(XTItemID id, uint32_t slugId, const std::vector<uint8_t>& bytes)
{
    // Writes directly, so a failure set by SetSlugFailure does not apply and the countdown does
    // not move.
    Need(id).slugs[0].slugs[slugId] = bytes;
}
void StandInHost::RemoveSlug(XTItemID id, uint32_t slugId)
{
    Need(id).slugs[0].slugs.erase(slugId);
}
// Code 0 turns failures off and clears the other two settings. Slug id 0 makes the failure apply
// to every slug, and a negative after counts as 0.
void StandInHost::SetSlugFailure(int32_t hostCode, uint32_t slugId, int after)
{
    M().slugFailure = hostCode;
    M().slugFailureId = hostCode != 0 ? slugId : 0;
    M().slugWritesBeforeFailure = hostCode != 0 && after > 0 ? after : 0;
}

int StandInHost::LiveFiles() const
{
    return M().liveFiles;
}
int StandInHost::LiveStrings() const
{
    return M().liveStrings;
}
int StandInHost::LiveBoxCopies() const
{
    return int(M().copies.size());
}
int32_t StandInHost::LastError() const
{
    return M().error;
}
const std::vector<XTItemID>& StandInHost::ShownBoxes() const
{
    return M().shownBoxes;
}

XTString MakeHostString(std::string bytes)
{
    // Counted in LiveStrings like the plug-in's own strings, so it needs a StrDispose as well.
    return NewString(std::move(bytes));
}
std::string HostStringBytes(XTString s)
{
    return s ? s->bytes : std::string();
}
void SetHostStringBytes(XTString s, std::string bytes)
{
    // Replaces the bytes in place, so everyone holding this string sees the new text.
    if (s)
        s->bytes = std::move(bytes);
}

}  // namespace cxhost
