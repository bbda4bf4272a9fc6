/*
 * Covers a picture box's file name and path, the measuring of picture files, and ImportImage with
 * its clipping and placement choices. ImageFiles gives each test a temporary folder, a document
 * and one picture box; Import builds on it with an old picture and marked box values, so a test
 * can tell what an import kept, reset or restored. Paths cross between the POSIX form and the
 * classic form with colons, which is where the limits on length and characters come from. The
 * volume table outlives a test, so the fixture resets it before and after.
 */
#include "jobs/CV_ImageItem.h"
#include "JobsFixture.h"

#include "platform/os/Files.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <jpeglib.h>
#include <tiffio.h>

using namespace cxhost;
namespace fs = std::filesystem;

namespace {

void MakeTiff(const std::string& path, uint32_t w, uint32_t h, float dpi)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The resolution decides the measured size: points are pixels times 72 over dpi, so 100 pixels
    // at 144 dpi make 50.
    TIFFSetField(t, TIFFTAG_XRESOLUTION, dpi);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, dpi);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<uint8_t> row(w, 0x80);
    for (uint32_t y = 0; y < h; ++y)
        TIFFWriteScanline(t, row.data(), y, 0);
    TIFFClose(t);
}

void MakeJpeg(const std::string& path, int w, int h)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    // jpeg_set_defaults reads the input colour space, so that comes first. It also resets the
    // density, so the density has to be set after it.
    jpeg_set_defaults(&c);
    c.density_unit = 1;
    c.X_density = c.Y_density = 72;
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(size_t(w), 0x40);
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    // Finishing writes the remaining compressed data to f, so it must come before fclose.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

// One byte makes a file that exists but cannot be measured as a picture. The unnamed stream closes
// at the end of the statement, so the file is complete on return.
void Touch(const std::string& path)
{
    std::ofstream(path) << "x";
}

}  // namespace

class ImageFiles : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        VolumeResetTable();
        // mkdtemp writes the final name over the X's, so this must be an array and not a pointer
        // to a literal.
        char tmpl[] = "/tmp/cx-jobs-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fs::create_directory(dir + "/Folder");
        doc = host().NewDocument();
        host().AddSpread(doc);
        box = host().AddItem(doc, 1, kPictureBox);
    }
    void TearDown() override
    {
        // The reset comes before the folder is removed, because a mounted volume may point into
        // it.
        VolumeResetTable();
        fs::remove_all(dir);
        HostTest::TearDown();
    }
    std::string Name()
    {
        // The filler tells a getter that writes an empty string from one that leaves the buffer
        // alone.
        char buf[256] = "junk";
        CV_ImageItem(box).GetFileName(buf, sizeof buf);
        return buf;
    }
    std::string Path()
    {
        char buf[512] = "junk";
        CV_ImageItem(box).GetFilePath(buf, sizeof buf);
        return buf;
    }

    std::string dir;
    XTDocID doc = -1;
    XTItemID box = 0;
};

