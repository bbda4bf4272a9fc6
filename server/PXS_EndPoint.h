#pragma once
// The link to the image server and its hot-folder implementation: folder
// layout, connection state, request files, receipt files and the receipt
// cache shared by the whole process.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "server/PXS_Stream.h"

class UServerAddress;

class PXS_EndPoint {
public:
    virtual ~PXS_EndPoint() = default;
    virtual PXS_EndPoint* Clone() const = 0;
    virtual PXS_EndPoint& operator=(const PXS_EndPoint& other);
    virtual int IsAccessible(const char* serverPath) = 0;
    virtual int Connect(const char* serverPath) = 0;
    virtual int IsAccessible(UServerAddress* address) = 0;
    virtual int Connect(UServerAddress* address) = 0;
    virtual int Disconnect() = 0;
    virtual int Send(const char* data, long len) = 0;
    virtual int SendWithID(char* idOut, const char* data, long len) = 0;
    virtual int Receive(char* out, long& len) = 0;
    virtual int ReceiveDataWithID(const char* id, char* out, long& len) = 0;
    virtual int32_t GetStatus(bool check) = 0;
    virtual void GetReceiptID(char* out, int max) = 0;
    virtual std::unique_ptr<PXS_Stream> GetDataFileStream(const char* name) = 0;
    virtual void GetServerAddress(char* out, int max) = 0;
    virtual int ConfirmReceipt(const char* id) = 0;
    // SendWithID, with commit called with the receipt identifier once the
    // request is written whole and before the server may see it; a non-zero
    // result of commit withdraws the request and is returned. A non-zero
    // result after commit returned 0 means the request was withdrawn again.
    // A commit that throws leaves the request locked, as a crash would (see
    // RemoveAbandonedRequests). An end point that cannot hold a request back
    // commits after sending.
    virtual int SendCommitted(char* idOut, const char* data, long len,
                              const std::function<int(const char* id)>& commit);

protected:
    PXS_EndPoint() = default;
    PXS_EndPoint(const PXS_EndPoint&) = default;
};

// Connection states.
enum : int32_t {
    kPXS_NotConnected = 0,
    kPXS_ConnectWritten = 1,
    kPXS_Connected = 2,
};

// Where the end points take the time and the seed of their name suffix.
// Tests set it so that names and their spacing are known in advance.
struct PXS_Clock {
    std::function<time_t()> now;  // seconds since 1970
    std::function<int()> random;  // a non-negative number for a name suffix
};

class PXS_EndPointFile : public PXS_EndPoint {
public:
    struct CacheEntry {
        std::string path;
        std::string text;
        size_t size;  // length of text plus its NUL
        // The receipt file read: only that file goes at the confirmation.
        struct stat file;
    };

    PXS_EndPointFile();
    PXS_EndPointFile(const PXS_EndPointFile& other);
    PXS_EndPointFile& operator=(const PXS_EndPointFile& other);
    ~PXS_EndPointFile() override = default;

    PXS_EndPoint* Clone() const override;
    PXS_EndPoint& operator=(const PXS_EndPoint& other) override;
    int IsAccessible(const char* serverPath) override;
    int Connect(const char* serverPath) override;
    int IsAccessible(UServerAddress* address) override;
    int Connect(UServerAddress* address) override;
    int Disconnect() override;
    int Send(const char* data, long len) override;
    int SendWithID(char* idOut, const char* data, long len) override;
    int Receive(char* out, long& len) override;
    int ReceiveDataWithID(const char* id, char* out, long& len) override;
    int32_t GetStatus(bool check) override;
    void GetReceiptID(char* out, int max) override;
    std::unique_ptr<PXS_Stream> GetDataFileStream(const char* name) override;
    void GetServerAddress(char* out, int max) override;
    int ConfirmReceipt(const char* id) override;
    int SendCommitted(char* idOut, const char* data, long len,
                      const std::function<int(const char* id)>& commit) override;

