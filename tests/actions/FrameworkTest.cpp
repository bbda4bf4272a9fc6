/*
 * Covers what the actions have in common: parameter objects, undoability, the dialog controller's
 * starting state and the marking of the document. An action gets its parameters first and works on
 * them in Do; a parameter object of the wrong type is refused with an exception. Records written
 * during a run lead to a single change mark on the document named in the parameters, and a run
 * that writes none leaves the document unmarked.
 */
#include "ActionsFixture.h"

#include "actions/CV_ActionAddItems.h"
#include "actions/CV_ActionEditItems.h"
#include "actions/CV_ActionSendOrders.h"
#include "actions/CV_ActionUndoRedoItems.h"
#include "actions/CV_ActionUpdateItems.h"

TEST(ActionParameters, ItemPointersStayInRange)
{
    CV_ActionParameters p;
    EXPECT_EQ(p.GetCurDoc().GetNativeID(), -1);
    CV_PageItemRefList list = ActionsTest::List({7, 8});
    p.SetList(list);
    p.AddItem(CV_PageItemRef(9));
    // Two items from the list and one added make three, so 0 to 2 are the valid positions; -1 and
    // 3 give null instead of a pointer outside the list.
    ASSERT_EQ(p.GetNumItems(), 3);
    EXPECT_EQ(p.GetItemPtr(-1), nullptr);
    EXPECT_EQ(p.GetItemPtr(3), nullptr);
    EXPECT_EQ(p.GetItemPtr(2)->GetNativeID(), 9);

    CV_ActionUpdateItemsParams u;
    EXPECT_FALSE(u.GetNotifyErrors());
    EXPECT_FALSE(u.GetForceClipWhenImporting());
    EXPECT_TRUE(u.GetUpdateClipWhenImporting());
}

TEST(ActionParameters, UndoableByAction)
{
    EXPECT_TRUE(CV_ActionAddItems().Undoable());
    EXPECT_TRUE(CV_ActionEditItems().Undoable());
    EXPECT_FALSE(CV_ActionSendOrders().Undoable());
    EXPECT_TRUE(CV_ActionUpdateItems().Undoable());
    EXPECT_TRUE(CV_ActionUndoRedoItems().Undoable());
}

TEST(DialogDataController, StartsWithNothingToApply)
{
    CV_DialogDataController<CV_ProcData> c;
    EXPECT_EQ(c.GetStatus(), 0);
    CV_ProcData r;
    r.SetStatus(kJobReady);
    c.SetModel(r);
    EXPECT_EQ(c.GetModelPtr()->GetStatus(), kJobReady);
}

class Framework : public ActionsTest {};

// A refused parameter object leaves the action with the parameters it had.
TEST_F(Framework, WrongParametersThrowAndKeepThePreviousOnes)
{
    XTItemID box = Box(Tiff("a.tif"));
    CV_ActionAddItemsParams add;
    CV_PageItemRefList list = List({box});
    add.SetList(list);
    add.SetCurDoc(CV_DocumentRef(fDoc));
    CV_ActionAddItems action;
    action.SetParameters(&add);

    CV_ActionSendOrdersParams other;
    // Both cases must fail alike with code -1: no object at all, and a valid object that belongs
    // to another action.
    for (CV_ActionParameters* wrong :
         {static_cast<CV_ActionParameters*>(nullptr), static_cast<CV_ActionParameters*>(&other)}) {
        try {
            action.SetParameters(wrong);
            ADD_FAILURE() << "no exception";
        } catch (const IMG_Exception& e) {
            EXPECT_EQ(e.GetCode(), -1);
        }
    }
    // The record can only come from the first parameters, so its presence shows that neither
    // refused call displaced them.
    action.Do();
    EXPECT_EQ(Record(box).GetStatus(), kJobReady);
}

TEST_F(Framework, DocumentIsMarkedOnlyWhenARecordWasWritten)
{
    XTItemID box = Box(Tiff("a.tif"));
    XTItemID empty = host().AddItem(fDoc, 1, cxhost::kPictureBox);
    XTDocID other = host().NewDocument();
    host().SetCurrentDocument(other);

    CV_ActionAddItemsParams nothing;
    // A box without a picture gets no record, so the run neither marks fDoc nor leaves it as the
    // current document.
    Run<CV_ActionAddItems>(nothing, List({empty}));
    EXPECT_EQ(host().ChangedMarks(fDoc), 0);
    EXPECT_EQ(host().CurrentDocument(), other);

    // The record is written here, but with no document in the parameters there is none to mark,
    // not even the current one.
    CV_ActionAddItemsParams noDocument;
    CV_PageItemRefList list = List({box});
    noDocument.SetList(list);
    CV_ActionAddItems action;
    action.SetParameters(&noDocument);
    action.Do();
    ASSERT_TRUE(HasRecord(box));
    EXPECT_EQ(host().ChangedMarks(fDoc) + host().ChangedMarks(other), 0);

    CV_ActionAddItemsParams again;
    // The box has a record from the run before; the forced add writes it again, which brings fDoc
    // to the front and marks it once.
    again.SetForceAdd(true);
    Run<CV_ActionAddItems>(again, List({box}));
    EXPECT_EQ(host().CurrentDocument(), fDoc);
    EXPECT_EQ(host().ChangedMarks(fDoc), 1);
    EXPECT_EQ(host().LastChangedValue(fDoc), 3);
}

// An exception during a run still leaves the records written so far saved
// with the document.
TEST_F(Framework, ARunEndedByAnExceptionStillMarksTheDocument)
{
    try {
        // The marker lives inside the try block, so unwinding has ended its scope before the marks
        // are counted.
        CV_RunMarker marker{CV_DocumentRef(fDoc)};
        marker.Written();
        throw IMG_Exception(-2);
    } catch (const IMG_Exception&) {
    }
    EXPECT_EQ(host().ChangedMarks(fDoc), 1);
}
