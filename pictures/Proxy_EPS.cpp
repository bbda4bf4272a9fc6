/*
 * Reads the structured comments of an EPS file in one pass and turns them into a picture header
 * and, for the OPI conventions, the path of the high-resolution picture. StartReading finds where
 * the text begins, ReadPSLine cuts it into lines, and Scan offers the comment lines to one or more
 * clients, each with its own keyword table. A client gathers values in Comment and hands them to
 * its reader in Finish; an exception in either fails that client alone. The stream, fPos and the
 * lookahead character must stay in step, so code that moves one has to set the others.
 */
#include "pictures/Proxy_EPS.h"

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "foundation/UException.h"
#include "foundation/UFolder.h"

namespace {

[[noreturn]] void BadFormat()
{
    throw IMG_Exception(kErrBadFormat);
}

bool IsLineEnd(int c)
{
    return c == '\r' || c == '\n';
}

bool StartsWith(const char* line, const char* prefix)
{
    return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

// Copies at most size - 1 characters and always terminates, so a longer value is silently
// shortened; size must be at least 1.
void CopyValue(char* out, size_t size, const char* value)
{
    size_t n = strnlen(value, size - 1);
    std::memcpy(out, value, n);
    out[n] = '\0';
}

// Builds the value byte by byte, so the host's own byte order doesn't matter: 1E 00 00 00 gives
// 30. With the top bit set the result is negative, which callers have to reject where it makes no
// sense.
int32_t LittleEndian32(const unsigned char* b)
{
    return static_cast<int32_t>(uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) |
                                (uint32_t{b[3]} << 24));
}

// Cuts the last blank-separated word off text; null when text has no blank.
char* LastWord(char* text)
{
    char* blank = std::strrchr(text, ' ');
    return blank ? blank + 1 : nullptr;
}

// Runs a C library scan in the "C" locale, whatever the process's, so that
// comment numbers read as "%f" reads them there ('.' as the decimal point).
template <typename Scan>
int InCLocale(Scan scan)
{
    // Each scan passed in has its own type and so its own static locale, made on first use and
    // kept for the life of the process. If it can't be made, the scan runs in the current locale.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    // uselocale changes the calling thread only, so other threads keep their locale while the scan
    // runs.
    locale_t old = c ? uselocale(c) : static_cast<locale_t>(0);
    int n = scan();
    if (old)
        uselocale(old);
    return n;
}

}  // namespace

Proxy_EPS::~Proxy_EPS()
{
    StopReading();
}

// Can be called repeatedly: the pointer is cleared after closing, so the destructor does nothing
// more if the stream is already closed.
void Proxy_EPS::StopReading()
{
    if (fFile)
        std::fclose(fFile);
    fFile = nullptr;
}

// On a short read it returns false and leaves *value as it was.
bool Proxy_EPS::ReadLong(FILE* file, int32_t* value)
{
    unsigned char b[4];
    if (std::fread(b, 1, 4, file) != 4)
        return false;
    *value = LittleEndian32(b);
    return true;
}

int Proxy_EPS::ExtractStringFromLiteral(char* literal, char* out, int len)
{
    return ExtractStringFromPostscriptLiteral(literal, out, len);
}

// Reads made through here keep fPos equal to the stream's offset; the end of file doesn't count as
// a character. A seek bypasses this, so it must set fPos itself.
int Proxy_EPS::GetChar(FILE* file)
{
    int c = getc_unlocked(file);
    if (c != EOF)
        ++fPos;
    return c;
}