    // The sweep of the tmp folder and the redelivery of what it held back
    // (PXS_Sweep.cpp).

    // Clears the tmp folder of what a client process that ended without
    // finishing its send left there: the locks of this user's dead processes
    // on this machine (and this user's locks of this machine older than
    // kAbandonedAge seconds), and the locks of another machine or another
    // user over no request, or an empty one, once older than kAbandonedAge
    // (kUnwrittenLockAge for an empty lock over no request). Their requests
    // stay: only their writer decides about them. A lock names its process,
    // machine, client and user; one of an earlier version that names no user
    // is the user's who owns its file, and one of the earliest form (process,
    // host name, client) is taken for another machine's.
    // Ages are measured on the tmp folder's volume clock.
    // A request under such a lock may have been committed to a document
    // that was saved: it is handed to holdBack (the receipt identifier of the
    // client its header names, and its bytes) before it goes; when holdBack
    // answers false it stays. The number of locks removed.
    using HoldBack = std::function<bool(const std::string& id, const std::string& request)>;
    int RemoveAbandonedRequests(const HoldBack& holdBack);
    // The name of the file the sweep makes in tmp to read the volume's
    // clock, for a process of this machine.
    static std::string ClockProbeName(long pid);
    // Writes a request held back under its own name again, lock first;
    // handOver (when given) is called once it is written whole and still
    // locked, and false withdraws it. 0; -3 for an identifier that is no
    // receipt identifier; -5 or -4 as Send.
    int Redeliver(const char* id, const std::string& request, const std::function<bool()>& handOver = {});
    // Whether the n bytes at id are a receipt identifier, CLIENT/NAME made of
    // unique names: nothing else can name a file outside the server's folders.
    static bool IsReceiptID(const char* id, size_t n);
    static constexpr long kHeldRequestMax = 4096;
    static constexpr time_t kAbandonedAge = 3600;
    // An empty lock with no request beside it, once this old.
    static constexpr time_t kUnwrittenLockAge = 10;

    void MakeUnikName(char* out, short size);

    static CacheEntry* searchInCache(const char* path);
    static CacheEntry* addCacheElement(const char* path, const char* text);
    // The same for the receipt file of that status, which its confirmation
    // removes (none without).
    static CacheEntry* addCacheElement(const char* path, const char* text, const struct stat* file);
    // One line of a receipt file: up to max characters, the line end
    // consumed; buf holds max + 1 bytes. Returns 0.
    static int ReadLine(FILE* file, char* buf, int max);

    // The clock seam; an empty function restores the C library's.
    static void SetClock(PXS_Clock clock);
    // Also forgets the names made: the next may repeat any of them.
    static void SetLastTime(time_t t);
    static time_t GetLastTime() { return SLasttime; }
    static void ClearReceiptCache() { SReceiptCache.clear(); }

    // Longest receipt line kept whole.
    static constexpr int kReceiptLineMax = 512;
    // Longest message line (and header and third line); a longer one is cut.
    static constexpr int kReceiptMessageMax = 255;
    // Receive's result for a receipt that is there but cannot be read whole.
    static constexpr int kReceiptUnreadable = -6;

private:
    int SetPaths(const char* serverPath, bool connect);
    // The time on the tmp folder's volume; false when it cannot be read.
    bool TmpClock(time_t& now);
    bool SetReceiptPath(const char* id);
    // 0; 1 when the name is taken; 2 when the file made could not be
    // written whole; -4 when none could be made.
    int WriteRequest(const char* path, const char* data);
    int SendRequest(const char* data, const std::function<int(const char* id)>& commit);

    char fServicePath[513];
    char fClientsPath[513];
    char fTmpPath[513];
    char fClientName[257];
    char fServerAddress[513];
    char fNameSuffix[5];
    int32_t fState;
    char fReceiptPath[512];

    static time_t SLasttime;
    static std::map<std::string, CacheEntry> SReceiptCache;
    static PXS_Clock SClock;
};
