#include "actions/CV_ActionUpdateItems.h"
#include "actions/ActionSupport.h"
#include "actions/CV_ActionHooks.h"
#include "actions/CV_KeptReceipts.h"

#include "foundation/UFileSpec.h"
#include "jobs/CV_DataAccessor.h"
#include "jobs/CV_ImageItem.h"
#include "jobs/CV_UndoDataAccessor.h"
#include "jobs/LogMessages.h"
#include "prefs/CV_Xpress.h"
#include "server/PXS_ClientProtocol.h"
#include "server/PXS_CorvendaProtocol.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

namespace {

const char kWho[] = "CV_ActionUpdateItems";

// Where a failing picture is reported from.
constexpr int kNoReceipt = 147;
constexpr int kUndecodable = 466;
constexpr int kNoOutput = 433;

constexpr int kReceiptBuffer = 1024;
constexpr size_t kTrackingMax = 256;
constexpr size_t kServerPathMax = 512;
constexpr size_t kLowResNameMax = 256;
constexpr size_t kLowResExtensionMax = 6;
constexpr int kPicturePath = 1023;

using Receipt = PXS_CorvendaProtocol::CorvenReceipt;

// The last part of a server path: after ':' then '\' for classic paths,
// '\' then ':' for Windows paths, '/' for the others.
std::string LastPathPart(const std::string& path, int style)
{
    const char* order = style == 0 ? ":\\" : style == 1 ? "\\:" : "/";
    for (const char* c = order; *c; ++c) {
        size_t at = path.rfind(*c);
        if (at != std::string::npos)
            return path.substr(at + 1);
    }
    return std::string();
}

// The low-resolution file of a processed picture in the OPI folder: 0 when
// it is there and no older than the receipt.
int FindLowResFile(CorvenPrefsData& prefs, const Receipt& receipt, std::string& path)
{
    std::string name = LastPathPart(receipt.outputPath, receipt.pathStyle);
    if (name.size() > kLowResNameMax)
        name.resize(kLowResNameMax);
    // A classic name may hold '/', which its POSIX form writes as ':'.
    if (receipt.pathStyle == kPathStyleClassic)
        std::replace(name.begin(), name.end(), '/', ':');
    // The name comes from the server; it must stay inside the folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return -1;
    std::string ext = TextOf(prefs.GetLowResXtension());
    if (ext.size() > kLowResExtensionMax)
        ext.resize(kLowResExtensionMax);
    std::string folder;
    if (prefs.GetOPI_LowResFolder().GetFullPath(folder, kPathStylePosix) != 0 || folder.empty())
        return -1;
    if (folder.back() != '/')
        folder += '/';
    path = folder + name + ext;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_mtime < time_t(receipt.receiptTime))
        return -1;
    return 0;
}

int16_t JobStatusOf(int32_t receiptStatus, int16_t current)
{
    switch (receiptStatus) {
    case PXS_CorvendaProtocol::kReceiptFinish:
        return kJobDone;
    case PXS_CorvendaProtocol::kReceiptWarning:
        return kJobProcessedWarning;
    case PXS_CorvendaProtocol::kReceiptError:
        return kJobError;
    default:
        return current;
    }
}

// Offset that keeps a picture on the side where it was anchored: at its
// old place inside the box on the near side, one millimetre past the far
// side otherwise.
double AnchoredOffset(bool near, double oldCropNear, double boxScale, double boxSize, double pictureSize)
{
    if (near)
        return oldCropNear < 0 ? -oldCropNear * std::fabs(boxScale) : 0.0;
    return boxSize - pictureSize + kAnchorOverhang;
}

// Where a picture whose records could not be stored is reported from: the
// picture not put back, and the undo record left changed when its put-back
// was refused too (the receipt is applied again at the next update).
constexpr int kNotStored = 470;
constexpr int kNotPutBack = 471;
constexpr int kUndoRecordLeft = 472;

void LogNotStored(int code, const char* picture, int restored, int undoPutBack = 0)
{
    if (restored != 0)
        SNIPLOG("[%d, %s, %s, %d]", restored, picture, kWho, kNotPutBack);
    if (undoPutBack != 0)
        SNIPLOG("[%d, %s, %d]", undoPutBack, kWho, kUndoRecordLeft);
    LogRecordNotStored(code, kWho, kNotStored);
}

// What the undo record says of the box: ready, as a re-import wrote it, and
// whether that re-import is what the box holds. An update whose job record
// was refused put the picture the undo record names back at its old
// placement; the re-import gave another picture, or the same path (where
// the output replaces its source) at the new placement.
struct UndoState {
    bool ready = false;
    bool reimported = false;
};