// Opens the file and sets fPSStart, fEndBound, fPreviewLength and fPos from its first bytes,
// leaving the stream at the first character of the text. Plain text starts at 0; a binary header
// states where its text lies.
void Proxy_EPS::StartReading()
{
    fFile = OpenFile();
    // The start is taken by position (or from the factory's first bytes),
    // so that the stream's first buffer is the text's own.
    unsigned char b[28];
    const unsigned char* head = nullptr;
    size_t n = SharedHead(&head);
    if (head) {
        n = n < sizeof b ? n : sizeof b;
        std::memcpy(b, head, n);
    } else {
        ssize_t got = ::pread(fileno(fFile), b, sizeof b, 0);
        n = got > 0 ? static_cast<size_t>(got) : 0;
    }
    // From here on the four signature bytes are known to be there, so both comparisons below read
    // only filled bytes.
    if (n < 4)
        throw IMG_Exception(kErrNoFile);
    static const unsigned char kBinary[4] = {0xC5, 0xD0, 0xD3, 0xC6};
    if (std::memcmp(b, "%!PS", 4) == 0) {
        fPSStart = 0;
    } else if (std::memcmp(b, kBinary, 4) == 0) {
        // A field is taken only when all its four bytes are there.
        auto field = [&](size_t at, int32_t* value) {
            if (n >= at + 4)
                *value = LittleEndian32(b + at);
        };
        int32_t length = 0, tiffOffset = 0;
        field(4, &fPSStart);
        field(8, &length);
        field(20, &tiffOffset);
        field(24, &fPreviewLength);
        struct stat st;
        // A start beyond the end of the file has to be refused here, because a seek past the end
        // succeeds.
        if (fPSStart < 0 || ::fstat(fileno(fFile), &st) != 0 || fPSStart > st.st_size)
            BadFormat();
        // The text ends where its stated length ends; the preview offset
        // bounds it only when no length is given.
        int64_t end = length > 0 ? int64_t{fPSStart} + length : tiffOffset;
        // The sum is made in 64 bits and then capped, so a large start plus a large length can't
        // wrap to a negative bound. A start of 30 with a length of 1000 gives 1030.
        fEndBound = end > INT32_MAX ? INT32_MAX : static_cast<int32_t>(end);
    } else {
        BadFormat();
    }
    // Nothing has been read through the stream yet: it stands at the start.
    if (fPSStart != 0 && fseeko(fFile, fPSStart, SEEK_SET) != 0)
        BadFormat();
    fPos = fPSStart;
}

// Returns the line's length, or -1 when the scan should stop. *lookahead holds the character
// already read past the line: 0 means none, EOF means the text is used up. For "%%A\r\n%B" from
// position 0, the line is "%%A", fLineEnd becomes 5, the lookahead is '%' and fPos is 6. The
// buffer needs max + 1 bytes.
int Proxy_EPS::ReadPSLine(FILE* file, char* line, int max, int* lookahead)
{
    if (*lookahead == EOF)
        return -1;
    // fLineCut still describes the previous call here: if that piece was cut, this one continues
    // the same line.
    fContinued = fLineCut;
    int n = 0;
    if (*lookahead != 0) {
        line[n++] = static_cast<char>(*lookahead);
        *lookahead = 0;
    }
    bool ended = false, cr = false;
    while (n < max) {
        int c = GetChar(file);
        if (c == EOF)
            break;
        if (IsLineEnd(c)) {
            ended = true;
            cr = c == '\r';
            break;
        }
        line[n++] = static_cast<char>(c);
    }
    line[n] = '\0';
    // fLineEnd is taken before the next character is read, because binary data is counted from
    // this point and not from fPos, which runs ahead by the lookahead.
    fLineEnd = fPos;
    int c = GetChar(file);
    // A line of exactly max characters leaves the loop before its line end is seen. Taking that
    // line end here keeps the line from being marked as cut.
    if (!ended && IsLineEnd(c)) {
        ended = true;
        cr = c == '\r';
        fLineEnd = fPos;
        c = GetChar(file);
    }
    // A CR LF pair is one line end. Only a '\n' right after '\r' moves fLineEnd; further line ends
    // are skipped below without moving it, since they may already be data.
    if (cr && c == '\n') {
        fLineEnd = fPos;
        c = GetChar(file);
    }
    // A line that filled the buffer goes on in the next piece.
    fLineCut = !ended && n == max && c != EOF;
    while (IsLineEnd(c))
        c = GetChar(file);
    *lookahead = c;
    // Running out of text gives -1 even when the buffer holds characters, so callers don't act on
    // a final line with nothing after it.
    if (c == EOF)
        return -1;
    // A bound at or before the start counts as no bound. fPos already includes the lookahead
    // character here.
    if (fEndBound > fPSStart && fPos >= fEndBound)
        return -1;
    if (std::strcmp(line, "%%EOF") == 0)
        return -1;
    return n;
}