TEST_F(ImageFiles, NamesAndPaths)
{
    EXPECT_FALSE(CV_ImageItem(box).IsValidImage());
    EXPECT_EQ(Name(), "");
    EXPECT_EQ(Path(), "");

    std::string pic = dir + "/Folder/pic.tif";
    Touch(pic);
    host().PlacePicture(box, pic, XTFixedRect{});
    EXPECT_TRUE(CV_ImageItem(box).IsValidImage());
    EXPECT_EQ(Name(), "pic.tif");
    EXPECT_EQ(Path(), pic);
    char classic[512];
    ASSERT_TRUE(GetPictureFullpath(box, classic, sizeof classic));
    // substr(5) drops "/tmp/", which the volume name and "tmp:" replace; the remaining slashes
    // turn into colons.
    EXPECT_EQ(std::string(classic), std::string(StartupVolumeName()) + ":tmp:" + dir.substr(5) + ":Folder:pic.tif");
    // A size that cannot hold the path is no fit and writes nothing; only a
    // size of 0 asks whether the file is there.
    const struct {
        int size;
        bool result;
    } sizes[] = {{-1, false}, {INT_MIN, false}, {1, false}, {0, true}};
    for (const auto& c : sizes) {
        char buf[4] = {'q', 'q', 'q', 0};
        EXPECT_EQ(GetPictureFullpath(box, buf, c.size), c.result) << c.size;
        if (c.size < 0) {
            EXPECT_EQ(buf[0], 'q') << c.size;
        }
    }

    // Moved away: not valid, but the host still names it.
    fs::remove(pic);
    EXPECT_FALSE(CV_ImageItem(box).IsValidImage());
    EXPECT_EQ(Name(), "pic.tif");

    host().PlacePicture(box, dir + "/abcdefgh.tif", XTFixedRect{});
    // Eight bytes hold seven characters and the NUL, so the name is cut to "abcdefg".
    char small[8];
    CV_ImageItem(box).GetFileName(small, sizeof small);
    EXPECT_STREQ(small, "abcdefg");
    char untouched[2] = {'q', 0};
    CV_ImageItem(box).GetFileName(untouched, 0);
    EXPECT_EQ(untouched[0], 'q');

    // A name with ':' is a '/' in its classic form.
    host().PlacePicture(box, dir + "/a:b.tif", XTFixedRect{});
    EXPECT_EQ(Name(), "a/b.tif");
    EXPECT_EQ(Path(), dir + "/a:b.tif");

    // Mac Roman names come back in the system encoding; others give nothing.
    host().PlacePicture(box, dir + "/\xC3\xA9t\xC3\xA9.tif", XTFixedRect{});
    EXPECT_EQ(Name(), "\x8Et\x8E.tif");
    host().PlacePicture(box, dir + "/\xE5\x86\x99.tif", XTFixedRect{});
    EXPECT_EQ(Name(), "");
    EXPECT_EQ(Path(), "");
}

TEST_F(ImageFiles, OtherVolumeAndLongPaths)
{
    fs::create_directory(dir + "/vol");
    ASSERT_EQ(VolumeMount("Other", (dir + "/vol").c_str()), noErr);
    std::string pic = dir + "/vol/x.tif";
    Touch(pic);
    host().PlacePicture(box, pic, XTFixedRect{});
    char classic[512];
    ASSERT_TRUE(GetPictureFullpath(box, classic, sizeof classic));
    // The mounted volume's name stands for its whole folder, so the path does not start from the
    // startup volume.
    EXPECT_STREQ(classic, "Other:x.tif");
    EXPECT_EQ(Path(), pic);
    VolumeResetTable();

    // Classic paths of 511 bytes fit the 512-byte buffers, 512 do not.
    std::string prefix = std::string(StartupVolumeName()) + ":";
    for (size_t length : {511u, 512u}) {
        // The 6 is "/n.tif". The leading slash of the path is replaced by the volume prefix, so
        // prefix, rest and those 6 add up to exactly length.
        std::string rest(length - prefix.size() - 6, 'd');
        // A slash at every hundredth position keeps each folder name to 100 characters at most,
        // well under the usual limit of 255.
        for (size_t i = 100; i < rest.size(); i += 100)
            rest[i] = '/';
        host().PlacePicture(box, "/" + rest + "/n.tif", XTFixedRect{});
        EXPECT_EQ(Name(), length == 511 ? "n.tif" : "") << length;
    }
}

TEST_F(ImageFiles, DefaultMeasurerReadsThePicture)
{
    MakeTiff(dir + "/t.tif", 100, 50, 144);
    MakeJpeg(dir + "/j.jpg", 40, 20);
    Touch(dir + "/x.tif");
    auto t = StandInHost::MeasureFile(dir + "/t.tif");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->right, Fix(50));
    EXPECT_EQ(t->bottom, Fix(25));
    auto j = StandInHost::MeasureFile(dir + "/j.jpg");
    ASSERT_TRUE(j);
    EXPECT_EQ(j->right, Fix(40));
    EXPECT_EQ(j->bottom, Fix(20));
    EXPECT_FALSE(StandInHost::MeasureFile(dir + "/x.tif"));
    EXPECT_FALSE(StandInHost::MeasureFile(dir + "/none.tif"));
    // A pipe or a device in place of a picture is no picture.
    ASSERT_EQ(mkfifo((dir + "/pipe.tif").c_str(), 0600), 0);
    // Opening a pipe for reading normally waits for a writer, so a measurer that did not look at
    // the file type first would hang here.
    EXPECT_FALSE(StandInHost::MeasureFile(dir + "/pipe.tif"));
    EXPECT_FALSE(StandInHost::MeasureFile("/dev/zero"));

    UImageClippingOptions clip;
    EXPECT_EQ(CV_ImageItem(box).ImportImage((dir + "/t.tif").c_str(), nullptr, clip), 0);
    EXPECT_EQ(host().Picture(box)->bounds.right, Fix(50));
    EXPECT_EQ(CV_ImageItem(box).ImportImage((dir + "/x.tif").c_str(), nullptr, clip), -1);
}

