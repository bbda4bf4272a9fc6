#pragma once
// EPS readers: a plain PostScript file or a binary EPS with a preview. The
// PostScript text is read line by line, comment lines are matched against a
// keyword table, and embedded data blocks are stepped over so that their
// bytes are never taken for comments.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>

#include "pictures/Proxy_FileIOProcess.h"

// A row of a keyword table; a table ends with the id kEPSTableEnd.
struct EPSKeyword {
    int32_t id;
    const char* keyword;
    bool onceOnly;
    bool seen;
    const char* endKeyword;
};

constexpr int32_t kEPSTableEnd = 0x8000;

// Comment ids.
enum : int32_t {
    kEPSCreator = 0,
    kEPSTitle = 1,
    kEPSCreationDate = 2,
    kEPSImageData = 3,
    kEPSBeginPhotoshop = 4,
    kEPSBoundingBox = 5,
    kEPSHiResBoundingBox = 6,
    kEPSBeginBinary = 7,
    kEPSBeginData = 8,
    kEPSCyanPlate = 9,
    kEPSMagentaPlate = 10,
    kEPSYellowPlate = 11,
    kEPSBlackPlate = 12,
    kEPSPlateFileCyan = 13,
    kEPSPlateFileMagenta = 14,
    kEPSPlateFileYellow = 15,
    kEPSPlateFileBlack = 16,
    kEPSBeginICCProfile = 18,
    kEPSBeginOPI = 19,
    kEPSImageFileName = 20,
    kEPSMainImage = 21,
    kEPSImageInks = 22,
    kEPSEndOPI = 23,
    kEPSALDImageFileName = 24,
    kEPSALDImageID = 25,
    kEPSALDImageResolution = 26,
    kEPSALDImageType = 27,
    kEPSArchReplaceImage = 28,
    kEPSHyphenInclude = 30,
    kEPSHyphenIncludeMaster = 31,
};

// Values of a "%ImageData:" comment.
struct EPSImageData {
    int32_t columns = 0, rows = 0, depth = 0, mode = 0, padChannels = 0, blockSize = 0, dataType = 0;
};

class Proxy_EPS : public Proxy_FileIOProcess {
public:
    Proxy_EPS() = default;
    ~Proxy_EPS() override;

    void StartReading() override;
    void ReadHeader() override = 0;
    void StopReading() override;

    // The next line of the PostScript text (at most max characters; line
    // holds max + 1), or -1 at its end.
    int ReadPSLine(FILE* file, char* line, int max, int* lookahead);
    // Steps over the data that follows a block comment.
    void SkipCommentContent(int id, const char* endKeyword, const char* value, int* lookahead);
    // Steps over count units (0 bytes, 1 lines) of data in an encoding
    // (0 binary, 1 ASCII, 2 hex).
    virtual void SkipData(int count, int unit, int encoding, const char* endKeyword, int* lookahead);

    // Four bytes as a little-endian value; false (value untouched) when the
    // file has fewer.
    static bool ReadLong(FILE* file, int32_t* value);
    static int ExtractStringFromLiteral(char* literal, char* out, int len);

    // Header reads of several EPS readers, given in order of precedence, set
    // up as the factory sets them, from one scan of the file: the index of
    // the first that succeeds, or -1. Each ends as if it had read alone.
    static int ReadTogether(Proxy_EPS* const* readers, size_t count);

    const char* GetCreator() const { return fCreator; }
    const char* GetTitle() const { return fTitle; }
    int32_t GetDataEncoding() const { return fDataEncoding; }

protected:
    // What a reader makes of the comments of a scan. Several clients, each
    // with its own keyword table, can share the scan of one file.
    class ScanClient {
    public:
        ScanClient(Proxy_EPS& reader, const EPSKeyword* table);
        virtual ~ScanClient() = default;
        // A matched row other than a data block, which the scan steps over
        // itself; cut when the line went on past the line buffer. False ends
        // this client's scan.
        virtual bool Comment(int32_t id, const char* value, bool cut) = 0;
        // A '%' line that matches no row.
        virtual void Other(const char*, bool) {}
        // After this client's scan: fills the reader, or throws.
        virtual void Finish() = 0;

        Proxy_EPS& reader;

    private:
        friend class Proxy_EPS;
        EPSKeyword fRows[32];
        size_t fLengths[32];
        size_t fRowCount = 0;
        bool fEnded = false;
        std::exception_ptr fError;
    };

    // This reader's own client.
    virtual std::unique_ptr<ScanClient> MakeClient() = 0;
    // One scan of this reader's file for clients given in order of
    // precedence: it ends early once the first client that has not failed
    // is done. Each client's failure is kept in it.
    void Scan(ScanClient* const* clients, size_t count);
    // The scan of this reader's own client; its failure is thrown.
    void ScanOwn();
    // Creator and Title, shared by the readers; false for other ids.
    bool CommonComment(int32_t id, const char* value);
    void ParseImageData(const char* value, EPSImageData* data);
    // The high-resolution path from the first of the values that is a full
    // path; -11 when none is, or when a value that would be looked at was
    // cut by the line.
    void TakeHiResPath(const char* first, bool firstCut, const char* second, bool secondCut);

    FILE* fFile = nullptr;
    int32_t fPSStart = 0;
    int32_t fEndBound = 0;
    int32_t fPreviewLength = 0;
    char fCreator[64] = "";
    char fTitle[64] = "";
    int32_t fDataEncoding = 0;

private:
    int GetChar(FILE* file);
    // True when the scan can end: the first client that has not failed is
    // done, or every client has failed.
    static bool Decided(ScanClient* const* clients, size_t count);

    int64_t fPos = 0;         // the file's position, kept without asking it
    int64_t fLineEnd = 0;     // just after the last line's own terminator
    bool fLineCut = false;    // the last line goes on in the next piece
    bool fContinued = false;  // the last line is the rest of a longer one
};

// Plain EPS, Photoshop EPS and DCS files.
class Proxy_EPS_Std : public Proxy_EPS {
public:
    void ReadHeader() override { ScanOwn(); }

protected:
    std::unique_ptr<ScanClient> MakeClient() override;

private:
    class Client;
    bool fDCS2 = false;
};

// OPI 1.3 and 2.0 proxies.
class Proxy_EPS_OPI : public Proxy_EPS {
public:
    void ReadHeader() override { ScanOwn(); }

protected:
    std::unique_ptr<ScanClient> MakeClient() override;

private:
    class Client;
};

// Proxies of other OPI conventions. With explicitOnly, only their own path
// comments count, not the first other comment that holds a full path.
class Proxy_EPS_OPI_Other : public Proxy_EPS_OPI {
public:
    explicit Proxy_EPS_OPI_Other(bool explicitOnly = false) : fExplicitOnly(explicitOnly) {}
    void ReadHeader() override { ScanOwn(); }

protected:
    std::unique_ptr<ScanClient> MakeClient() override;

private:
    class Client;
    bool fExplicitOnly;
};
