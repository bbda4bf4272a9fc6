#pragma once
// The undo record of a picture box, stored in the box as slug 'AXED': the
// picture file that was in the box and the placements before and after the
// last re-import.

#include "foundation/UFileSpec.h"
#include "jobs/UImageTransformation.h"

#include <cstdint>

class UStream;

class CV_UndoData {
public:
    static constexpr int16_t kVersion = 256;

    CV_UndoData();
    CV_UndoData(const CV_UndoData& other);
    CV_UndoData& operator=(const CV_UndoData& other);

    int16_t GetStatus() const { return fStatus; }
    void SetStatus(int16_t v) { fStatus = v; }
    UFileSpec& GetImageFSpec() { return fImageFSpec; }
    const UFileSpec& GetImageFSpec() const { return fImageFSpec; }
    void SetImageFSpec(const UFileSpec& v) { fImageFSpec = v; }
    UImageTransformation& GetOldTransformation() { return fOldTransformation; }
    const UImageTransformation& GetOldTransformation() const { return fOldTransformation; }
    void SetOldTransformation(const UImageTransformation& v) { fOldTransformation = v; }
    UImageTransformation& GetNewTransformation() { return fNewTransformation; }
    const UImageTransformation& GetNewTransformation() const { return fNewTransformation; }
    void SetNewTransformation(const UImageTransformation& v) { fNewTransformation = v; }

    // 0, or -7 when the stream threw in the version or the status.
    int ReadWrite(UStream* s);
    // The status of a record in its stream form, the rest left unread: 0,
    // or -7 as ReadWrite.
    static int ReadStatus(UStream* s, int16_t& status);

private:
    int16_t fStatus;
    UFileSpec fImageFSpec;
    UImageTransformation fOldTransformation;
    UImageTransformation fNewTransformation;
};