class Import : public ImageFiles {
protected:
    void SetUp() override
    {
        ImageFiles::SetUp();
        // A fixed size lets the one-byte files be imported. The fields run top, left, bottom,
        // right, so the picture is 60 high and 80 wide.
        host().SetMeasurer([](const std::string&) {
            return std::optional<XTFixedRect>(XTFixedRect{0, 0, Fix(60), Fix(80)});
        });
        XTBoxRecord& b = host().Box(box);
        // Each byte is its index plus one, so a shifted or dropped byte shows.
        for (size_t i = 0; i < kXTBoxRunaroundSize; ++i)
            b.runaround[i] = uint8_t(i + 1);
        // None of these match what a plain import sets, scale 1, offset 0 and no flip, so a test
        // can see whether they were replaced.
        b.pictScaleH = b.pictScaleV = Fix(0.25);
        b.pictOffsetH = Fix(7);
        b.flipH = 1;
        old = dir + "/Folder/old.tif";
        Touch(old);
        host().PlacePicture(box, old, XTFixedRect{0, 0, Fix(10), Fix(10)});
        pic = dir + "/Folder/new.tif";
        Touch(pic);
    }
    int Run(const std::string& path, UImageTransformation* t, bool update, bool force)
    {
        UImageClippingOptions clip;
        clip.SetUpdateClip(update);
        clip.SetForceUseClippingPath(force);
        return CV_ImageItem(box).ImportImage(path.c_str(), t, clip);
    }
    std::string old, pic;
};

TEST_F(Import, RestoresTheBoxRunaround)
{
    ASSERT_EQ(Run(pic, nullptr, true, false), 0);
    EXPECT_EQ(host().Picture(box)->posixPath, pic);
    EXPECT_EQ(host().Picture(box)->bounds.right, Fix(80));
    EXPECT_EQ(host().CurrentBox(), box);
    // Without a placement the host's own import placement stays.
    const XTBoxRecord& b = host().Box(box);
    EXPECT_EQ(b.pictScaleH, kXTFixedOne);
    EXPECT_EQ(b.pictOffsetH, 0);
    EXPECT_EQ(b.flipH, 0);

    auto clip = host().LastClip(box);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->value, 1);
    EXPECT_EQ(clip->flag, 1);
    EXPECT_EQ(clip->last, 1);
    // The clip record repeats the box's runaround byte for byte, except that bytes 32 to 35 and
    // those from 44 on are 0: byte 31 is 32 and byte 36 is 37.
    for (size_t i = 0; i < kXTRunaroundSize; ++i) {
        uint8_t expected = (i >= 32 && i < 36) || i >= 44 ? 0 : uint8_t(i + 1);
        EXPECT_EQ(clip->record.bytes[i], expected) << i;
    }
    // The host's import puts its own runaround on the box, as the next test shows, so finding the
    // first old byte here means it was put back.
    EXPECT_EQ(b.runaround[0], 1);
}

TEST_F(Import, ClippingOptions)
{
    // With updating off no clip is set, even though the clipping path is forced, and the box keeps
    // the runaround the import gave it.
    ASSERT_EQ(Run(pic, nullptr, false, true), 0);
    EXPECT_FALSE(host().LastClip(box));
    EXPECT_EQ(0, std::memcmp(host().Box(box).runaround, StandInHost::ImportedRunaround(), kXTBoxRunaroundSize));

    ASSERT_EQ(Run(old, nullptr, true, true), 0);
    auto clip = host().LastClip(box);
    ASSERT_TRUE(clip);
    // Forcing the clipping path sends value 0 and a fixed record, not the box's runaround with
    // value 1.
    EXPECT_EQ(clip->value, 0);
    for (size_t i = 0; i < kXTRunaroundSize; ++i)
        EXPECT_EQ(clip->record.bytes[i], i == 4 ? 3 : i == 5 ? 1 : 0) << i;
}

