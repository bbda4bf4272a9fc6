#pragma once
// Image processes: a process takes an input image and produces an output
// image in three steps. IMG_FileIOProcess reads a picture file into an image,
// writes an image into a file, or reads the file's header only.

#include <cstdint>

#include "pictures/IMG_Base.h"
#include "pictures/IMG_Header.h"

class IMG_IRB;  // a Photoshop image resource block

class IMG_Process {
public:
    IMG_Process();
    IMG_Process(const IMG_Process&) = delete;
    IMG_Process& operator=(const IMG_Process&) = delete;
    virtual ~IMG_Process() = default;

    virtual void InitSelf() {}
    virtual void Start() {}
    virtual void Run() = 0;
    virtual void Stop() {}
    virtual void SetOutput(IMG_Base* image) { fOutput = image; }
    virtual void SetWorkChannels(unsigned char channels) { fWorkChannels = channels; }

    // The input rectangle becomes the whole image.
    void SetInput(IMG_Base* image);
    void SetProgress(IMG_Progress* progress) { fProgress = progress; }

protected:
    bool fFlag = false;
    IMG_Base* fInput = nullptr;
    IMG_Base* fOutput = nullptr;
    IMG_Progress* fProgress = nullptr;
    int32_t fInRect[4] = {0, 0, 0, 0};  // left, top, right, bottom
    int32_t fOutRect[4] = {0, 0, 0, 0};
    char fText[256] = {};
    unsigned char fWorkChannels = 0xFF;
    int32_t fCount = 1;
};

class IMG_ImageConsumer {
public:
    IMG_ImageConsumer() = default;
    IMG_ImageConsumer(const IMG_ImageConsumer&) = delete;
    IMG_ImageConsumer& operator=(const IMG_ImageConsumer&) = delete;
    virtual ~IMG_ImageConsumer() = default;

    virtual void SetImageAllocator(IMG_ImageAllocator* allocator) { fAllocator = allocator; }
    virtual void ImageHasBeenProduced(IMG_Base* image) { ImageHasBeenProduced(image, nullptr); }
    virtual void ImageHasBeenProduced(IMG_Base*, void*) {}

protected:
    IMG_ImageAllocator* fAllocator = nullptr;
};

class IMG_FileIOProcess : public IMG_Process, public IMG_ImageConsumer {
public:
    enum : int32_t { kModeRead = 1, kModeWrite = 2, kModeHeaderOnly = 3 };

    IMG_FileIOProcess();
    ~IMG_FileIOProcess() override;

    void Start() override;
    void Run() override;
    void Stop() override;

    // Also takes the image's header as the process's own.
    void SetInput(IMG_Base* image);

    // Picture data and lines: the full modes.
    virtual void Write();
    virtual void Read();

    // Supplied by each file format.
    virtual void WriteHeader() = 0;
    virtual void ReadHeader() = 0;
    virtual void ReadLine(unsigned long row, unsigned char* data) = 0;
    virtual void WriteLine(unsigned long row, unsigned char* data) = 0;
    virtual void StartReading() = 0;
    virtual void StartWriting() = 0;
    virtual void StopReading() = 0;
    virtual void StopWriting() = 0;

    virtual void InvertLine(unsigned char* line);
    virtual void UpdateIRBResolution(bool create);
    virtual void WriteChannelLine(unsigned long, unsigned long, unsigned char*) {}

    // Attachments. The resource block gets a copy of data; the ICC data is
    // copied or, without copy, kept as the caller's; the Exif data is copied.
    void SetIRBInfo(long size, unsigned char* data, bool);
    void SetICCInfo(long size, unsigned char* data, bool copy);
    void SetEXIFInfo(unsigned long size, unsigned char* data);
    char* LockIRBInfo();
    void UnlockIRBInfo();
    long GetIRBInfoSize();
    IMG_IRB* GetIRB() const { return fIRB; }

    // Keeps a copy of name; a null name keeps the current one.
    void SetFileName(const char* name);
    const char* GetFileName() const { return fFileName; }
    void SetMode(int32_t mode) { fMode = mode; }
    int32_t GetMode() const { return fMode; }
    IMG_Header* GetHeader() const { return fHeader; }
    void SetPlaneMode(int32_t mode) { fPlaneMode = mode; }

protected:
    void Init();
    // Frees the ICC, Exif and resource-block attachments.
    void ReleaseAttachments();

    int32_t fMode = 0;
    IMG_Header* fHeader = nullptr;
    char* fFileName = nullptr;
    int32_t fICCSize = 0;
    unsigned char* fICCData = nullptr;
    uint32_t fExifSize = 0;
    unsigned char* fExifData = nullptr;
    bool fICCOwned = false;
    IMG_IRB* fIRB = nullptr;
    int32_t fPlaneMode = 0;
};