// Works out how many bytes or lines of data follow a block comment and how they are encoded, then
// lets SkipData step over them. In its arguments unit is 0 for bytes and 1 for lines, encoding is
// 0 for binary, 1 for ASCII and 2 for hex; -1 in any of them means unknown and leads to a search
// for the end keyword.
void Proxy_EPS::SkipCommentContent(int id, const char* endKeyword, const char* value, int* lookahead)
{
    int32_t count = -1;
    switch (id) {
    case kEPSBeginBinary:
    case kEPSBeginPhotoshop:
        if (std::sscanf(value, "%" SCNd32, &count) != 1)
            count = -1;
        SkipData(count, 0, id == kEPSBeginBinary ? 0 : 2, endKeyword, lookahead);
        return;
    case kEPSBeginData:
    case kEPSBeginICCProfile: {
        // Read from the end: [count] [type] [unit].
        char text[256];
        // The words are cut off in place, so this works on a copy. "1024 Hex Bytes" loses "Bytes"
        // (unit 0), then "Hex" (type 2), and leaves "1024" as the count.
        CopyValue(text, sizeof text, value);
        int unit = -1, type = -1;
        char* word = LastWord(text);
        if (word) {
            // With the unit word left out, as in "1024 Hex", the count is taken as bytes.
            unit = 0;
            if (std::strcmp(word, "Lines") == 0 || std::strcmp(word, "Bytes") == 0) {
                unit = word[0] == 'L' ? 1 : 0;
                word[-1] = '\0';
                word = LastWord(text);
            }
        }
        if (word) {
            if (std::strcmp(word, "ASCII") == 0)
                type = 1;
            else if (std::strcmp(word, "Hex") == 0)
                type = 2;
            else if (std::strcmp(word, "Binary") == 0)
                type = 0;
            if (type >= 0)
                word[-1] = '\0';
        }
        if (type >= 0) {
            char* number = LastWord(text);
            if (std::sscanf(number ? number : text, "%" SCNd32, &count) != 1)
                count = -1;
        }
        // Without a usable count the type and unit are worthless too: "1024 Bytes" names no type,
        // so its count is never read and the end keyword decides.
        if (count == -1)
            unit = type = -1;
        SkipData(count, unit, type, endKeyword, lookahead);
        return;
    }
    default:
        SkipData(-1, -1, -1, endKeyword, lookahead);
        return;
    }
}

// Moves the stream past a block's data and its end line. It throws if the text ends first, if the
// count is negative, or if neither a full count nor an end keyword is given.
void Proxy_EPS::SkipData(int count, int unit, int encoding, const char* endKeyword, int* lookahead)
{
    char line[256];
    bool hasEnd = endKeyword && *endKeyword;
    if (count == -1 || unit == -1 || encoding == -1) {
        if (!hasEnd)
            BadFormat();
        // Only a line of its own ends the data, never the rest of a long one.
        do {
            if (ReadPSLine(fFile, line, 255, lookahead) == -1)
                BadFormat();
        } while (fContinued || !StartsWith(line, endKeyword));
        return;
    }
    // A count from the file that points backwards could loop for ever.
    if (count < 0)
        BadFormat();
    if (unit == 1) {
        // A line longer than the buffer arrives in pieces but counts once.
        for (int i = 0; i < count; ++i)
            do {
                if (ReadPSLine(fFile, line, 255, lookahead) == -1)
                    BadFormat();
            } while (fLineCut);
    } else if (unit == 0) {
        if (encoding == 0) {
            // The data starts right after the comment's own line end, even
            // when its first bytes are line ends themselves.
            int64_t to = fLineEnd + count;
            if (fseeko(fFile, static_cast<off_t>(to), SEEK_SET) != 0)
                BadFormat();
            // The seek bypasses GetChar, so fPos is set by hand, and the old lookahead is dropped
            // because it came from before the target. With fLineEnd at 500 and a count of 200, the
            // next character read is the one at 700.
            fPos = to;
            *lookahead = 0;
        } else if (encoding == 1 || encoding == 2) {
            // Hex counts significant pairs; a '%' is never hex data, so two
            // of them with only blanks between are a comment line where data
            // should be. Counted ASCII bytes are data whatever they hold
            // (ASCII85 has '%' among its digits).
            int64_t wanted = encoding == 2 ? 2 * int64_t{count} : count;
            int64_t seen = 0;
            bool percent = false;
            // The lookahead is the first character of the data and must be counted before reading
            // on.
            int c = *lookahead != 0 ? *lookahead : GetChar(fFile);
            *lookahead = 0;
            while (seen < wanted) {
                if (c == EOF)
                    BadFormat();
                if (encoding == 1) {
                    ++seen;
                } else {
                    bool blank = c == ' ' || IsLineEnd(c);
                    if (c == 0xFF)
                        BadFormat();
                    if (c == '%') {
                        if (percent)
                            BadFormat();
                        percent = true;
                    } else if (!blank) {
                        percent = false;
                        ++seen;
                    }
                }
                if (seen < wanted)
                    c = GetChar(fFile);
            }
            // After a counted run c is still the last data character, so the one after it is
            // fetched. With a count of 0 nothing was used and c must be kept.
            if (wanted > 0)
                c = GetChar(fFile);
            while (IsLineEnd(c))
                c = GetChar(fFile);
            if (c == EOF)
                BadFormat();
            *lookahead = c;
        }
        // Data skipped by position starts a fresh line. Without this a cut block comment would
        // make the next line look like its continuation.
        fLineCut = false;
    } else {
        BadFormat();
    }
    // One line is taken as the end line; its text is not compared with the keyword.
    if (hasEnd && ReadPSLine(fFile, line, 255, lookahead) == -1)
        BadFormat();
}