TEST_F(Import, PlacesWithTheTransformation)
{
    // Starting from the identity keeps valid values in fields this test does not set.
    UImageTransformation t = UImageTransformation::SIdentityTransform;
    t.scaleX = 0.5;
    t.scaleY = 2;
    t.angle = 30;
    t.offsetX = 12;
    t.offsetY = -4;
    t.flipH = true;
    // With no box current, the import has to find its target from the item and not from the host's
    // selection.
    host().SetCurrentBox(0);
    ASSERT_EQ(Run(pic, &t, true, false), 0);
    const XTBoxRecord& b = host().Box(box);
    // The host stores 16.16 fixed point: 0.5 is 0x8000, 2 is 0x20000, 30 is 0x1E0000, and -4 is
    // 0xFFFC0000 in two's complement.
    EXPECT_EQ(b.pictScaleH, 0x8000);
    EXPECT_EQ(b.pictScaleV, 0x20000);
    EXPECT_EQ(b.pictAngle, 0x1E0000);
    EXPECT_EQ(b.pictOffsetH, 0xC0000);
    EXPECT_EQ(b.pictOffsetV, int32_t(0xFFFC0000u));
    EXPECT_EQ(b.flipH, 1);
    EXPECT_EQ(host().Picture(box)->posixPath, pic);
}

TEST_F(Import, ALinkNamesItsOwnFolder)
{
    // A file of the link's name beside the target must not be the one taken.
    fs::create_directory(dir + "/other");
    Touch(dir + "/other/real.tif");
    Touch(dir + "/other/link.tif");
    std::string link = dir + "/Folder/link.tif";
    fs::create_symlink("../other/real.tif", link);
    ASSERT_EQ(Run(link, nullptr, true, false), 0);
    // Following the link would give other/real.tif, and joining the target's folder with the
    // link's name would give other/link.tif. Neither may be stored.
    EXPECT_EQ(host().Picture(box)->posixPath, link);
}

TEST_F(Import, APictureNamedInDecomposedUnicode)
{
    // Its classic name is composed; the host finds the file as it is named.
    std::string decomposed = dir + "/Folder/Cafe\xCC\x81.tif";
    Touch(decomposed);
    ASSERT_EQ(Run(decomposed, nullptr, true, false), 0);
    EXPECT_EQ(host().Picture(box)->posixPath, decomposed);
    EXPECT_TRUE(CV_ImageItem(box).IsValidImage());
    // The plain e and its combining accent, three bytes in the file name, become the one Mac Roman
    // byte 0x8E.
    EXPECT_EQ(Name(), "Caf\x8E.tif");
}

TEST_F(Import, Refusals)
{
    std::string cjk = dir + "/Folder/\xE5\x86\x99.tif";
    Touch(cjk);
    std::string colon = dir + "/Folder/a:b.tif";
    Touch(colon);
    struct Row {
        std::string path;
        int result;
    };
    // The refused paths are a missing file, a folder, two relative paths, a name outside Mac Roman
    // and a name of 256 bytes. The colon row has to stay last: it succeeds and replaces the old
    // picture that the rows before it expect to find.
    const Row rows[] = {
        {dir + "/Folder/missing.tif", -1},
        {dir + "/Folder", -1},
        {"new.tif", -1},
        {"Folder/new.tif", -1},
        {cjk, -1},
        {dir + "/Folder/" + std::string(256, 'n'), -1},
        {colon, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Run(r.path, nullptr, true, false), r.result) << r.path;
        if (r.result != 0) {
            EXPECT_EQ(host().Picture(box)->posixPath, old) << r.path;
            EXPECT_FALSE(host().LastClip(box)) << r.path;
            // No import was counted, so the path was turned down before the host was asked to
            // import it.
            EXPECT_EQ(host().Imports(box), 0) << r.path;
        }
    }
    EXPECT_EQ(host().Picture(box)->posixPath, colon);

    // The same picture imports in other tests, so the -1 here comes from the failing box copy.
    host().SetBoxCopyFails(true);
    EXPECT_EQ(Run(pic, nullptr, true, false), -1);
}
