/*
 * Throws a derived exception by value and catches it by base reference, which keeps its full type
 * for the dynamic_cast.
 */
#include "foundation/UException.h"

#include <gtest/gtest.h>

TEST(Exceptions, ThrownByValueCaughtAsBase)
{
    try {
        throw IMG_Exception(kErrBadFormat, false, 0);
    } catch (const CMyException& e) {
        EXPECT_EQ(e.GetCode(), -11);
        const auto* img = dynamic_cast<const IMG_Exception*>(&e);
        ASSERT_NE(img, nullptr);
        EXPECT_FALSE(img->IsReportable());
        return;
    }
    FAIL() << "not caught";
}
