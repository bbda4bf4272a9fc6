/*
 * Builds a job record for each listed picture and stores it together with an emptied undo record.
 * Do passes over pictures that already stand in the job unless the parameters let them through,
 * has InitializeDataItem fill the record from the file name, the picture's header and the
 * preferences, and then writes both records as a pair. A picture that fails is left out and the
 * loop goes on with the next. The run marker exists before the loop, so the document is marked on
 * the way out once a pair was stored.
 */
#include "actions/CV_ActionAddItems.h"
#include "actions/ActionSupport.h"
#include "actions/CV_ActionHooks.h"

#include "foundation/UPath.h"
#include "jobs/CV_DataAccessor.h"
#include "jobs/CV_ImageItem.h"
#include "jobs/CV_UndoDataAccessor.h"
#include "jobs/LogMessages.h"
#include "jobs/ProcessCodes.h"
#include "pictures/IMG_Header.h"
#include "pictures/Proxy_FileIOProcess.h"
#include "prefs/CV_Xpress.h"
#include "server/PXS_ResolvePath.h"

#include <unistd.h>

#include <cstring>
#include <memory>

namespace {

constexpr int16_t kTextNoReader = 820;
constexpr int16_t kTextColorModel = 830;
constexpr int16_t kTextUnreachable = 840;

constexpr size_t kPrefixMax = 5;
constexpr size_t kLogLineMax = 255;
constexpr int kPathBuffer = 512;

void LogPathLine(int16_t textID, const std::string& path)
{
    std::string line = ActionText(textID) + ":" + path;
    // The limit covers the text and the path together, so a long path loses its end.
    if (line.size() > kLogLineMax)
        line.resize(kLogLineMax);
    AddLogMessage(line.c_str());
    CV_RedrawLog();
}

bool IsClassModel(int model)
{
    // These are the four models that ColorClass maps; the two lists must agree, because a picture
    // outside them is looked up in its high-resolution file before it can be refused.
    return model == kModelRGB || model == kModelCMYK || model == kModelLab || model == kModelGray;
}

// Index of the preferences' last-used values; -1 for other colour models.
int ColorClass(int colorSpace)
{
    switch (colorSpace) {
    case kModelGray:
        return kColorClassGray;
    case kModelRGB:
    // Lab shares the last-used values of RGB.
    case kModelLab:
        return kColorClassRGB;
    case kModelCMYK:
        return kColorClassCMYK;
    default:
        return -1;
    }
}

}  // namespace

// "ABCDEFG#photo.tif" gives the prefix "ABCDE" and the name "photo". "photo.tiff" stays whole,
// since the dot and its four letters make 5, and "photo-12" becomes "photo". A null name gives two
// empty strings.
void CV_SplitPictureName(const char* fileName, std::string& prefix, std::string& outputName)
{
    std::string name = fileName ? fileName : "";
    prefix.clear();
    size_t hash = name.find('#');
    if (hash != std::string::npos) {
        prefix = name.substr(0, std::min(hash, kPrefixMax));
        // Everything up to the '#' leaves the name, including characters the prefix had no room
        // for.
        name.erase(0, hash + 1);
    }
    size_t dot = name.rfind('.');
    size_t dash = name.rfind('-');
    if (dot != std::string::npos && name.size() - dot < 5)
        name.resize(dot);
    else if (dash != std::string::npos && name.size() - dash <= 4)
        name.resize(dash);
    outputName = name;
}

