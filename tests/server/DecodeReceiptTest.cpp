/*
 * Feeds receipt texts to DecodeReceipt and compares its result and each decoded field with
 * expected values. The non-empty lines are taken in order: a header, path style, a third line no
 * field reflects, status word, message, output path and two times. One table covers the status
 * words, short texts and odd values; a second test covers the length limit of the output path.
 */
#include <gtest/gtest.h>

#include <string>

#include "server/PXS_CorvendaProtocol.h"

using Receipt = PXS_CorvendaProtocol::CorvenReceipt;

TEST(PXS_CorvendaProtocol, DecodeReceiptTable)
{
    // result and status are separate expectations: an unknown word such as "Finish" gives result
    // -1 and status 1, yet the other fields are still filled.
    struct Case {
        const char* name;
        std::string text;
        int result;
        int style, status;
        std::string message, path;
        int rtime, ctime;
    };
    const std::string msg300(300, 'm');
    // Five non-empty lines are the least that succeed: "four lines" gives -1 although its status
    // is already 0, while "five lines" gives 0 with an empty path and zero times.
    const Case cases[] = {
        {"full warning", "RXQP\n2\nR\nwarning\nLow ink\n/out/a.tif\n1700000000\n1700000001\n", 0, 2, -1, "Low ink",
         "/out/a.tif", 1700000000, 1700000001},
        {"finish", "h\n0\nR\nfinish\nOK\nVol:out:a\n5\n6\n", 0, 0, 0, "OK", "Vol:out:a", 5, 6},
        {"error", "h\n1\nR\nerror\nbad\nC:\\x\n5\n6\n", 0, 1, -2, "bad", "C:\\x", 5, 6},
        {"stop", "h\n2\nR\nstop\nstopped\n/x\n5\n6\n", 0, 2, -3, "stopped", "/x", 5, 6},
        {"capital F", "h\n2\nR\nFinish\nOK\n/x\n5\n6\n", -1, 2, 1, "OK", "/x", 5, 6},
        {"four lines", "h\n2\nR\nfinish\n", -1, 2, 0, "", "", 0, 0},
        {"five lines", "h\n2\nR\nfinish\nOK\n", 0, 2, 0, "OK", "", 0, 0},
        {"long message", "h\n2\nR\nfinish\n" + msg300 + "\n/x\n", 0, 2, 0, msg300.substr(0, 255), "/x", 0, 0},
        {"times not numbers", "h\n2\nR\nfinish\nOK\n/x\nnow\n-\n", 0, 2, 0, "OK", "/x", 0, 0},
        {"empty lines do not count", "\n\nh\n\n2\nR\nfinish\n\nOK\n/x\n", 0, 2, 0, "OK", "/x", 0, 0},
        {"style without digits", "h\nposix\nR\nfinish\nOK\n/x\n", 0, 0, 0, "OK", "/x", 0, 0},
        {"no final line feed", "h\n2\nR\nerror\nE\n/x\n7\n8", 0, 2, -2, "E", "/x", 7, 8},
        {"empty", "", -1, -1, 1, "", "", 0, 0},
        {"later lines ignored", "h\n2\nR\nfinish\nOK\n/x\n1\n2\n3\n4\n", 0, 2, 0, "OK", "/x", 1, 2},
    };
    for (const auto& c : cases) {
        Receipt r;
        // Values of an earlier receipt never survive.
        r.pathStyle = 9;
        // 0 is also what "finish" decodes to, so a status left over here would pass for success;
        // the "empty" case expects 1.
        r.status = 0;
        std::snprintf(r.message, sizeof r.message, "old");
        std::snprintf(r.outputPath, sizeof r.outputPath, "/old");
        r.receiptTime = r.statusChangeTime = 99;
        std::string text = c.text;
        EXPECT_EQ(PXS_CorvendaProtocol::DecodeReceipt(text.data(), 1024, &r), c.result) << c.name;
        EXPECT_EQ(r.pathStyle, c.style) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(std::string(r.message), c.message) << c.name;
        EXPECT_EQ(std::string(r.outputPath), c.path) << c.name;
        EXPECT_EQ(r.receiptTime, c.rtime) << c.name;
        EXPECT_EQ(r.statusChangeTime, c.ctime) << c.name;
    }
    Receipt r;
    EXPECT_EQ(PXS_CorvendaProtocol::DecodeReceipt(nullptr, 0, &r), -1);
    EXPECT_EQ(PXS_CorvendaProtocol::DecodeReceipt("x", 1, nullptr), -1);
}

TEST(PXS_CorvendaProtocol, OutputPathIsCutTo512)
{
    std::string path(600, 'p');
    std::string text = "h\n2\nR\nfinish\nOK\n" + path + "\n";
    Receipt r;
    // The length passed is 0 and the text is still decoded in full.
    ASSERT_EQ(PXS_CorvendaProtocol::DecodeReceipt(text.c_str(), 0, &r), 0);
    // Of the 600 characters the first 512 stay, where a message keeps 255.
    EXPECT_EQ(std::string(r.outputPath), path.substr(0, 512));
}