UndoState UndoStateOf(CV_ImageItem& image, const CV_PageItemRef& item, const std::string& current)
{
    CV_UndoDataAccessor undoData(item);
    CV_UndoData undo;
    UndoState state;
    if (undoData.ReadData(undo) != 0 || undo.GetStatus() != kJobReady)
        return state;
    state.ready = true;
    std::string other;
    UImageTransformation now{};
    RectDouble crop{};
    RectBool anchors{};
    CV_PageItem::UBoxTransformation box{};
    state.reimported = undo.GetImageFSpec().GetFullPath(other, kPathStylePosix) != 0 || other != current ||
        (image.GetImagePlacement(&now, crop, anchors, &box) == 0 && !SamePlacement(now, undo.GetOldTransformation()));
    return state;
}

// What a send that died left in the server's tmp folder is held back at
// every update; kept receipts are looked over at most once an hour.
void LookOver(PXS_EndPoint* endPoint)
{
    static time_t pruned = 0;
    time_t now = std::time(nullptr);
    CV_KeptReceipts::HoldBackAbandonedRequests(endPoint);
    if (pruned == 0 || now - pruned >= 3600 || now < pruned) {
        pruned = now;
        CV_KeptReceipts::Prune(now);
    }
}

}  // namespace

void CV_ActionUpdateItems::Do()
{
    CorvenPrefsData prefs = CV_Xpress::Instance()->GetPrefs();
    CorvenPXSData server = CV_Xpress::Instance()->GetPXSData();
    PXS_EndPoint* endPoint = server.GetPXSEndPoint();
    if (!endPoint)
        return;
    CV_RunMarker marker(fParams.GetCurDoc());
    const bool notify = fParams.GetNotifyErrors();
    UImageClippingOptions clip;
    clip.SetUpdateClip(fParams.GetUpdateClipWhenImporting());
    clip.SetForceUseClippingPath(fParams.GetForceClipWhenImporting());
    LookOver(endPoint);

    CV_DataAccessor data;
    for (int i = 0;; ++i) {
        CV_PageItemRef* item = fParams.GetItemPtr(i);
        if (!item)
            break;
        data.SetItemRef(*item);
        CV_ProcData record;
        if (data.ReadData(record) != 0 || record.GetStatus() != kJobProcessing)
            break;

        std::string id = TextOf(record.GetTrackingNumber());
        if (id.size() > kTrackingMax)
            id.resize(kTrackingMax);
        char text[kReceiptBuffer] = {};
        long length = kReceiptBuffer;
        int received = endPoint->ReceiveDataWithID(id.c_str(), text, length);
        // The order, and once there is a receipt, the picture in the box.
        CV_KeptReceipts::Order order{TextOf(record.GetHiResFullPath()), TextOf(record.GetOutputFullPath()), {}};
        // Gone from the server: confirmed by an update whose document was
        // not saved afterwards, and kept aside then. Only a receipt of this
        // order is taken, and only for the box as it was then.
        bool kept = false;
        CV_KeptReceipts::Order keptOrder;
        if (received > 0) {
            std::string keptText;
            if (CV_KeptReceipts::Find(id, keptText, keptOrder) && keptText.size() < sizeof text &&
                keptOrder.input == order.input && keptOrder.output == order.output) {
                std::memcpy(text, keptText.c_str(), keptText.size() + 1);
                received = 0;
                kept = true;
            } else if (CV_KeptReceipts::Redeliver(endPoint, id, order.input)) {
                // Its order never reached the server: it does now.
                continue;
            }
        }
        if (received == PXS_EndPointFile::kReceiptUnreadable) {
            SNIPLOG("[%d, %s, %d]", received, kWho, kUndecodable);
            CV_RedrawLog();
            continue;
        }
        if (received != 0) {
            if (notify) {
                SNIPLOG("[%d, %s, %s, %d]", received, id.c_str(), kWho, kNoReceipt);
                CV_RedrawLog();
            }
            continue;
        }
        CV_AtSeam(CV_Seam::kReceiptRead);
        CV_ImageItem image(*item);
        char current[kPicturePath + 1] = {};
        image.GetFilePath(current, sizeof current);
        const std::string currentPicture = current[0] ? SystemPathToUTF8(current) : std::string();
        order.picture = currentPicture;
        Receipt receipt{};
        int decoded = PXS_CorvendaProtocol::DecodeReceipt(text, kReceiptBuffer, &receipt);
        if (decoded != 0) {
            SNIPLOG("[%d, %s, %d]", decoded, kWho, kUndecodable);
            CV_RedrawLog();
            continue;
        }
        record.SetStatus(JobStatusOf(receipt.status, record.GetStatus()));

        int result = -1;
        bool applied = false;
        // The job record alone, for a receipt with nothing to import.
        auto storeRecord = [&] {
            int stored = data.WriteData(record);
            if (stored == 0) {
                marker.Written();
                result = 0;
            } else {
                LogNotStored(stored, "", 0);
            }
        };
        // A kept receipt whose box has another picture since: the user
        // changed it, or it holds the output already.
        const bool boxChanged = kept && currentPicture != keptOrder.picture;
        if (boxChanged && receipt.status == PXS_CorvendaProtocol::kReceiptError) {
            continue;
        } else if (receipt.status == PXS_CorvendaProtocol::kReceiptError) {
            storeRecord();
        } else {
            char path[kServerPathMax + 1] = {};
            std::memcpy(path, receipt.outputPath, strnlen(receipt.outputPath, kServerPathMax));
            std::string picture;
            int found;
            if (!prefs.GetAcceptOPI()) {
                found = PXS_ClientProtocol::ResolvePath(endPoint, path, receipt.pathStyle);
                picture = path;
            } else {
                found = FindLowResFile(prefs, receipt, picture);
            }
            const bool outputInBox = found == 0 && current[0] && currentPicture == picture;
            const bool stop = receipt.status == PXS_CorvendaProtocol::kReceiptStop;
            // The output is in the box already: its re-import wrote the undo
            // record while the job stays in processing, or a kept receipt
            // finds the output in a box that held another picture when it
            // was first applied. Then of a finished picture only the record
            // is behind. A "stop" changes nothing once its re-import is what
            // the box holds, nor once it was applied in this document, as a
            // kept receipt beside a ready undo record shows: a picture the
            // user put back by hand since stays.
            const UndoState undo = outputInBox || stop ? UndoStateOf(image, *item, currentPicture) : UndoState();
            bool inBox = outputInBox && (undo.reimported || boxChanged);
            if (stop)
                inBox = inBox || undo.reimported || (undo.ready && kept);
            if (inBox && stop) {
                applied = true;
            } else if (inBox) {
                storeRecord();
            } else if (boxChanged) {
                continue;
            } else if (found != 0) {
                if (notify || !prefs.GetAcceptOPI())
                    SNIPLOG("[%d, %s, %d] ", found, kWho, kNoOutput);
            } else {
                UImageTransformation oldT{};
                RectDouble oldCrop{};
                RectBool oldAnchors{};
                CV_PageItem::UBoxTransformation oldBox{};
                int imported = image.GetImagePlacement(&oldT, oldCrop, oldAnchors, &oldBox);

                CV_UndoData undo;
                std::string original;
                if (imported == 0) {
                    UFileSpec file;
                    if (current[0] && file.SetFullPath(currentPicture.c_str()) == 0) {
                        undo.SetOldTransformation(oldT);
                        undo.SetStatus(kJobReady);
                        undo.SetImageFSpec(file);
                        file.GetFullPath(original, kPathStylePosix);
                    }
                    // Without the old placement the picture's anchors are not known.
                    imported = image.ImportImage(picture.c_str(), nullptr, clip);
                }
                if (imported != 0) {
                    if (notify) {
                        SNIPLOG("[%d, %s]", imported, picture.c_str());
                        CV_RedrawLog();
                    }
                } else {
                    UImageTransformation newT{};
                    RectDouble newCrop{};
                    RectBool newAnchors{};
                    CV_PageItem::UBoxTransformation box{};
                    if (image.GetImagePlacement(&newT, newCrop, newAnchors, &box) != 0)
                        box = oldBox;
                    UImageTransformation t = newT;
                    t.angle = 0;
                    t.skew = 0;
                    t.scaleX = 1.0;
                    t.scaleY = 1.0;
                    t.flipH = false;
                    t.flipV = false;
                    t.offsetX = AnchoredOffset(oldAnchors.left, oldCrop.left, box.scaleX, box.right - box.left,
                                               newT.right - newT.left);
                    t.offsetY = AnchoredOffset(oldAnchors.top, oldCrop.top, box.scaleY, box.bottom - box.top,
                                               newT.bottom - newT.top);
                    image.Transform(&t);
                    undo.SetNewTransformation(t);
                    // The undo record first: the job record leaving
                    // processing is what makes the update count.
                    CV_UndoDataAccessor undoData(*item);
                    CV_UndoData previous;
                    bool hadUndo = undoData.ReadData(previous) == 0;
                    int undoPutBack = 0;
                    int stored =
                        StoreBoth(undoData, undo, hadUndo ? previous : CV_UndoData(), data, record, undoPutBack);
                    if (stored == 0) {
                        marker.Written();
                        result = 0;
                    } else {
                        // The box gets its picture back; the receipt stays
                        // for the next update.
                        int restored = original.empty() ? -1 : image.ImportImage(original.c_str(), &oldT, clip);
                        LogNotStored(stored, original.c_str(), restored, undoPutBack);
                    }
                }
            }
        }

        if (receipt.status != PXS_CorvendaProtocol::kReceiptFinish && !applied) {
            AddLogMessage(receipt.message);
            CV_RedrawLog();
        }
        // Confirmed once the records are in the document, and kept aside
        // first: the document may still be lost unsaved, and then the next
        // update applies the kept copy. The mark comes last, so that no
        // saved document leaves its receipt behind at the server.
        if ((result == 0 || applied) && !kept && CV_KeptReceipts::Keep(id, text, order))
            endPoint->ConfirmReceipt(id.c_str());
        if (result == 0) {
            CV_AtSeam(CV_Seam::kBeforeMark);
            marker.Mark();
        }
    }
}