// A result of -1 can leave record partly filled, so the caller must drop it. Fields that are not
// set here keep what the caller passed in, which may come from an earlier record of the same
// picture.
int CV_ActionAddItems::InitializeDataItem(CV_PageItemRef item, bool remove, CV_ProcData& record)
{
    CV_ImageItem image(item);
    // A picture whose file went missing can still be taken out of the job.
    if (!remove && !image.IsValidImage())
        return -1;

    char fileName[256] = {};
    image.GetFileName(fileName, sizeof fileName);
    std::string prefix, outputName;
    CV_SplitPictureName(fileName, prefix, outputName);
    record.SetOutputFullPath(UString(outputName));

    if (remove) {
        record.SetStatus(kJobRemoved);
        return 0;
    }
    record.SetStatus(kJobReady);

    char posix[kPathBuffer] = {};
    image.GetFilePath(posix, sizeof posix);
    std::string classic;
    std::string utf8 = SystemPathToUTF8(posix);
    // Besides converting and existing, the path must be shorter than 512 bytes; that is what lets
    // the strcpy further down fit its 513-byte buffer.
    if (!posix[0] || PosixPathToClassicPath(utf8.c_str(), false, classic) != noErr ||
        classic.size() >= size_t(kPathBuffer) || WRAP_access(classic.c_str(), F_OK) != 0) {
        // When no classic path came out of the conversion, the POSIX path is logged in its place.
        LogPathLine(kTextUnreachable, classic.empty() ? std::string(posix) : classic);
        return -1;
    }

    CorvenPrefsData prefs = CV_Xpress::Instance()->GetPrefs();
    std::unique_ptr<Proxy_FileIOProcess> reader(
        Proxy_FileIOProcess::Instanciate(classic.c_str(), "r", prefs.GetAcceptOPI()));
    if (!reader || !reader->GetHiResHeader()) {
        LogPathLine(kTextNoReader, classic);
        return -1;
    }
    const IMG_Header& header = *reader->GetHiResHeader();
    record.SetWidth(header.width);
    record.SetHeight(header.height);
    int proxyType = reader->GetProxyType();
    record.SetProxyType(proxyType);

    EPixelType pixelType = header.pixelType;
    double resolution = header.resolution;
    std::string logPath = classic;
    if (proxyType & kProxyHasPath) {
        char path[kPathBuffer + 1] = {};
        // The buffer starts out with the picture's own path, so the record gets that one unless
        // GetHiResPath writes another.
        std::strcpy(path, classic.c_str());
        reader->GetHiResPath(path, kPathBuffer);
        record.SetHiResFullPath(UString(path));
        logPath = path;
        // If the first header's model is none of the four, the high-resolution file is tried, and
        // its pixel type and resolution replace the first ones. Width and height stay as read
        // before, and the record keeps the path from before this resolving.
        if (!IsClassModel(PixelModel(pixelType)) && PXS_ResolvePath(path, GetFullPathPltfCode(path), nullptr) == 0) {
            logPath = path;
            std::unique_ptr<Proxy_FileIOProcess> hiRes(Proxy_FileIOProcess::Instanciate(path, "r", false));
            if (hiRes && hiRes->GetHiResHeader()) {
                pixelType = hiRes->GetHiResHeader()->pixelType;
                resolution = hiRes->GetHiResHeader()->resolution;
            }
        }
    } else {
        record.SetHiResFullPath(UString(classic));
    }

    record.SetResolution(resolution);
    int colorSpace = GetColorSpace(pixelType);
    record.SetImageColorSpace(colorSpace);
    int option = reader->GetEmbeddedProcessOption();
    int code = option != -1 ? ProcessCodeConvertOldToNew(option, pixelType) : -1;

    int cls = ColorClass(colorSpace);
    if (cls < 0) {
        // Both flags must be set. Such a picture is accepted without a colour class: it gets the
        // last CMYK profile, while its processing option and prefix stay as the record had them.
        if ((proxyType & (kProxyIsOPI | kProxyHasPath)) == (kProxyIsOPI | kProxyHasPath)) {
            record.SetProfileName(prefs.GetlastProfile(kColorClassCMYK));
            return 0;
        }
        LogPathLine(kTextColorModel, logPath);
        return -1;
    }
    UString& profile = prefs.GetlastProfile(cls);
    // The option embedded in the picture counts only when the class has no last-used profile and
    // the code is not -1; otherwise the last-used option is taken.
    if (profile.GetStrlen() > 0 || code == -1)
        record.SetProcessingOption(prefs.GetlastProcessOptions(cls));
    else
        record.SetProcessingOption(int16_t(code));
    // A prefix found in the file name wins over the last-used one.
    if (!prefix.empty())
        record.SetPrefix(UString(prefix));
    else
        record.SetPrefix(prefs.GetlastPrefix(cls));
    record.SetProfileName(profile);
    return 0;
}

namespace {

// Where a record the host refused is reported from; and the undo record
// left emptied when its put-back was refused too.
constexpr int kAddNotStored = 130;
constexpr int kAddUndoRecordLeft = 131;

}  // namespace

void CV_ActionAddItems::Do()
{
    CV_RunMarker marker(fParams.GetCurDoc());
    CV_DataAccessor data;
    CV_UndoDataAccessor undo;
    const CV_UndoData nothingToUndo;
    const bool remove = fParams.GetRemove();
    for (int i = 0; i < fParams.GetNumItems(); ++i) {
        CV_PageItemRef* item = fParams.GetItemPtr(i);
        if (!item)
            continue;
        data.SetItemRef(*item);
        undo.SetItemRef(*item);
        CV_ProcData previous;
        const bool hadRecord = data.ReadData(previous) == 0;
        CV_ProcData record;
        // Without force, a picture passes if it has no record, if its status is none, or if it was
        // removed and AddRemoved is set; it then starts from any old record. Removing and forcing
        // start from a default record instead.
        if (!remove && !fParams.GetForceAdd() && hadRecord) {
            int16_t status = previous.GetStatus();
            if (status != kJobNone && !(status == kJobRemoved && fParams.GetAddRemoved()))
                continue;
            record = previous;
        }
        if (InitializeDataItem(*item, remove, record) != 0)
            continue;
        // The undo record is emptied first, and put back when the job record
        // is refused: an emptied one left beside the old job record undoes
        // nothing, where a new job record beside the old undo record would
        // let an undo swap a picture that is ready or ordered again.
        CV_UndoData undoBefore;
        // When no undo record can be read, the empty one also serves as the value to put back.
        const bool hadUndo = undo.ReadData(undoBefore) == 0;
        int putBack = 0;
        int stored = StoreBoth(undo, nothingToUndo, hadUndo ? undoBefore : nothingToUndo, data, record, putBack);
        if (stored != 0) {
            // The refused put-back gets its own line ahead of the refusal that led to it;
            // LogRecordNotStored then redraws the log for both.
            if (putBack != 0)
                SNIPLOG("[%d, %s, %d]", putBack, "CV_ActionAddItems", kAddUndoRecordLeft);
            LogRecordNotStored(stored, "CV_ActionAddItems", kAddNotStored);
            continue;
        }
        marker.Written();
    }
}
