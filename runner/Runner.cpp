// Runs a sample job end to end: the plug-in loaded into the stand-in host,
// a small document with generated pictures, a stand-in image server in a
// temporary folder; the pictures are added, sent, answered by the server
// and updated, and each step is printed.
//
//   corven_runner [--keep] [FOLDER]
//
// FOLDER (a new temporary folder by default) receives the user's home, the
// pictures and the server. --keep leaves it in place afterwards.

#include "jobs/CV_DataAccessor.h"
#include "jobs/CV_ProcData.h"
#include "jobs/XTHost.h"
#include "platform/host/StandInHost.h"
#include "platform/os/Alerts.h"
#include "platform/os/Files.h"
#include "prefs/CorvenPrefsData.h"
#include "prefs/CorvenPrefsFile.h"
#include "tests/peer/PeerServer.h"

#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using cxhost::StandInHost;

namespace {

struct Picture {
    const char* name;
    int width, height, dpi;
    uint16_t samples, photometric; // 3 RGB, 1 gray, 4 CMYK
    double boxWidth, boxHeight;    // points
};

const Picture kPictures[] = {
    {"harbour.tif", 240, 160, 150, 3, PHOTOMETRIC_RGB, 200, 130},
    {"lighthouse.tif", 120, 200, 300, 1, PHOTOMETRIC_MINISBLACK, 90, 150},
    {"gulls.tif", 300, 120, 72, 4, PHOTOMETRIC_SEPARATED, 250, 100},
};

// Positions of the plug-in's menu items.
enum { kAddDocument = 5, kSendOrders = 8, kUpdate = 10 };

const char* StatusName(int16_t s)
{
    switch (s) {
    case kJobReady: return "ready";
    case kJobReadyWarning: return "ready (warning)";
    case kJobProcessing: return "processing";
    case kJobDone: return "done";
    case kJobError: return "error";
    case kJobProcessedWarning: return "processed (warning)";
    case kJobRemoved: return "removed";
    default: return "none";
    }
}

struct Job {
    StandInHost& host = StandInHost::Get();
    std::string root;
    std::string images;
    XTDocID doc = -1;
    std::vector<XTItemID> boxes;
    peer::Server* server = nullptr;

    void PrintStatuses(const char* when)
    {
        std::printf("%s\n", when);
        for (size_t i = 0; i < boxes.size(); ++i) {
            CV_ProcData record;
            int r = CV_DataAccessor(CV_PageItemRef(boxes[i])).ReadData(record);
            const cxhost::PictureState* pict = host.Picture(boxes[i]);
            std::printf("  box %d  %-15s  %-11s  picture %s\n", int(boxes[i]), kPictures[i].name,
                        r == 0 ? StatusName(record.GetStatus()) : "not in job",
                        pict ? fs::path(pict->posixPath).lexically_relative(root).c_str() : "none");
        }
    }

    void PrintRequests(const std::vector<peer::Request>& taken)
    {
        for (const auto& r : taken) {
            std::printf("  server took %-9s %s", r.kind.c_str(), r.name.c_str());
            auto in = r.fields.find("PATHIN");
            if (in != r.fields.end())
                std::printf("  input %s", in->second.c_str());
            std::printf("%s\n", r.violations.empty() ? "" : "  (protocol violation)");
            for (const auto& v : r.violations)
                std::printf("    %s\n", v.c_str());
        }
    }

    void PrintPalette()
    {
        cxhost::DialogState* palette = host.Palette();
        if (!palette) {
            std::printf("  (no palette open)\n");
            return;
        }
        auto print = [](const char* title, const cxhost::DialogItem& list) {
            std::printf("  %s: %zu row(s)\n", title, list.rows.size());
            for (const auto& row : list.rows) {
                std::string text;
                for (const auto& e : row.content)
                    if (e.kind == cxhost::Element::kText && !e.text.empty())
                        text += (text.empty() ? "" : " | ") + e.text;
                std::printf("    %s%s\n", row.selected ? "* " : "  ", text.c_str());
            }
        };
        print("palette job list", palette->Item(5));
        print("palette log", palette->Item(6));
    }

