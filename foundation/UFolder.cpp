/*
 * Walks a folder tree and hands each file's path to a callback, and separately turns a string
 * found in a picture file into a checked full path. The walk calls itself for sub-folders, and any
 * non-zero result unwinds through all levels. For strings, ExtractFullPathFromString decodes a
 * literal if there is one, then accepts the text only if GetFullPathPltfCode recognises its style.
 */
#include "foundation/UFolder.h"

#include <cstring>
#include <vector>

#include "foundation/UPath.h"

namespace {

constexpr size_t kWalkPathSize = 256;

// Marks the unescaped parentheses of the body that pair up.
std::vector<bool> PairedParentheses(const char* body, size_t n)
{
    std::vector<bool> paired(n, false);
    // A stack of the open parentheses not yet matched. In "a(b)c)" indexes 1 and 3 are marked,
    // while the one at 5 finds the stack empty and stays unmarked.
    std::vector<size_t> open;
    for (size_t i = 0; i < n; ++i) {
        // An escaped character is stepped over, so "\(" never takes part in a pair.
        if (body[i] == '\\') {
            ++i;
        } else if (body[i] == '(') {
            open.push_back(i);
        } else if (body[i] == ')' && !open.empty()) {
            paired[open.back()] = paired[i] = true;
            open.pop_back();
        }
    }
    return paired;
}

bool IsOctal(char c)
{
    return c >= '0' && c <= '7';
}

}  // namespace

int IMG_IterateFolder(const char* path, short depth, IMG_FolderCallback callback, void* userData)
{
    if (!path || !callback)
        return 1;
    FSRef folder;
    bool isFolder = false;
    if (FileRefMakeFromPosixPath(path, &folder, &isFolder) != noErr || !isFolder)
        return 1;
    CatalogInfo info;
    if (FileRefGetCatalogInfo(folder, &info) != noErr)
        return 1;
    FolderIterator entries;
    if (entries.Open(folder) != noErr)
        return 1;

    for (uint32_t index = 1;; ++index) {
        FSRef item;
        bool itemIsFolder = false;
        OSErr err = entries.GetEntry(index, &item, &itemIsFolder, nullptr);
        if (err == errFSNoMoreItems)
            return 0;
        // The index still advances, so one vanished item does not end the walk.
        if (err == fnfErr)
            continue;  // gone since the snapshot
        if (err != noErr)
            return 0;
        char itemPath[kWalkPathSize];
        if (FileRefGetPosixPath(item, itemPath, sizeof itemPath) != noErr)
            return 1;
        if (itemIsFolder) {
            // At depth 1 the sub-folders are walked with 0 and go no deeper; a negative depth
            // counts away from 0, so it sets no limit.
            if (depth != 0 && IMG_IterateFolder(itemPath, static_cast<short>(depth - 1), callback, userData) != 0)
                return 1;
            continue;
        }
        // Resolved on a copy: the callback gets the alias's own path, not its target's. An alias
        // that cannot be resolved is passed on as a file.
        FSRef target = item;
        bool targetIsFolder = false;
        if (FileRefResolveAlias(&target, &targetIsFolder, nullptr) == noErr && targetIsFolder)
            continue;
        if (callback(itemPath, userData))
            return 1;
    }
}

int ExtractStringFromPostscriptLiteral(const char* literal, char* out, int len)
{
    if (!out || len <= 0)
        return 0;
    out[0] = 0;
    if (!literal)
        return 0;
    size_t total = strlen(literal);
    // The shortest literal is "()", which leaves an empty body.
    if (total < 2 || literal[0] != '(' || literal[total - 1] != ')')
        return 0;

    // The enclosing pair is dropped, inner pairs kept, unpaired ones dropped.
    const char* body = literal + 1;
    size_t n = total - 2;
    std::vector<bool> paired = PairedParentheses(body, n);
    int count = 0;
    // One byte of out is held back for the NUL; longer text is cut.
    for (size_t i = 0; i < n && count < len - 1; ++i) {
        char c = body[i];
        // Only unescaped parentheses reach this test, since the escape branch consumes its own.
        // "(a(b)c))" has the body "a(b)c)" and gives "a(b)c".
        if (c == '(' || c == ')') {
            if (!paired[i])
                continue;
        } else if (c == '\\' && i + 1 < n) {
            c = body[++i];
            switch (c) {
            case 'n':
                c = '\n';
                break;
            case 'r':
                c = '\r';
                break;
            case 't':
                c = '\t';
                break;
            case 'b':
                c = '\b';
                break;
            case 'f':
                c = '\f';
                break;
            // A CR LF pair counts as one line end, so both bytes are skipped.
            case '\r':
                if (i + 1 < n && body[i + 1] == '\n')
                    ++i;
                continue;  // a line continued
            case '\n':
                continue;
            default:
                // Up to three octal digits: "\101" runs 1, 8, 65 and gives 'A'; "\777" is 511,
                // masked to 255. Any other escaped character, such as a parenthesis or backslash,
                // stands for itself.
                if (IsOctal(c)) {
                    int v = c - '0';
                    for (int k = 0; k < 2 && i + 1 < n && IsOctal(body[i + 1]); ++k)
                        v = v * 8 + (body[++i] - '0');
                    c = static_cast<char>(v & 0xFF);
                }
                break;
            }
        } else if (c == '\\') {
            continue;  // a backslash before the closing parenthesis
        }
        out[count++] = c;
    }
    out[count] = 0;
    return count;
}

int ExtractFullPathFromString(const char* value, char* out, int len)
{
    if (!out || len <= 0)
        return kPathStyleNone;
    out[0] = 0;
    if (!value)
        return kPathStyleNone;
    bool nul = false;
    // The decoder's count includes NULs while strlen stops at the first: "(/a\000b)" gives 4
    // against 2, so the path is refused.
    if (value[0] == '(') {
        // An escaped NUL would silently cut the path.
        nul = ExtractStringFromPostscriptLiteral(value, out, len) != static_cast<int>(strlen(out));
    } else {
        size_t n = strnlen(value, static_cast<size_t>(len - 1));
        memcpy(out, value, n);
        out[n] = 0;
    }
    int code = GetFullPathPltfCode(out);
    bool control = nul;
    // The unsigned cast keeps bytes from 0x80 up, as in UTF-8 names, from looking negative and
    // counting as control characters.
    for (const char* p = out; *p; ++p)
        control = control || static_cast<unsigned char>(*p) < 0x20;
    if (control || (code != kPathStyleClassic && code != kPathStyleWindows && code != kPathStylePosix)) {
        out[0] = 0;
        return kPathStyleNone;
    }
    return code;
}
