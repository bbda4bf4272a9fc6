/*
 * Checks the text summary of a job profile: one line each for gray, RGB and CMYK, ended by a
 * carriage return. Options are written to a profile file and read back through the real reader,
 * then passed to BuildProcessString, so the tests cover the way from the file's codes to the
 * wording.
 */
#include "ui/ProcessString.h"

#include "foundation/UString.h"
#include "server/PXS_JobProfileOptions.h"
#include "tests/peer/PeerConfig.h"
#include "tests/ui/UiFixture.h"

namespace {

class ProcessString : public UiFixture {
protected:
    // Options read from a job-profile file as the server writes it.
    PXS_JobProfileOptions Options(const peer::FileoptSpec& file, const peer::CcooptSpec& cco)
    {
        std::string path = File("profile.txt", peer::Profile(file, cco));
        PXS_FileStream stream;
        stream.Open(path.c_str(), "rb");
        PXS_JobProfileOptions options;
        EXPECT_EQ(options.Read(&stream), 0);
        stream.Close();
        return options;
    }
    // Takes a copy because BuildProcessString is given a non-const pointer. The text starts
    // non-empty to show that it is replaced and not appended to.
    std::string Summary(PXS_JobProfileOptions options)
    {
        UString text("old text");
        BuildProcessString(&options, text);
        return text.GetBuffer();
    }
    std::string T(int16_t id) { return Localized(id); }
    // A summary line's start: a dash and the class's name.
    std::string Dash(int16_t id)
    {
        std::string s = "-";
        s += T(id);
        return s;
    }
};

}  // namespace

TEST_F(ProcessString, OneLinePerClassWithModuleOnlyForColourCorrection)
{
    peer::CcooptSpec cco;
    cco.process = {1, 4, 3};  // gray correction; RGB to CMYK without correction; CMYK code unknown
    cco.texts = {"Warm#12", "Soft#3", "", ""};
    peer::FileoptSpec file;
    file.formats = {1, 4, 5};  // gray EPS, RGB JPEG, CMYK TGA
    // The colour space and format named are those of the output. RGB code 4 converts to CMYK, so
    // its line has text 450 and the third format, TGA, not the JPEG set for RGB. The space before
    // the RGB colon is padding.
    std::string expected = Dash(420) + ": " + T(201) + ", Soft#3, " + T(420) + ", EPS \r" + Dash(430) + " : " + T(211) +
        ", " + T(450) + ", TGA \r" + Dash(450) + ": " + T(199) + ", " + T(460) + ", ????\r";
    ASSERT_EQ(T(430).size(), 3u);  // padded to four
    EXPECT_EQ(Summary(Options(file, cco)), expected);

    // RGB with correction names the RGB module.
    cco.process = {0, 2, 0};
    // With code 2 the image stays RGB, so the line now takes the second format, JPEG, and the
    // first module text.
    std::string summary = Summary(Options(file, cco));
    std::string rgb = summary.substr(summary.find('\r') + 1);
    EXPECT_EQ(rgb.substr(0, rgb.find('\r')), Dash(430) + " : " + T(210) + ", Warm#12, " + T(430) + ", JPEG");
}

TEST_F(ProcessString, FormatCodes)
{
    const std::pair<int, const char*> formats[] = {
        {0, "TIFF"}, {1, "EPS "}, {4, "JPEG"}, {5, "TGA "},  {6, "PCD "}, {8, "XRIF"},
        {2, "????"}, {3, "????"}, {7, "????"}, {-1, "????"}, {9, "????"},
    };
    for (const auto& [code, text] : formats) {
        peer::FileoptSpec file;
        file.formats = {code, 0, 0};
        std::string summary = Summary(Options(file, {}));
        std::string gray = summary.substr(0, summary.find('\r'));
        // Format names are four characters wide, padded with a space where shorter, so the end of
        // the gray line is the whole name. Codes without a name give question marks.
        EXPECT_EQ(gray.substr(gray.size() - 4), text) << code;
    }
}

TEST_F(ProcessString, LongModuleTextsAreCut)
{
    peer::CcooptSpec cco;
    cco.process = {1, 0, 0};
    cco.texts = {"", std::string(200, 'm'), "", ""};
    std::string summary = Summary(Options({}, cco));
    // Of 200 characters 63 are kept, and the comma follows directly. The three line ends show that
    // the cut spares the rest of the summary.
    EXPECT_NE(summary.find(std::string(63, 'm') + ","), std::string::npos);
    EXPECT_EQ(summary.find(std::string(64, 'm')), std::string::npos);
    EXPECT_EQ(std::count(summary.begin(), summary.end(), '\r'), 3);
}