    bool Choose(int position, const char* what)
    {
        int handled = host.ChooseMenuItem(int16_t(position));
        std::printf("\n> menu item %d, %s: %s\n", position, what,
                    handled == 1 ? "handled" : handled < 0 ? "disabled" : "not handled");
        for (const auto& a : ShownAlerts())
            std::printf("  alert: %s\n", a.message.c_str());
        ClearShownAlerts();
        return handled == 1;
    }
};

// A TIFF with a gradient, 8 bits a sample.
bool WritePicture(const std::string& path, const Picture& p)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(p.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(p.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(p.dpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(p.dpi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(p.height));
    std::vector<uint8_t> row(size_t(p.width) * p.samples);
    bool ok = true;
    for (int y = 0; y < p.height && ok; ++y) {
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = uint8_t((i / p.samples + size_t(y)) * 255 / size_t(p.width + p.height));
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

int Run(const std::string& root)
{
    Job job;
    job.root = root;
    job.images = root + "/images";
    fs::create_directories(job.images + "/out");
    fs::create_directories(root + "/home");
    SetUserHomeRoot((root + "/home").c_str());
    FSRef prefsFolder{};
    if (FindUserFolder(kPreferencesFolderType, true, &prefsFolder) != noErr) {
        std::fprintf(stderr, "cannot make the preferences folder\n");
        return 2;
    }
    char prefsPath[1024] = {};
    FileRefGetPosixPath(prefsFolder, prefsPath, sizeof prefsPath);
    std::string prefsFile = std::string(prefsPath) + "/" + CorvenPrefsData::kPrefsFileName;
    VolumeResetTable();
    VolumeMount("Images", job.images.c_str());

    // The server and the preferences that name it.
    peer::Server server(root + "/server");
    server.Install();
    server.MapVolume("Images", job.images);
    job.server = &server;
    CorvenPrefsData prefs;
    UFileSpec program, out;
    program.SetFullPath(server.ProgramPath().c_str());
    out.SetFullPath((job.images + "/out").c_str());
    UServerAddress address;
    address.SetFileSpec(&program);
    prefs.SetServerAddress(address);
    prefs.SetimTraitDestRep(out);
    prefs.SetPaletteVisible(true);
    prefs.SetLogVisible(true);
    prefs.SetPaletteTop(60);
    prefs.SetPaletteLeft(700);
    prefs.SetPaletteBottom(460);
    prefs.SetPaletteRight(1000);
    if (CorvenWritePrefsFile(prefs, prefsFile.c_str(), kPrefsFileType, kCorvenCreator) != 0) {
        std::fprintf(stderr, "cannot write the preferences file\n");
        return 2;
    }
    std::printf("job folder %s\n  server   %s\n  pictures %s\n", root.c_str(), server.Folder().c_str(),
                job.images.c_str());

    // The document.
    StandInHost& host = job.host;
    host.Reset();
    XTSetHostServices(host.Services());
    job.doc = host.NewDocument();
    host.AddSpread(job.doc);
    host.SetCurrentDocument(job.doc);
    for (const Picture& p : kPictures) {
        std::string path = job.images + "/" + p.name;
        if (!WritePicture(path, p)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 2;
        }
        XTItemID id = host.AddItem(job.doc, 1, cxhost::kPictureBox);
        host.Box(id).bounds = XTFixedRect{0, 0, cxhost::Fix(p.boxHeight), cxhost::Fix(p.boxWidth)};
        auto bounds = StandInHost::MeasureFile(path);
        host.PlacePicture(id, path, bounds ? *bounds : XTFixedRect{0, 0, cxhost::Fix(p.height), cxhost::Fix(p.width)});
        job.boxes.push_back(id);
    }

    int32_t loaded = host.LoadPlugin(CX_PLUGIN_FILE, CX_RESOURCE_FILE);
    const cxhost::MenuState* menu = host.PluginMenu();
    std::printf("\nplug-in loaded: result %d, %zu callbacks, menu \"%s\" with %zu items, palette %s\n", int(loaded),
                host.CallbackCodes().size(), menu ? menu->title.c_str() : "", menu ? menu->items.size() : 0,
                host.Palette() ? "open" : "closed");
    if (loaded != 0 || !menu)
        return 1;
    job.PrintStatuses("pictures at start:");

    QueueAlertAnswer(kAlertDefaultButton); // all pictures of the document
    job.Choose(kAddDocument, "add the document's pictures");
    job.PrintStatuses("after adding:");

    job.Choose(kSendOrders, "send orders");
    job.PrintRequests(server.Step());
    job.PrintStatuses("after sending:");

    std::printf("\nthe server answers\n");
    job.PrintRequests(server.Step());
    for (const auto& r : server.Requests())
        if (r.kind == "PROCESS")
            std::printf("  %s: %s, output %s\n", r.name.c_str(), r.word.empty() ? "no answer" : r.word.c_str(),
                        fs::path(r.output).lexically_relative(root).c_str());

    job.Choose(kUpdate, "update from the server");
    job.PrintStatuses("after updating:");
    job.PrintPalette();

    bool allDone = true;
    for (XTItemID id : job.boxes) {
        CV_ProcData record;
        allDone = allDone && CV_DataAccessor(CV_PageItemRef(id)).ReadData(record) == 0 &&
                  record.GetStatus() == kJobDone && host.Imports(id) == 1;
    }
    host.UnloadPlugin();
    CorvenPrefsData saved;
    std::printf("\nplug-in unloaded; preferences %s\n",
                CorvenReadPrefsFile(saved, prefsFile.c_str()) == 0 ? "saved" : "NOT saved");
    std::printf("%s\n", allDone ? "every picture was processed and placed again" : "some pictures were not processed");
    XTSetHostServices(nullptr);
    VolumeResetTable();
    SetUserHomeRoot(nullptr);
    CorvenPrefsData::ForgetPrefsFolder();
    return allDone && server.Violations().empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    bool keep = false;
    std::string root;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep") == 0)
            keep = true;
        else
            root = argv[i];
    }
    bool made = false;
    if (root.empty()) {
        char tmpl[] = "/tmp/corven-job-XXXXXX";
        if (!mkdtemp(tmpl)) {
            std::perror("mkdtemp");
            return 2;
        }
        root = tmpl;
        made = true;
    }
    int result = 2;
    try {
        root = fs::absolute(root).lexically_normal().string();
        result = Run(root);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "runner: %s\n", e.what());
    }
    if (made && !keep) {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    return result;
}