// Copies the table, because Scan marks rows as seen: each client needs its own marks, and the
// shared tables are const. Keyword lengths are measured once here instead of for every line.
Proxy_EPS::ScanClient::ScanClient(Proxy_EPS& r, const EPSKeyword* table) : reader(r)
{
    while (fRowCount < sizeof fRows / sizeof fRows[0] && table[fRowCount].id != kEPSTableEnd) {
        fRows[fRowCount] = table[fRowCount];
        fLengths[fRowCount] = std::strlen(table[fRowCount].keyword);
        ++fRowCount;
    }
}

// Tells whether reading on could still change the winner, which is the first client without an
// error. With clients failed, ended, running the answer is yes, decided: the second has won. With
// running, ended it is not, as the first may yet succeed. If all have failed there is nothing left
// to wait for.
bool Proxy_EPS::Decided(ScanClient* const* clients, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!clients[i]->fError)
            return clients[i]->fEnded;
    return true;
}

// Runs the shared line loop. A client leaves it by returning false from Comment, which finishes it
// at once, or by throwing, which stores the exception in fError; the others read on. Clients still
// running when the text ends are finished last.
void Proxy_EPS::Scan(ScanClient* const* clients, size_t count)
{
    // Ends one client's scan: its findings go to its reader, or it fails.
    auto end = [](ScanClient* client) {
        client->fEnded = true;
        try {
            client->Finish();
        } catch (...) {
            client->fError = std::current_exception();
        }
    };
    char line[256] = "";
    int lookahead = 0;
    fLineCut = false;
    while (!Decided(clients, count) && ReadPSLine(fFile, line, 255, &lookahead) != -1) {
        // The rest of a long line is no comment of its own.
        if (line[0] != '%' || fContinued)
            continue;
        // A block is only noted while the clients are served and skipped once afterwards, since
        // they share one stream.
        const EPSKeyword* block = nullptr;
        for (size_t k = 0; k < count; ++k) {
            ScanClient* client = clients[k];
            if (client->fEnded || client->fError)
                continue;
            EPSKeyword* row = nullptr;
            size_t length = 0;
            for (size_t i = 0; i < client->fRowCount && !row; ++i) {
                // line[0] is already known to be '%', so the quick test starts at the second
                // character. A once-only row that has been seen no longer matches.
                const EPSKeyword& r = client->fRows[i];
                // Every keyword has three characters or more; most begin "%%".
                if (r.seen || line[1] != r.keyword[1] || line[2] != r.keyword[2])
                    continue;
                if (std::strncmp(line, r.keyword, client->fLengths[i]) == 0) {
                    row = &client->fRows[i];
                    length = client->fLengths[i];
                }
            }
            if (!row) {
                // This gets every comment without a free row in the client's table, including
                // repeats of once-only comments.
                client->Other(line, fLineCut);
                continue;
            }
            if (row->onceOnly)
                row->seen = true;
            // The data blocks are the same rows in every table.
            if (*row->endKeyword) {
                block = row;
                continue;
            }
            // Drops the single character after the keyword, normally a blank: "%%Title: Cat" gives
            // "Cat". At the end of the line the value stays empty.
            const char* value = line + length;
            if (*value)
                ++value;
            try {
                if (!client->Comment(row->id, value, fLineCut))
                    end(client);
            } catch (...) {
                client->fError = std::current_exception();
            }
        }
        if (!block)
            continue;
        const char* value = line + std::strlen(block->keyword);
        if (*value)
            ++value;
        try {
            SkipCommentContent(block->id, block->endKeyword, value, &lookahead);
        } catch (...) {
            // After a failed skip the stream's place in the text is unknown, so every client still
            // reading fails. Clients that have already ended keep their result.
            for (size_t k = 0; k < count; ++k)
                if (!clients[k]->fEnded && !clients[k]->fError)
                    clients[k]->fError = std::current_exception();
        }
    }
    for (size_t k = 0; k < count; ++k)
        if (!clients[k]->fEnded && !clients[k]->fError)
            end(clients[k]);
}

