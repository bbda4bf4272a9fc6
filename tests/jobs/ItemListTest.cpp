/*
 * Checks how item references hold their host numbers and how a list of them behaves at its edges.
 * A reference without an item carries -1, while 0 already counts as a valid document number. The
 * list is probed when empty, out of range, copied and cleared.
 */
#include "jobs/CV_PageItemRef.h"

#include <gtest/gtest.h>

TEST(ItemRefs, DefaultsAndValidity)
{
    EXPECT_EQ(CV_PageItemRef().GetNativeID(), -1);
    EXPECT_EQ(long(kInvalidPageItemRef), -1);
    EXPECT_FALSE(CV_DocumentRef::IsValidID(CV_DocumentRef().GetNativeID()));
    EXPECT_TRUE(CV_DocumentRef::IsValidID(0));
    CV_PageItemRef r;
    r = 42;
    EXPECT_EQ(r.GetNativeID(), 42);
}

TEST(ItemRefs, ListKeepsOrderAndDuplicatesAndChecksBounds)
{
    CV_PageItemRefList list;
    EXPECT_EQ(list.GetItem(0), nullptr);
    list.AddAfterLastItem(7);
    list.AddAfterLastItem(9);
    list.AddAfterLastItem(7);
    ASSERT_EQ(list.GetNumberOfItems(), 3);
    EXPECT_EQ(list.GetItem(0)->GetNativeID(), 7);
    EXPECT_EQ(list.GetItem(2)->GetNativeID(), 7);
    EXPECT_EQ(list.GetItem(-1), nullptr);
    EXPECT_EQ(list.GetItem(3), nullptr);

    CV_PageItemRefList other;
    other.AddAfterLastItem(1);
    other = list;
    ASSERT_EQ(other.GetNumberOfItems(), 3);
    EXPECT_EQ(other.GetItem(1)->GetNativeID(), 9);

    // Assigning through a second name for the same list catches an operator that empties its
    // target before copying.
    CV_PageItemRefList& same = list;
    list = same;
    EXPECT_EQ(list.GetNumberOfItems(), 3);
    list.RemoveAll();
    EXPECT_EQ(list.GetNumberOfItems(), 0);
}
