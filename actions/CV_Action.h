#pragma once
// The job-action interface, the parameter objects the actions take, and the
// marking of a document as changed after a run.

#include "foundation/UException.h"
#include "jobs/CV_PageItemRef.h"

#include <cstdint>

class CV_ActionParameters {
public:
    CV_ActionParameters() = default;
    CV_ActionParameters(const CV_ActionParameters&) = default;
    virtual ~CV_ActionParameters() = default;
    CV_ActionParameters& operator=(const CV_ActionParameters& other);

    virtual void SetList(CV_PageItemRefList& list);
    virtual void AddItem(CV_PageItemRef item);
    virtual int GetNumItems();
    // Entry i, or null when i is out of range.
    virtual CV_PageItemRef* GetItemPtr(int i);

    CV_DocumentRef GetCurDoc() const { return curDoc; }
    void SetCurDoc(CV_DocumentRef doc) { curDoc = doc; }
    CV_PageItemRefList* GetListPtr() { return &list; }

private:
    CV_DocumentRef curDoc;
    CV_PageItemRefList list;
};

class CV_ActionAddItemsParams : public CV_ActionParameters {
public:
    CV_ActionAddItemsParams& operator=(const CV_ActionAddItemsParams& other) = default;

    bool GetRemove() const { return Remove; }
    void SetRemove(bool v) { Remove = v; }
    bool GetForceAdd() const { return ForceAdd; }
    void SetForceAdd(bool v) { ForceAdd = v; }
    bool GetAddRemoved() const { return AddRemoved; }
    void SetAddRemoved(bool v) { AddRemoved = v; }

private:
    bool Remove = false;
    bool ForceAdd = false;
    bool AddRemoved = false;
};

class CV_ActionEditItemsParams : public CV_ActionParameters {
public:
    CV_ActionEditItemsParams& operator=(const CV_ActionEditItemsParams& other) = default;

    int32_t GetDlgWAPCBCode() const { return DlgWAPCBCode; }
    void SetDlgWAPCBCode(int32_t v) { DlgWAPCBCode = v; }

private:
    int32_t DlgWAPCBCode = 0;
};

class CV_ActionSendOrdersParams : public CV_ActionParameters {
public:
    CV_ActionSendOrdersParams& operator=(const CV_ActionSendOrdersParams& other) = default;
};

class CV_ActionUpdateItemsParams : public CV_ActionParameters {
public:
    CV_ActionUpdateItemsParams& operator=(const CV_ActionUpdateItemsParams& other) = default;

    bool GetNotifyErrors() const { return NotifyErrors; }
    void SetNotifyErrors(bool v) { NotifyErrors = v; }
    bool GetForceClipWhenImporting() const { return ForceClipWhenImporting; }
    void SetForceClipWhenImporting(bool v) { ForceClipWhenImporting = v; }
    bool GetUpdateClipWhenImporting() const { return UpdateClipWhenImporting; }
    void SetUpdateClipWhenImporting(bool v) { UpdateClipWhenImporting = v; }

private:
    bool NotifyErrors = false;
    bool ForceClipWhenImporting = false;
    bool UpdateClipWhenImporting = true;
};

class CV_ActionUndoRedoItemsParams : public CV_ActionParameters {
public:
    CV_ActionUndoRedoItemsParams& operator=(const CV_ActionUndoRedoItemsParams& other) = default;

    bool GetForceClipWhenImporting() const { return ForceClipWhenImporting; }
    void SetForceClipWhenImporting(bool v) { ForceClipWhenImporting = v; }
    bool GetUpdateClipWhenImporting() const { return UpdateClipWhenImporting; }
    void SetUpdateClipWhenImporting(bool v) { UpdateClipWhenImporting = v; }

private:
    bool ForceClipWhenImporting = false;
    bool UpdateClipWhenImporting = true;
};

// Created on the stack, given its parameters once, run once.
class CV_Action {
public:
    virtual void Do() = 0;
    virtual bool Undoable() = 0;
    // Copies the parameters; throws IMG_Exception(-1) for null or an object
    // of another parameter class, the action's own left as they were.
    virtual void SetParameters(CV_ActionParameters* params) = 0;

protected:
    CV_Action() = default;
    ~CV_Action() = default;
};

// Marks the host's current document as changed.
void verydirty();

// Ends a run: when a record was written and the document is a real one, it
// is made current and marked changed. Done on every way out of the run, an
// exception included, so that records written are saved with the document.
class CV_RunMarker {
public:
    explicit CV_RunMarker(CV_DocumentRef doc) : fDoc(doc) {}
    ~CV_RunMarker() { Mark(); }
    CV_RunMarker(const CV_RunMarker&) = delete;
    CV_RunMarker& operator=(const CV_RunMarker&) = delete;

    void Written() { fPending = true; }
    // Marks the document now when a record was written since the last mark:
    // a host that saves at each mark then keeps every finished picture.
    void Mark();

private:
    CV_DocumentRef fDoc;
    bool fPending = false;
};

// The parameters of SetParameters, checked and copied into `to`.
template <class P>
void CV_CopyParameters(CV_ActionParameters* from, P& to)
{
    P* p = dynamic_cast<P*>(from);
    if (!p)
        throw IMG_Exception(kErrWrongParameter, true, 0);
    to = *p;
}