// Scans for this reader alone, using the stream StartReading has set up, and passes the client's
// failure on as an exception.
void Proxy_EPS::ScanOwn()
{
    std::unique_ptr<ScanClient> client = MakeClient();
    ScanClient* clients[] = {client.get()};
    Scan(clients, 1);
    if (client->fError)
        std::rethrow_exception(client->fError);
}

// Lets several readers share one pass over the file. Only the first is started, and the lines from
// its stream go to the clients of all. Returns the lowest index whose client didn't fail, or -1,
// so the order of the array is the order of preference. Exceptions don't get out of the scan; they
// leave -1.
int Proxy_EPS::ReadTogether(Proxy_EPS* const* readers, size_t count)
{
    if (count == 0)
        return -1;
    Proxy_EPS& first = *readers[0];
    int winner = -1;
    try {
        // Every EPS reader opens and starts the same way.
        first.Start();
        std::unique_ptr<ScanClient> owned[4];
        ScanClient* clients[4];
        if (count > 4)
            count = 4;
        for (size_t i = 0; i < count; ++i)
            clients[i] = (owned[i] = readers[i]->MakeClient()).get();
        first.Scan(clients, count);
        for (size_t i = 0; i < count && winner < 0; ++i)
            if (!clients[i]->fError)
                winner = static_cast<int>(i);
    } catch (...) {
    }
    // Stopped whatever the outcome, since only this reader had the file open.
    first.Stop();
    // Only the first reader ran Start, so another winner needs the text and preview positions
    // copied over.
    if (winner > 0) {
        Proxy_EPS& r = *readers[winner];
        r.fPSStart = first.fPSStart;
        r.fEndBound = first.fEndBound;
        r.fPreviewLength = first.fPreviewLength;
    }
    return winner;
}

// Handles the comments the clients have in common and returns false for an id it doesn't know.
bool Proxy_EPS::CommonComment(int32_t id, const char* value)
{
    if (id == kEPSCreator)
        CopyValue(fCreator, sizeof fCreator, value);
    else if (id == kEPSTitle)
        CopyValue(fTitle, sizeof fTitle, value);
    else
        return false;
    return true;
}

// Needs seven integers and a word; the word is read only to prove it is there. "600 400 8 3 0 1 2
// x" gives 600 columns, 400 rows, depth 8, mode 3 and data type 2, which sets fDataEncoding to 3.
// A data type outside 1 to 6 is refused.
void Proxy_EPS::ParseImageData(const char* value, EPSImageData* d)
{
    char start[256];
    if (std::sscanf(value, "%" SCNd32 " %" SCNd32 " %" SCNd32 " %" SCNd32 " %" SCNd32 " %" SCNd32 " %" SCNd32 " %255s",
                    &d->columns, &d->rows, &d->depth, &d->mode, &d->padChannels, &d->blockSize, &d->dataType,
                    start) != 8)
        BadFormat();
    // A picture's size is never negative.
    if (d->columns < 0 || d->rows < 0)
        BadFormat();
    if (d->dataType == 1)
        fDataEncoding = 1;
    else if (d->dataType == 2)
        fDataEncoding = 3;
    else if (d->dataType >= 3 && d->dataType <= 6)
        fDataEncoding = 2;
    else
        BadFormat();
}

// Takes the path from first, and from second only if first is uncut and yields no path. A cut
// first value therefore fails even when second is good.
void Proxy_EPS::TakeHiResPath(const char* first, bool firstCut, const char* second, bool secondCut)
{
    // The zeroed buffer lets *path tell whether a path was found. It is freed here on failure and
    // otherwise handed to AdoptHiResPath.
    char* path = static_cast<char*>(std::calloc(514, 1));
    if (!path)
        throw IMG_Exception(kErrNoMemory);
    // A cut value could name another file: it is no path at all.
    bool cut = false;
    if (first && *first) {
        cut = firstCut;
        if (!cut)
            ExtractFullPathFromString(first, path, 513);
    }
    if (!cut && !*path && second && *second) {
        cut = secondCut;
        if (!cut)
            ExtractFullPathFromString(second, path, 513);
    }
    if (cut || !*path) {
        std::free(path);
        BadFormat();
    }
    AdoptHiResPath(path);
}

