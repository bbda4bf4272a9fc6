#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "PictureFixtures.h"
#include "platform/os/Files.h"
#include "pictures/Proxy_EPS.h"
#include "pictures/Proxy_FileIOProcess.h"
#include "pictures/Proxy_JPEG.h"
#include "pictures/Proxy_PCD.h"
#include "pictures/Proxy_TIFF.h"

namespace {

using Reader = std::unique_ptr<Proxy_FileIOProcess>;

Reader Instanciate(const std::string& path, bool allowOPI) {
    return Reader(Proxy_FileIOProcess::Instanciate(path.c_str(), "r", allowOPI));
}

Bytes PhotoCD() {
    Bytes b(2048, 0);
    Append(b, ToBytes("PCD_IPI"));
    Append(b, Bytes(100, 0));
    return b;
}

TEST(PCDReader, Signature) {
    TempDir dir;
    auto out = ReadWith<Proxy_PCD>(dir.Write("a.pcd", PhotoCD()));
    ASSERT_EQ(out.code, 0);
    IMG_Header* h = out.reader->GetHiResHeader();
    EXPECT_EQ(h->width, 3072);
    EXPECT_EQ(h->height, 2048);
    EXPECT_FLOAT_EQ(h->resolution, 768);
    EXPECT_EQ(h->pixelType, 0x2101);
    EXPECT_EQ(h->channels, 3);
    EXPECT_EQ(out.reader->GetProxyType(), 0x800);

    EXPECT_EQ(ReadWith<Proxy_PCD>(dir.Write("short.pcd", Bytes(2050, 0))).code, -11);
    Bytes atStart = ToBytes("PCD_IPI");
    Append(atStart, Bytes(3000, 0));
    EXPECT_EQ(ReadWith<Proxy_PCD>(dir.Write("start.pcd", atStart)).code, -11);
    Bytes cut = PhotoCD();
    cut.resize(2054);
    EXPECT_EQ(ReadWith<Proxy_PCD>(dir.Write("cut.pcd", cut)).code, -11);
}

class Factory : public testing::Test {
protected:
    TempDir dir;
    std::string tiff, jpeg, pcd, opi, hyphen, vector, junk;
    void SetUp() override {
        TIFFFixture s;
        tiff = MakeTIFF(dir, "picture.eps", s);  // named like an EPS
        jpeg = MakeJPEG(dir, "picture.tif", JPEGFixture{});
        pcd = dir.Write("image.pcd", PhotoCD());
        const std::string head = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n";
        opi = dir.Write("opi.eps", head + "%ALDImageFileName: Disk:hi:pic.tif\n%ALDImageType: 3 8\n%%EOF\n");
        hyphen = dir.Write("hyphen.eps", head + "%%HYPHENInclude: /srv/hi/pic.tif\n%%EOF\n");
        vector = dir.Write("vector.eps", head + "%%For: Disk:user\n%%EOF\n");
        junk = dir.Write("junk.bin", "just some bytes that are no picture at all");
    }
};

TEST_F(Factory, PicksTheReaderByContent) {
    struct Case {
        std::string path;
        bool allowOPI;
        int proxyType;
    } cases[] = {
        {tiff, false, 0x100},  {jpeg, true, 0x400},    {pcd, false, 0x800},   {opi, true, 0x211},
        {opi, false, 0x200},   {hyphen, true, 0x211},  {hyphen, false, 0x200}, {vector, false, 0x200},
        {vector, true, 0x200}, {junk, true, 0},        {dir.Path("missing.tif"), true, 0},
        {"", true, 0},
    };
    for (const Case& c : cases) {
        Reader r = Instanciate(c.path, c.allowOPI);
        if (c.proxyType == 0) {
            EXPECT_EQ(r, nullptr) << c.path;
            continue;
        }
        ASSERT_NE(r, nullptr) << c.path;
        EXPECT_EQ(r->GetProxyType(), c.proxyType) << c.path << " " << c.allowOPI;
        EXPECT_NE(r->GetHiResHeader(), nullptr);
    }
    Reader r = Instanciate(opi, true);
    char path[512] = "";
    r->GetHiResPath(path, sizeof path);
    EXPECT_STREQ(path, "Disk:hi:pic.tif");
    EXPECT_EQ(r->GetHiResHeader()->pixelType, 0x2101);
    EXPECT_EQ(Proxy_FileIOProcess::Instanciate(nullptr, "r", true), nullptr);
}

TEST_F(Factory, LeavesNoFileOpen) {
    // Damaged files of every kind fail in each reader at a different step.
    Bytes cutJPEG = MakeJPEGBytes(JPEGFixture{});
    cutJPEG.resize(cutJPEG.size() / 3);
    TIFFFixture link;
    link.link = ToBytes("VELQ");
    TIFFFixture goodLink;
    goodLink.link = VelqLink({{100, 80}}, "Disk:hi.tif");
    TIFFFixture imageID;
    imageID.imageID = ToBytes("Disk:hi.tif");
    TIFFFixture iccLab;
    iccLab.photometric = 9;
    TIFFFixture bilevel;
    bilevel.samples = 1;
    bilevel.bits = 1;
    bilevel.photometric = 1;
    TIFFFixture badOption;
    badOption.option = ToBytes("VELX\0\0\3\0");
    ASSERT_EQ(mkfifo(dir.Path("proxy.fifo").c_str(), 0600), 0);
    const std::string paths[] = {
        tiff, jpeg, pcd, opi, hyphen, vector, junk, dir.Path("missing"),
        dir.Write("cut.jpg", cutJPEG), MakeTIFF(dir, "link.tif", link),
        MakeTIFF(dir, "good-link.tif", goodLink), MakeTIFF(dir, "id.tif", imageID),
        MakeTIFF(dir, "icclab.tif", iccLab), MakeTIFF(dir, "bilevel.tif", bilevel),
        MakeTIFF(dir, "option.tif", badOption),
        dir.Write("app13.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xED, 0x00, 0x00}),
        dir.Write("bad.eps", "%!PS\n%%BeginBinary: -3\n"), dir.Write("three", "%!P"),
        dir.Write("opi20.eps", "%!PS\n%%BeginOPI: 2.0\n%%MainImage: /hi/r.tif\n%%EndOPI\n"),
        dir.Write("short.pcd", Bytes(2050, 0)), dir.Path("proxy.fifo"), dir.Path(""),
    };
    int before = OpenDescriptorCount();
    for (int round = 0; round < 3; ++round)
        for (const std::string& p : paths)
            for (bool allowOPI : {false, true}) Instanciate(p, allowOPI);
    EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(Factory, NeverOpensFIFOsOrDevices) {
    std::string fifo = dir.Path("proxy.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO nobody writes to would block an open or a read for ever.
    EXPECT_EQ(Instanciate(fifo, true), nullptr);
    EXPECT_EQ(Instanciate("/dev/zero", true), nullptr);
    EXPECT_EQ(Instanciate("/dev/null", true), nullptr);
    EXPECT_EQ(Instanciate(dir.Path(""), true), nullptr);  // a folder
}

TEST_F(Factory, ClassicPathsAreConverted) {
    ASSERT_EQ(VolumeMount("Pictures", dir.Path("").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.Path("proxy.fifo").c_str(), 0600), 0);
    struct Case {
        const char* path;
        int proxyType;
    } cases[] = {
        {"Pictures:picture.eps", 0x100}, {"Pictures:image.pcd", 0x800}, {"Pictures:opi.eps", 0x211},
        {"Pictures:missing.tif", 0},     {"Nowhere:picture.eps", 0},   {"Pictures:proxy.fifo", 0},
    };
    for (const Case& c : cases) {
        Reader r = Instanciate(c.path, true);
        EXPECT_EQ(r ? r->GetProxyType() : 0, c.proxyType) << c.path;
    }
    VolumeUnmount("Pictures");
}

}  // namespace
