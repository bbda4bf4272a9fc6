// Runs a sample job end to end: the plug-in loaded into the stand-in host,
// a small document with generated pictures, a stand-in image server in the
// job folder; the pictures are added, sent, answered by the server and
// updated, and after each step the palette is drawn as text.
//
//   corven_runner [--keep] [FOLDER]
//
// FOLDER (a new temporary folder by default) receives the user's home, the
// pictures and the server; a folder of an earlier run is emptied first.

#include "jobs/CV_DataAccessor.h"
#include "jobs/CV_ProcData.h"
#include "jobs/XTHost.h"
#include "platform/host/StandInHost.h"
#include "platform/os/Alerts.h"
#include "platform/os/Files.h"
#include "platform/os/IconServices.h"
#include "platform/os/TextEncoding.h"
#include "prefs/CorvenPrefsData.h"
#include "prefs/CorvenPrefsFile.h"
#include "tests/peer/PeerServer.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using cxhost::StandInHost;

namespace {

// Goes to stdout for --help, and to stderr after the error text when the arguments are wrong.
const char kUsage[] = "usage: corven_runner [--keep] [FOLDER]\n"
                      "\n"
                      "Runs a sample job end to end: loads the plug-in into the stand-in host, places three\n"
                      "generated pictures in a document, adds them to the job, sends the orders to a stand-in\n"
                      "image server, lets it answer and updates the pictures. After each step it draws the\n"
                      "job palette as text. Exit 0 when every picture came back processed, 1 when not, 2 when\n"
                      "the job could not start.\n"
                      "\n"
                      "  --keep      keep the temporary job folder at the end\n"
                      "  -h, --help  print this text\n"
                      "  FOLDER      the job folder instead of a temporary one; it is kept. It must be new,\n"
                      "              empty or the folder of an earlier run, which is emptied first (only the\n"
                      "              files the runner made: a folder holding other files is refused).\n"
                      "\n"
                      "The job folder holds home/ (the user's home, with the preferences), images/ (the\n"
                      "pictures, volume \"Images\"; images/out/ the processed ones), server/ (the stand-in\n"
                      "server: requests in server/Data/tmp, receipts in server/Data/clients) and the file\n"
                      ".corven-runner, the list of what the runner made.\n";

// The list of what a run made, at the root of its job folder. Its first
// line is kMarkerHead; each further line a path relative to the folder, a
// trailing '/' standing for the folder and everything in it.
const char kMarker[] = ".corven-runner";
// ReadMarker compares the whole first line with this text, so after a change of wording the
// folders of earlier runs count as foreign and are refused.
const char kMarkerHead[] = "corven_runner job folder";
// The marker names these whole before a run starts. A further top-level folder made by Run has to
// be added here, or a run that breaks off leaves a folder the next one refuses.
const char* const kOwnFolders[] = {"home", "images", "server"};

// `samples` and `photometric` have to agree, because WritePicture puts both into the TIFF as they
// are and sizes its rows by `samples`.
struct Picture {
    const char* name;
    int width, height, dpi;
    uint16_t samples, photometric;  // 3 RGB, 1 gray, 4 CMYK
    double boxWidth, boxHeight;     // points
};

// One picture for each colour model, with different resolutions, so that the job does not depend
// on a single pixel layout or scale.
const Picture kPictures[] = {
    {"harbour.tif", 240, 160, 150, 3, PHOTOMETRIC_RGB, 200, 130},
    {"lighthouse.tif", 120, 200, 300, 1, PHOTOMETRIC_MINISBLACK, 90, 150},
    {"gulls.tif", 300, 120, 72, 4, PHOTOMETRIC_SEPARATED, 250, 100},
};

// Positions of the plug-in's menu items.
enum { kAddDocument = 5, kSendOrders = 8, kUpdate = 10 };

// What the palette's status icons and picture buttons show.
struct IconName {
    // The file name without its folder and ".icns"; LoadStatusIcons adds both.
    const char* file;
    const char* name;
};
const IconName kStatusIcons[] = {
    {"CV_Ready", "ready"},           {"CV_ReadyWarning", "ready with warning"},
    {"CV_Processing", "processing"}, {"CV_Done", "done"},
    {"CV_Error", "error"},           {"CV_ProcWarning", "processed with warning"},
};
struct ButtonName {
    int16_t resourceID;
    const char* name;
};
// ButtonText looks a picture button up here by resource id. A button whose id is not listed is
// drawn as "[?]".
const ButtonName kButtonIcons[] = {{134, "clear log"}, {135, "send"}, {136, "remove"}};

// Host texts are in the system encoding.
std::string Shown(const std::string& text)
{
    // A text that cannot be converted is shown byte for byte instead of being dropped.
    std::string out;
    return MacRomanToUTF8(text, out) == noErr ? out : text;
}

std::string Quoted(const std::string& text)
{
    std::string q(1, '"');
    q += Shown(text);
    q += '"';
    return q;
}

// Counts the bytes that start a character, taking one column for each. An e with an acute accent
// is C3 A9 in UTF-8: A9 & C0 is 80, so the second byte is skipped and the letter counts as 1.
// std::string::size would give 2 and shift the table.
size_t Columns(const std::string& utf8)
{
    return size_t(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

// A text that is already wide enough comes back uncut, so the caller must work out the width over
// all rows first.
std::string Pad(const std::string& utf8, size_t width)
{
    size_t n = Columns(utf8);
    return n >= width ? utf8 : utf8 + std::string(width - n, ' ');
}

// A file that cannot be opened gives an empty vector and no error. StatusOf is ready for that: it
// does not match empty icon data.
std::vector<uint8_t> FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the steps of one run share. The host is the single process-wide one and is only referred
// to; the server belongs to Run and must outlive the use of this pointer.
struct Job {
    StandInHost& host = StandInHost::Get();
    std::string root;
    std::string images;
    XTDocID doc = -1;
    std::vector<XTItemID> boxes;
    peer::Server* server = nullptr;
    std::vector<std::pair<std::vector<uint8_t>, const char*>> statusIcons;  // icon bytes, status name
    // Set once the note on request names has been printed, so that it appears only with the first
    // requests of the run.
    bool requestsExplained = false;

    // Works on the text of the paths alone, so the file need not exist. An empty path stays empty.
    std::string Relative(const std::string& path) const { return fs::path(path).lexically_relative(root).string(); }

    // The icon files are expected in the same folder as the plug-in's resource file. They must be
    // loaded before the first PrintPalette, or each status shows as "?".
    void LoadStatusIcons()
    {
        fs::path bundle = fs::path(CX_RESOURCE_FILE).parent_path();
        for (const IconName& icon : kStatusIcons)
            statusIcons.emplace_back(FileBytes(bundle / (std::string(icon.file) + ".icns")), icon.name);
    }

    // The status an icon of the job list stands for, told by its picture.
    std::string StatusOf(void* icon) const
    {
        // The host holds only an icon reference, so the icon's bytes are compared with those of
        // the files. This needs a different picture for each status: with two alike, the first in
        // kStatusIcons would win.
        std::vector<uint8_t> family = IconRefFamily(static_cast<IconRef>(icon));
        for (const auto& [bytes, name] : statusIcons)
            if (!family.empty() && family == bytes)
                return name;
        return "?";
    }

    void PrintRequests(const std::vector<peer::Request>& taken)
    {
        // An empty step prints no note and leaves it for the first step that takes something.
        if (!taken.empty() && !requestsExplained) {
            std::printf("  (CONNECT opens the link, PROCESS orders one picture; a request's name is the day, hour,"
                        " minute and second, a dot and a random number)\n");
            requestsExplained = true;
        }
        for (const auto& r : taken) {
            std::printf("  server took %-9s %s", r.kind.c_str(), r.name.c_str());
            // Only requests that carry this field get an input path on their line.
            auto in = r.fields.find("PATHIN");
            if (in != r.fields.end())
                std::printf("  input %s", in->second.c_str());
            std::printf("%s\n", r.violations.empty() ? "" : "  (protocol violation)");
            for (const auto& v : r.violations)
                std::printf("    %s\n", v.c_str());
        }
    }

    // The palette as the host holds it: column heads, the job list, the log
    // when it shows, the buttons and their states.
    void PrintPalette()
    {
        cxhost::DialogState* palette = host.Palette();
        if (!palette) {
            std::printf("  palette: closed\n");
            return;
        }
        std::vector<std::string> heads;
        std::vector<const cxhost::DialogItem*> lists;
        std::string buttons;
        // The lists are told apart by their order among the items alone: the first is taken as the
        // job list, the second as the log. The heads likewise follow the order of the static
        // texts.
        for (const auto& [number, item] : palette->items) {
            if (item.kind == cxhost::DialogItem::kStaticText)
                heads.push_back(Shown(item.text));
            else if (item.kind == cxhost::DialogItem::kList)
                lists.push_back(&item);
            else if (item.kind == cxhost::DialogItem::kButton || item.kind == cxhost::DialogItem::kPictureButton)
                buttons += (buttons.empty() ? "" : ", ") + ButtonText(item);
        }
        // Row 0 is the heads, and `selected` gets an entry for it too, so that both vectors share
        // one index. A table of size 1 therefore means a job without pictures.
        std::vector<std::vector<std::string>> table{heads};
        std::vector<bool> selected{false};
        if (!lists.empty())
            for (const auto& row : lists[0]->rows) {
                std::vector<std::string> cells;
                // Elements of other kinds add no cell, so cells line up with the heads only by
                // their count within the row.
                for (const auto& e : row.content)
                    if (e.kind == cxhost::Element::kIcon)
                        cells.push_back(StatusOf(e.icon));
                    else if (e.kind == cxhost::Element::kText)
                        cells.push_back(Shown(e.text));
                table.push_back(cells);
                selected.push_back(row.selected);
            }
        // The status column is as wide as its longest name, so that it
        // stays put from one step to the next.
        std::vector<size_t> widths{0};
        // Measured over all names and not just those in the table. The longest, "processed with
        // warning", has 22 characters, so the column is at least 22 wide even when it shows only
        // "done".
        for (const IconName& icon : kStatusIcons)
            widths[0] = std::max(widths[0], Columns(icon.name));
        for (const auto& cells : table)
            for (size_t c = 0; c < cells.size(); ++c) {
                // A row may have more cells than there are heads. The max keeps resize from ever
                // shortening the vector after a shorter row.
                widths.resize(std::max(widths.size(), c + 1));
                widths[c] = std::max(widths[c], Columns(cells[c]));
            }
        std::printf("  palette\n");
        for (size_t r = 0; r < table.size(); ++r) {
            std::string line = selected[r] ? "  * " : "    ";
            // Two blanks part the columns, so with a width of 22 "done" is filled up to 24. The
            // last cell is not padded, which keeps blanks off the line ends.
            for (size_t c = 0; c < table[r].size(); ++c)
                line += c + 1 < table[r].size() ? Pad(table[r][c], widths[c] + 2) : table[r][c];
            std::printf("%s\n", line.c_str());
        }
        if (table.size() == 1)
            std::printf("    (no pictures in the job)\n");
        // A hidden log is left out altogether, while one that shows but has no rows is printed as
        // empty.
        if (lists.size() > 1 && lists[1]->state != kXTItemHidden) {
            std::printf("    log:%s\n", lists[1]->rows.empty() ? " (empty)" : "");
            for (const auto& row : lists[1]->rows)
                for (const auto& e : row.content)
                    if (e.kind == cxhost::Element::kText)
                        std::printf("      %s\n", Shown(e.text).c_str());
        }
        std::printf("    buttons: %s\n", buttons.c_str());
    }

    // A plain button is drawn with its value as a check mark and its title; a picture button has
    // no title here and is named by its resource id.
    static std::string ButtonText(const cxhost::DialogItem& item)
    {
        std::string text;
        if (item.kind == cxhost::DialogItem::kButton) {
            text = std::string(item.value ? "[x] " : "[ ] ") + Shown(item.title);
        } else {
            // Stays when none of the elements is a resource id from kButtonIcons.
            text = "[?]";
            for (const auto& e : item.content)
                for (const ButtonName& b : kButtonIcons)
                    if (e.kind == cxhost::Element::kResourceID && e.resourceID == b.resourceID)
                        text = std::string("[") + b.name + "]";
        }
        // A disabled button returns here, so the last line has only hidden and enabled to tell
        // apart.
        if (item.state == kXTItemDisabled)
            return text + " disabled";
        return text + (item.state == kXTItemHidden ? " hidden" : " enabled");
    }

    // `position` counts from 1, as menu items do: kAddDocument, 5, reads items[4]. It must not be
    // 0, since only the upper end is checked.
    bool Choose(int position)
    {
        const cxhost::MenuState* menu = host.PluginMenu();
        // The text is copied before the command runs, so the line printed afterwards shows the
        // item as it was when chosen, even if the command changes the menu.
        std::string what =
            menu && position <= int(menu->items.size()) ? Shown(menu->items[size_t(position) - 1].text) : "?";
        // The host answers in three ways: 1 is handled, a negative number means the item was
        // disabled, and anything else means that no one took the command.
        int handled = host.ChooseMenuItem(int16_t(position));
        std::printf("\n> menu \"%s\": %s\n", what.c_str(),
                    handled == 1      ? "handled"
                        : handled < 0 ? "disabled"
                                      : "not handled");
        // The command has ended by now, so the alerts it raised come out under its own menu line.
        PrintAlerts();
        return handled == 1;
    }

    // Prints the alerts gathered since the last call and then clears them, so that none is shown
    // again under the next command.
    static void PrintAlerts()
    {
        for (const auto& a : ShownAlerts()) {
            const char* kind = a.type == AlertType::Stop ? "stop" : a.type == AlertType::Caution ? "caution" : "note";
            std::printf("  %s alert: %s\n", kind, Shown(a.message).c_str());
            std::string buttons = Quoted(a.defaultText);
            if (a.hasCancel)
                buttons += ", " + Quoted(a.cancelText);
            if (a.hasOther)
                buttons += ", " + Quoted(a.otherText);
            // A hit that is neither Cancel nor the other button is reported as the default one.
            const std::string& hit = a.itemHit == kAlertCancelButton ? a.cancelText
                : a.itemHit == kAlertOtherButton                     ? a.otherText
                                                                     : a.defaultText;
            std::printf("    buttons %s; answered %s\n", buttons.c_str(), Quoted(hit).c_str());
        }
        ClearShownAlerts();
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
    // Samples, bits and planar layout together fix the length of a scanline, so they must be set
    // before the first row is written and must match the buffer below.
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(p.dpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(p.dpi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
    // The whole picture is one strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(p.height));
    // The channels of a pixel lie side by side at one byte each: 240 pixels of RGB make a row of
    // 720 bytes.
    std::vector<uint8_t> row(size_t(p.width) * p.samples);
    bool ok = true;
    for (int y = 0; y < p.height && ok; ++y) {
        // i / samples is the pixel's column, so all channels of a pixel get the same value and the
        // ramp runs to the lower right. The value stays below 255: the last pixel of a 240 by 160
        // picture gets (239 + 159) * 255 / 400 = 253.
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = uint8_t((i / p.samples + size_t(y)) * 255 / size_t(p.width + p.height));
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

// The order matters: folders, home and volume first, then the server and the preferences that name
// it, then the document, and only then the plug-in. The result is the exit code of the program.
int Run(const std::string& root)
{
    Job job;
    job.root = root;
    job.images = root + "/images";
    job.LoadStatusIcons();
    // Makes images/ as well. The pictures and the processed copies are written here later, so both
    // folders must exist.
    fs::create_directories(job.images + "/out");
    fs::create_directories(root + "/home");
    // Has to come before the preferences folder is looked up, so that it is found under the job
    // folder and not in the home of the user who runs this.
    SetUserHomeRoot((root + "/home").c_str());
    FSRef prefsFolder{};
    if (FindUserFolder(kPreferencesFolderType, true, &prefsFolder) != noErr) {
        std::fprintf(stderr, "cannot make the preferences folder\n");
        return 2;
    }
    char prefsPath[1024] = {};
    FileRefGetPosixPath(prefsFolder, prefsPath, sizeof prefsPath);
    std::string prefsFile = std::string(prefsPath) + "/" + CorvenPrefsData::kPrefsFileName;
    // Starts from an empty table, so that "Images" is the only volume this run has mounted.
    VolumeResetTable();
    VolumeMount("Images", job.images.c_str());

    // The server and the preferences that name it.
    peer::Server server(root + "/server");
    server.Install();
    // The same name and folder as in the mount above, so that a path on this volume means the same
    // file to the plug-in and to the server.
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
    // With the three lines below this gives a palette 300 wide (700 to 1000) and 400 high (60 to
    // 460).
    prefs.SetPaletteTop(60);
    prefs.SetPaletteLeft(700);
    prefs.SetPaletteBottom(460);
    prefs.SetPaletteRight(1000);
    // The plug-in is loaded further down, with these settings already on disk. Without the file
    // there is no job to run, hence the 2.
    if (CorvenWritePrefsFile(prefs, prefsFile.c_str(), kPrefsFileType, kCorvenCreator) != 0) {
        std::fprintf(stderr, "cannot write the preferences file\n");
        return 2;
    }

    // The document.
    StandInHost& host = job.host;
    // The host is shared by the whole process, so it is cleared before its services are installed
    // and the document is made.
    host.Reset();
    XTSetHostServices(host.Services());
    job.doc = host.NewDocument();
    host.AddSpread(job.doc);
    host.SetCurrentDocument(job.doc);
    std::string names;
    for (const Picture& p : kPictures) {
        std::string path = job.images + "/" + p.name;
        if (!WritePicture(path, p)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 2;
        }
        XTItemID id = host.AddItem(job.doc, 1, cxhost::kPictureBox);
        // The rectangle is top, left, bottom, right, so the height comes before the width:
        // harbour.tif gets 0, 0, 130, 200.
        host.Box(id).bounds = XTFixedRect{0, 0, cxhost::Fix(p.boxHeight), cxhost::Fix(p.boxWidth)};
        // When the file cannot be measured, its pixel counts stand in as points, which is true to
        // size only at 72 dpi: harbour.tif, 240 pixels at 150 dpi, is 115.2 points wide but would
        // be placed as 240.
        auto bounds = StandInHost::MeasureFile(path);
        host.PlacePicture(id, path, bounds ? *bounds : XTFixedRect{0, 0, cxhost::Fix(p.height), cxhost::Fix(p.width)});
        // The ids are kept for the checks at the end, which go through the boxes again.
        job.boxes.push_back(id);
        names += std::string(names.empty() ? "" : ", ") + p.name;
    }
    std::printf("a document with %zu picture boxes: %s (in images/)\n", job.boxes.size(), names.c_str());

    int32_t loaded = host.LoadPlugin(CX_PLUGIN_FILE, CX_RESOURCE_FILE);
    const cxhost::MenuState* menu = host.PluginMenu();
    std::printf("plug-in loaded: result %d, menu \"%s\" with %zu items, palette %s\n", int(loaded),
                menu ? Shown(menu->title).c_str() : "", menu ? menu->items.size() : 0,
                host.Palette() ? "open" : "closed");
    // Nothing below works without a loaded plug-in and its menu.
    if (loaded != 0 || !menu)
        return 1;
    job.PrintPalette();

    // The answer must be queued beforehand, because the alert comes up inside the menu command and
    // Choose returns only when that is over.
    QueueAlertAnswer(kAlertDefaultButton);  // all pictures of the document
    job.Choose(kAddDocument);
    job.PrintPalette();

    job.Choose(kSendOrders);
    // The server does nothing on its own; it moves only when Step is called. This call takes the
    // orders just sent, and the next one lets it answer, so the palette can be drawn in between.
    job.PrintRequests(server.Step());
    job.PrintPalette();

    std::printf("\nthe server answers\n");
    job.PrintRequests(server.Step());
    // Goes through all the requests so far, not only those of the last step. An empty `word` means
    // that the request got no answer.
    for (const auto& r : server.Requests())
        if (r.kind == "PROCESS")
            std::printf("  %s: %s, output %s\n", r.name.c_str(), r.word.empty() ? "no answer" : r.word.c_str(),
                        job.Relative(r.output).c_str());

    job.Choose(kUpdate);
    job.PrintPalette();
    std::printf("  placed now:");
    for (XTItemID id : job.boxes) {
        const cxhost::PictureState* pict = host.Picture(id);
        std::printf(" %s", pict ? job.Relative(pict->posixPath).c_str() : "(none)");
    }
    std::printf("\n");

    // A picture counts as done when its job record can be read, its status is done and the host
    // imported it exactly once; a second import fails the run too. This must be asked before the
    // host services are taken away below.
    bool allDone = true;
    for (XTItemID id : job.boxes) {
        CV_ProcData record;
        allDone = allDone && CV_DataAccessor(CV_PageItemRef(id)).ReadData(record) == 0 &&
            record.GetStatus() == kJobDone && host.Imports(id) == 1;
    }
    host.UnloadPlugin();
    // Read into a fresh record after the unload, so it tells what is really on disk. The outcome
    // is printed but does not change the exit code.
    CorvenPrefsData saved;
    std::printf("\nplug-in unloaded; preferences %s\n",
                CorvenReadPrefsFile(saved, prefsFile.c_str()) == 0 ? "saved" : "NOT saved");
    std::printf("%s\n", allDone ? "every picture was processed and placed again" : "some pictures were not processed");
    // Host services, volumes, home and the remembered preferences folder are settings of the whole
    // process. They are undone here because main may remove the folder they point into.
    XTSetHostServices(nullptr);
    VolumeResetTable();
    SetUserHomeRoot(nullptr);
    CorvenPrefsData::ForgetPrefsFolder();
    // A protocol violation makes the result 1 even when every picture came back processed.
    return allDone && server.Violations().empty() ? 0 : 1;
}

// ---- The job folder ----

bool WriteMarker(const fs::path& root, const std::vector<std::string>& paths)
{
    // The list is written under a second name and then renamed, so that the old marker stays whole
    // until the new one is complete.
    fs::path marker = root / kMarker, part = root / (std::string(kMarker) + ".new");
    {
        // The inner block closes the stream before the rename.
        std::ofstream o(part, std::ios::trunc);
        o << kMarkerHead << "\n";
        for (const auto& p : paths)
            o << p << "\n";
        // A stream that failed stays failed, so this one test also covers the opening and all the
        // writes above.
        if (!o.flush())
            return false;
    }
    std::error_code ec;
    fs::rename(part, marker, ec);
    return !ec;
}

// What the marker of an earlier run lists; false when the folder has no
// marker of the runner's.
bool ReadMarker(const fs::path& root, std::set<std::string>& paths)
{
    // symlink_status does not follow links, so a marker that is a symbolic link is refused. With
    // `ec` given, a missing marker is an ordinary false and not an exception.
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(root / kMarker, ec)))
        return false;
    std::ifstream in(root / kMarker);
    std::string line;
    // The first line must match in full before any path is taken, so a foreign file of the same
    // name adds nothing to `paths`.
    if (!std::getline(in, line) || line != kMarkerHead)
        return false;
    while (std::getline(in, line))
        if (!line.empty())
            paths.insert(line);
    return true;
}

// An entry is the runner's when it is listed itself or lies in a folder listed with a slash. For
// "home/a/b" the loop looks up "home/a/b/", "home/a/" and "home/", and the last one matches. `rel`
// must be relative: the parent of "/" is "/" again, and the loop would not end.
bool Listed(const std::set<std::string>& paths, const fs::path& rel)
{
    if (paths.count(rel.generic_string()))
        return true;
    for (fs::path p = rel; !p.empty(); p = p.parent_path())
        if (paths.count(p.generic_string() + "/"))
            return true;
    return false;
}

// The ".new" file counts too, since a run that broke off while writing the marker can leave it
// behind.
bool IsMarker(const fs::path& rel)
{
    return rel == kMarker || rel == std::string(kMarker) + ".new";
}

// Every path in the folder, relative to it, in order.
std::vector<fs::path> Entries(const fs::path& root)
{
    std::vector<fs::path> all;
    // Links to folders are listed but not entered, so nothing outside the job folder gets into the
    // list. A folder that cannot be read throws; the callers leave that to main or catch it.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        all.push_back(it->path().lexically_relative(root));
    // Sorted, a folder comes before what it holds, and the names in an error text come in a steady
    // order.
    std::sort(all.begin(), all.end());
    return all;
}

// Makes `root` ready for a run: a new or empty folder, or the folder of an
// earlier run, whose files are removed. An error text, or empty.
std::string PrepareFolder(const fs::path& root)
{
    // Everything in the folder is checked before anything is removed, so a refusal leaves it
    // untouched.
    std::error_code ec;
    fs::file_status st = fs::status(root, ec);
    if (!fs::exists(st)) {
        if (!fs::create_directories(root, ec))
            return "cannot make the job folder " + root.string() + ": " + ec.message();
    } else if (!fs::is_directory(st)) {
        return root.string() + " is not a folder";
    } else {
        std::set<std::string> own;
        // Without a marker `earlier` is false and every entry counts as foreign, so such a folder
        // passes only when it is empty.
        bool earlier = ReadMarker(root, own);
        std::vector<fs::path> entries = Entries(root);
        std::vector<fs::path> foreign;
        for (const auto& e : entries)
            if (!earlier || !(IsMarker(e) || Listed(own, e)))
                foreign.push_back(e);
        if (!foreign.empty()) {
            std::string text = root.string() + " holds files the runner did not make (";
            // Three names are enough to recognise the folder; the dots stand for the others.
            for (size_t i = 0; i < foreign.size() && i < 3; ++i)
                text += (i ? ", " : "") + foreign[i].generic_string();
            text += foreign.size() > 3 ? ", ...)" : ")";
            return text + "; nothing was removed. Give a new or empty folder, or that of an earlier run.";
        }
        if (earlier) {
            // The marker is spared, so that a removal that breaks off leaves a folder the next run
            // still knows as its own. Entries already gone with their parent folder are no error
            // for remove_all.
            for (const auto& e : entries)
                if (!IsMarker(e))
                    fs::remove_all(root / e, ec);
            // `ec` holds only the last removal's outcome, so success is judged by looking at the
            // folder again.
            auto left = Entries(root);
            if (std::any_of(left.begin(), left.end(), [](const fs::path& e) { return !IsMarker(e); }))
                return "cannot remove the earlier run from " + root.string();
            std::printf("the earlier run in %s was removed\n", root.c_str());
        }
    }
    // The files of the coming run are not known yet, so its folders are listed whole, with a
    // slash: "home/", "images/", "server/". Should the run break off, the next one can still clear
    // the folder.
    std::vector<std::string> own;
    for (const char* name : kOwnFolders)
        own.push_back(std::string(name) + "/");
    if (!WriteMarker(root, own))
        return "cannot write " + (root / kMarker).string();
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    bool keep = false;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Arguments are taken in order, so help is printed only if no wrong one came before it.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--keep") {
            keep = true;
        } else if (arg.empty()) {
            std::fprintf(stderr, "corven_runner: an empty folder name\n\n%s", kUsage);
            return 2;
        } else if (arg[0] == '-') {
            // A lone "-" ends here too. A folder whose name begins with a dash has to be given
            // with a path, as in ./-job.
            std::fprintf(stderr, "corven_runner: unknown option %s\n\n%s", arg.c_str(), kUsage);
            return 2;
        } else {
            folders.push_back(arg);
        }
    }
    // Checked after the loop, so that --keep may stand before or after the folder.
    if (folders.size() > 1) {
        std::fprintf(stderr, "corven_runner: one job folder at most (%s, %s)\n\n%s", folders[0].c_str(),
                     folders[1].c_str(), kUsage);
        return 2;
    }

    // The value for a job that could not start. It also stands when an exception leaves the try
    // block, since only Run's return replaces it.
    int result = 2;
    std::string root;
    // True when the folder is the runner's own temporary one. Only such a folder is ever removed
    // as a whole.
    bool made = folders.empty();
    try {
        if (made) {
            // mkdtemp writes the name over the X's, so this has to be an array that can be changed
            // and not a pointer to a literal.
            char tmpl[] = "/tmp/corven-job-XXXXXX";
            if (!mkdtemp(tmpl)) {
                std::perror("corven_runner: mkdtemp");
                return 2;
            }
            root = tmpl;
        } else {
            root = fs::absolute(folders[0]).lexically_normal().string();
            // lexically_normal keeps a slash at the end. It is cut so that root + "/images" has
            // only one, but "/" alone must stay.
            if (root.size() > 1 && root.back() == '/')
                root.pop_back();
        }
        std::string error = PrepareFolder(root);
        if (!error.empty()) {
            std::fprintf(stderr, "corven_runner: %s\n", error.c_str());
            if (made)
                fs::remove(root);
            return 2;
        }
        std::printf("job folder %s\n\n", root.c_str());
        result = Run(root);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corven_runner: %s\n", e.what());
    }
    // Empty when the exception came before the folder had a name, so there is nothing to remove or
    // list.
    if (root.empty())
        return result;
    std::error_code ec;
    if (made && !keep) {
        fs::remove_all(root, ec);
        std::printf("\njob folder %s removed (--keep keeps it)\n", root.c_str());
    } else {
        // The marker now lists exactly what the run left; when the folder
        // cannot be read it keeps naming the runner's folders whole.
        std::vector<std::string> own;
        bool listed = true;
        try {
            // Paths are now listed one by one without a slash, so "home" no longer covers what is
            // put into it later. A file the user adds, such as home/notes.txt, is then foreign,
            // and the next run refuses the folder instead of deleting it.
            for (const auto& e : Entries(root))
                if (!IsMarker(e))
                    own.push_back(e.generic_string());
        } catch (const std::exception&) {
            listed = false;
        }
        // A failure here is only reported. The exit code still tells how the job went.
        if (listed && !WriteMarker(root, own))
            std::fprintf(stderr, "corven_runner: cannot write %s\n", (fs::path(root) / kMarker).c_str());
        std::printf("\njob folder kept: %s\n", root.c_str());
    }
    return result;
}