// The keyword tables. Data blocks are stepped over wherever they occur; every
// other comment counts at its first occurrence only.
#define EPS_ROW(id, keyword)                                                                                           \
    {                                                                                                                  \
        id, keyword, true, false, ""                                                                                   \
    }
// The non-empty end keyword is what makes Scan treat a row as a data block. These rows are not
// once-only, since a file can hold several blocks and each must be skipped.
#define EPS_BLOCKS                                                                                                     \
    {kEPSBeginBinary, "%%BeginBinary:", false, false, "%%EndBinary"},                                                  \
        {kEPSBeginData, "%%BeginData:", false, false, "%%EndData"},                                                    \
        {kEPSBeginPhotoshop, "%BeginPhotoshop:", false, false, "%EndPhotoshop"},                                       \
    {                                                                                                                  \
        kEPSBeginICCProfile, "%%BeginICCProfile:", false, false, "%%EndICCProfile"                                     \
    }

namespace {

const EPSKeyword kOPITable[] = {
    EPS_ROW(kEPSCreator, "%%Creator:"),
    EPS_ROW(kEPSTitle, "%%Title:"),
    EPS_ROW(kEPSImageData, "%ImageData:"),
    EPS_ROW(kEPSALDImageFileName, "%ALDImageFileName:"),
    EPS_ROW(kEPSALDImageID, "%ALDImageID:"),
    EPS_ROW(kEPSALDImageResolution, "%ALDImageResolution:"),
    EPS_ROW(kEPSALDImageType, "%ALDImageType:"),
    EPS_ROW(kEPSBeginOPI, "%%BeginOPI:"),
    EPS_ROW(kEPSImageFileName, "%%ImageFileName:"),
    EPS_ROW(kEPSMainImage, "%%MainImage:"),
    EPS_ROW(kEPSImageInks, "%%ImageInks:"),
    EPS_ROW(kEPSEndOPI, "%%EndOPI"),
    EPS_BLOCKS,
    {kEPSTableEnd, "", true, false, ""},
};

const EPSKeyword kStdTable[] = {
    EPS_ROW(kEPSCreator, "%%Creator:"),
    EPS_ROW(kEPSTitle, "%%Title:"),
    EPS_ROW(kEPSImageData, "%ImageData:"),
    EPS_ROW(kEPSBoundingBox, "%%BoundingBox:"),
    EPS_ROW(kEPSHiResBoundingBox, "%%HiResBoundingBox:"),
    EPS_ROW(kEPSCyanPlate, "%%CyanPlate:"),
    EPS_ROW(kEPSMagentaPlate, "%%MagentaPlate:"),
    EPS_ROW(kEPSYellowPlate, "%%YellowPlate:"),
    EPS_ROW(kEPSBlackPlate, "%%BlackPlate:"),
    EPS_ROW(kEPSPlateFileCyan, "%%PlateFile: (Cyan) EPS #"),
    EPS_ROW(kEPSPlateFileMagenta, "%%PlateFile: (Magenta) EPS #"),
    EPS_ROW(kEPSPlateFileYellow, "%%PlateFile: (Yellow) EPS #"),
    EPS_ROW(kEPSPlateFileBlack, "%%PlateFile: (Black) EPS #"),
    EPS_BLOCKS,
    {kEPSTableEnd, "", true, false, ""},
};

const EPSKeyword kOtherOPITable[] = {
    EPS_ROW(kEPSCreator, "%%Creator:"),
    EPS_ROW(kEPSTitle, "%%Title:"),
    EPS_ROW(kEPSCreationDate, "%%CreationDate:"),
    EPS_ROW(kEPSBoundingBox, "%%BoundingBox:"),
    EPS_ROW(kEPSHiResBoundingBox, "%%HiResBoundingBox:"),
    EPS_ROW(kEPSArchReplaceImage, "%ArchReplaceImage:"),
    EPS_ROW(kEPSHyphenInclude, "%%HYPHENInclude:"),
    EPS_ROW(kEPSHyphenIncludeMaster, "%%HYPHENIncludeMaster:"),
    EPS_BLOCKS,
    {kEPSTableEnd, "", true, false, ""},
};

// Modes other than 1 to 4 give kPixNone, which the OPI client takes as a cue to use its ink type
// instead.
EPixelType PixelTypeOfMode(int32_t mode)
{
    switch (mode) {
    case 1:
        return kPixGray8;
    case 2:
        return kPixLab8;
    case 3:
        return kPixRGB8;
    case 4:
        return kPixCMYK8;
    default:
        return kPixNone;
    }
}

// Succeeds only with all four numbers. On failure some of box may already be overwritten, so
// callers give up the client.
bool ReadBox(const char* value, float box[4])
{
    return InCLocale([&] { return std::sscanf(value, "%f %f %f %f", &box[0], &box[1], &box[2], &box[3]); }) == 4;
}

}  // namespace

