#pragma once
// A document as a host that saves at every mark keeps it on disk: the boxes'
// job and undo records, pictures and box records at the last mark. Put back,
// it is the document a restarted host opens after a crash or a quit without
// saving.

#include "jobs/CV_DataAccessor.h"
#include "jobs/CV_UndoDataAccessor.h"
#include "platform/host/StandInHost.h"

#include <map>
#include <optional>
#include <vector>

class SavedDocument {
public:
    // Saves the boxes now and at every later mark of doc, until Stop.
    SavedDocument(XTDocID doc, std::vector<XTItemID> boxes) : fDoc(doc), fBoxes(std::move(boxes))
    {
        Save();
        cxhost::StandInHost::Get().SetChangedObserver([this](XTDocID d) {
            if (d == fDoc && !fStopped)
                Save();
        });
    }
    ~SavedDocument() { cxhost::StandInHost::Get().SetChangedObserver(nullptr); }
    SavedDocument(const SavedDocument&) = delete;
    SavedDocument& operator=(const SavedDocument&) = delete;

    // The process dies here: nothing later reaches the disk.
    void Stop() { fStopped = true; }
    bool Stopped() const { return fStopped; }
    int Saves() const { return fSaves; }

    void Save()
    {
        cxhost::StandInHost& host = cxhost::StandInHost::Get();
        for (XTItemID id : fBoxes) {
            Box& b = fSaved[id];
            b.job = host.Slug(id, kJobRecordSlug);
            b.undo = host.Slug(id, kUndoRecordSlug);
            b.record = host.Box(id);
            const cxhost::PictureState* p = host.Picture(id);
            b.picture = p ? std::optional<cxhost::PictureState>(*p) : std::nullopt;
        }
        ++fSaves;
    }
    // The boxes as last saved, and saving again from now on.
    void Reopen()
    {
        cxhost::StandInHost& host = cxhost::StandInHost::Get();
        for (const auto& [id, b] : fSaved) {
            Put(host, id, kJobRecordSlug, b.job);
            Put(host, id, kUndoRecordSlug, b.undo);
            if (b.picture) {
                host.PlacePicture(id, b.picture->posixPath, b.picture->bounds);
                *host.Picture(id) = *b.picture;
            } else {
                host.RemovePicture(id);
            }
            host.Box(id) = b.record;
        }
        fStopped = false;
    }

private:
    struct Box {
        std::optional<std::vector<uint8_t>> job, undo;
        XTBoxRecord record{};
        std::optional<cxhost::PictureState> picture;
    };
    static void Put(cxhost::StandInHost& host, XTItemID id, uint32_t slug,
                    const std::optional<std::vector<uint8_t>>& bytes)
    {
        if (bytes)
            host.PutSlug(id, slug, *bytes);
        else
            host.RemoveSlug(id, slug);
    }

    XTDocID fDoc;
    std::vector<XTItemID> fBoxes;
    std::map<XTItemID, Box> fSaved;
    bool fStopped = false;
    int fSaves = 0;
};