class Proxy_EPS_Std::Client : public ScanClient {
public:
    explicit Client(Proxy_EPS_Std& r) : ScanClient(r, kStdTable), self(r) {}

    bool Comment(int32_t id, const char* value, bool) override
    {
        switch (id) {
        case kEPSImageData:
            // Once a plate file comment has been seen, the image data line is ignored, so it can't
            // replace the depth and mode set below.
            if (!self.fDCS2)
                self.ParseImageData(value, &data);
            return true;
        case kEPSBoundingBox:
            // The high-resolution box wins in either order: it always overwrites, while this one
            // is read only as long as the upper-right corner is still 0, 0.
            if (box[2] == 0 && box[3] == 0 && !ReadBox(value, box))
                BadFormat();
            return true;
        case kEPSHiResBoundingBox:
            if (!ReadBox(value, box))
                BadFormat();
            return true;
        case kEPSPlateFileCyan:
        case kEPSPlateFileMagenta:
        case kEPSPlateFileYellow:
        case kEPSPlateFileBlack:
            self.fDCS2 = true;
            [[fallthrough]];
        case kEPSCyanPlate:
        case kEPSMagentaPlate:
        case kEPSYellowPlate:
        case kEPSBlackPlate:
            // Plate comments mean separated inks, so the header ends up as 8-bit CMYK through mode
            // 4.
            data.depth = 8;
            data.mode = 4;
            return true;
        default:
            self.CommonComment(id, value);
            return true;
        }
    }

    void Finish() override
    {
        IMG_Header* h = self.HiResHeader();
        h->width = data.columns;
        h->height = data.rows;
        if (data.depth == 1)
            BadFormat();
        h->InitFromPixelType(PixelTypeOfMode(data.mode));
        float w = box[2] - box[0];
        // Box units are 1/72 inch: 600 columns across a box 144 wide give 600 / 144 * 72 = 300 per
        // inch. An empty or reversed box gives 0 and avoids the division.
        h->resolution = w > 0 ? static_cast<float>(data.columns) / w * 72.0f : 0.0f;
        self.fProxyType = kProxyEPS;
    }

private:
    Proxy_EPS_Std& self;
    EPSImageData data;
    float box[4] = {0, 0, 0, 0};  // lower-left x, y, upper-right x, y
};

std::unique_ptr<Proxy_EPS::ScanClient> Proxy_EPS_Std::MakeClient()
{
    return std::make_unique<Client>(*this);
}

// Collects either set of OPI comments. A main image or its ALD counterpart goes into mainImage and
// the file names into fileName; version stays 0 until a comment that marks the convention appears,
// and Finish refuses the file without one.
class Proxy_EPS_OPI::Client : public ScanClient {
public:
    explicit Client(Proxy_EPS_OPI& r) : ScanClient(r, kOPITable), self(r) {}

    bool Comment(int32_t id, const char* value, bool cut) override
    {
        switch (id) {
        case kEPSImageData:
            self.ParseImageData(value, &data);
            return true;
        case kEPSBeginOPI:
            version = 0x200;
            return true;
        case kEPSALDImageFileName:
            version = 0x130;
            [[fallthrough]];
        case kEPSImageFileName:
            CopyValue(fileName, sizeof fileName, value);
            fileNameCut = cut;
            return true;
        case kEPSALDImageID:
            version = 0x130;
            [[fallthrough]];
        case kEPSMainImage:
            CopyValue(mainImage, sizeof mainImage, value);
            mainImageCut = cut;
            return true;
        case kEPSImageInks:
            if (StartsWith(value, "monochrome"))
                ink = kPixGray8;
            else if (StartsWith(value, "full_color"))
                ink = kPixFullColor;
            return true;
        // Ends the scan, so comments after this one no longer count.
        case kEPSEndOPI:
            return false;
        case kEPSALDImageResolution:
            if (InCLocale([&] { return std::sscanf(value, "%f %f", &resolution[0], &resolution[1]); }) != 2)
                BadFormat();
            return true;
        case kEPSALDImageType: {
            int32_t samples = 0, bits = 0;
            // Only 8 bits per sample are accepted: "3 8" gives RGB, while "1 1" fails the client.
            // This comment also ends the scan.
            if (std::sscanf(value, "%" SCNd32 " %" SCNd32, &samples, &bits) != 2 || bits != 8)
                BadFormat();
            if (samples == 1)
                ink = kPixGray8;
            else if (samples == 3)
                ink = kPixRGB8;
            else if (samples == 4)
                ink = kPixCMYK8;
            return false;
        }
        default:
            self.CommonComment(id, value);
            return true;
        }
    }

    void Finish() override
    {
        if (version != 0x200 && version != 0x130)
            BadFormat();
        // The main image is preferred over the file name. This throws when neither gives a full
        // path, before the header is touched.
        self.TakeHiResPath(mainImage, mainImageCut, fileName, fileNameCut);
        IMG_Header* h = self.HiResHeader();
        h->width = data.columns;
        h->height = data.rows;
        EPixelType type = PixelTypeOfMode(data.mode);
        // The mode from the image data line outranks the ink type.
        h->InitFromPixelType(type != kPixNone ? type : ink);
        // Falls back to the second number only when the first is 0, so "0 300" gives 300.
        h->resolution = resolution[0] != 0 ? resolution[0] : resolution[1];
        self.fProxyType = kProxyEPSOPI;
    }

private:
    Proxy_EPS_OPI& self;
    EPSImageData data;
    char fileName[256] = "";
    char mainImage[256] = "";
    bool fileNameCut = false, mainImageCut = false;
    int16_t version = 0;
    EPixelType ink = kPixNone;
    float resolution[2] = {0, 0};
};

std::unique_ptr<Proxy_EPS::ScanClient> Proxy_EPS_OPI::MakeClient()
{
    return std::make_unique<Client>(*this);
}

class Proxy_EPS_OPI_Other::Client : public ScanClient {
public:
    explicit Client(Proxy_EPS_OPI_Other& r) : ScanClient(r, kOtherOPITable), self(r) {}

    bool Comment(int32_t id, const char* value, bool cut) override
    {
        switch (id) {
        // These have rows of their own so their first occurrence doesn't reach Other, which could
        // mistake the value for a path.
        case kEPSCreationDate:
        case kEPSBoundingBox:
        case kEPSHiResBoundingBox:
            return true;
        case kEPSArchReplaceImage:
        case kEPSHyphenInclude:
        case kEPSHyphenIncludeMaster:
            // The three comments share one buffer, so the last one read counts.
            CopyValue(replacement, sizeof replacement, value);
            replacementCut = cut;
            return true;
        default:
            self.CommonComment(id, value);
            return true;
        }
    }

    // Looks for a path in comments no row matched, unless the reader accepts explicit ones only.
    // The first ':' must come before any blank: "%%Foo: /a/b" is examined, "%%Foo bar: /a/b" is
    // not.
    void Other(const char* line, bool cut) override
    {
        if (*candidate || self.fExplicitOnly)
            return;
        const char* stop = std::strpbrk(line + 1, ": ");
        if (!stop || *stop != ':')
            return;
        ++stop;
        while (*stop == ' ')
            ++stop;
        char text[256];
        CopyValue(text, sizeof text, stop);
        ExtractFullPathFromString(text, candidate, sizeof candidate);
        // The first full path found, cut or not, ends the search.
        candidateCut = cut && *candidate;
    }

    void Finish() override
    {
        // An explicit replacement comes before the guessed candidate. This table has no image data
        // row, so no size is set and the pixel type stays kPixNone.
        self.TakeHiResPath(replacement, replacementCut, candidate, candidateCut);
        IMG_Header* h = self.HiResHeader();
        h->InitFromPixelType(kPixNone);
        self.fProxyType = kProxyEPSOPI;
    }

private:
    Proxy_EPS_OPI_Other& self;
    char replacement[256] = "";
    char candidate[256] = "";
    bool replacementCut = false, candidateCut = false;
};

std::unique_ptr<Proxy_EPS::ScanClient> Proxy_EPS_OPI_Other::MakeClient()
{
    return std::make_unique<Client>(*this);
}
