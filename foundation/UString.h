#pragma once
// An owned, growable, NUL-terminated byte buffer in the system's 8-bit encoding.
// A string without a buffer and an empty string with a buffer are different
// states: they compare unequal, a copy from the first leaves the target alone,
// and their stream forms differ.

#include <cstdint>
#include <string>

class UStream;

class UString {
public:
    UString();
    // A zero-filled buffer of n bytes (none when n is 0).
    explicit UString(unsigned long n);
    UString(const char* text);
    UString(const UString& other);
    explicit UString(const std::string& text);
    explicit UString(const std::string* text);
    ~UString();

    // Growth: nothing when the capacity is already at least n, else exactly n.
    // Alloc drops the text and zero-fills; Realloc keeps the bytes. An
    // allocation failure throws std::bad_alloc and leaves the string as it was.
    void Alloc(unsigned long n);
    void Realloc(unsigned long n);

    char* GetBuffer() { return fText; }
    const char* GetBuffer() const { return fText; }
    operator const char*() const { return fText; }
    unsigned long GetCapacity() const { return fCapacity; }
    // The text's length, never more than capacity - 1.
    unsigned long GetStrlen() const;

    // Copies min(max, length) bytes and a NUL, so buf holds max + 1 bytes.
    // Null, with nothing written, when there is no buffer.
    char* GetCString(char* buf, int max) const;
    // A length byte n = min(max - 1, length), then n bytes. Null, with nothing
    // written, when there is no buffer.
    unsigned char* GetPString(unsigned char* buf, unsigned char max) const;

    // Byte i, or one shared byte for every position outside the buffer.
    char& operator[](int i);

    UString& SetCString(const char* text);
    UString& SetPString(const unsigned char* p);
    UString& operator=(const char* text);
    // A source without a buffer leaves this string unchanged.
    UString& operator=(const UString& other);
    char* Truncate(int n);

    // Each grows the buffer, when needed, to exactly text length + current
    // length + 2. A null text, or a source without a buffer, is ignored.
    UString& Append(const char* text);
    UString& Append(const UString& other);
    UString& Append(const int32_t& value);
    UString& Append(double value, const char* format);

    bool operator==(const UString& other) const;
    bool operator!=(const UString& other) const;
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const;
    bool operator<(const UString& other) const;
    bool operator>(const UString& other) const;
    bool operator<(const char* text) const;
    bool operator>(const char* text) const;
    // 0 when both are null, 1 when one is, else the case-insensitive order.
    int Stricmp(const char* text) const;

    // Replaces what follows the last '.' with ext (with or without its dot);
    // a null ext removes the extension.
    void ChangeExtension(const char* ext);

    // Packs up to four bytes from the high byte down, '?' filling the rest;
    // a null text gives '????'.
    static uint32_t FourCharsToUnsignedLong(const char* text);

    // Stream form: a 32-bit N (0 without a buffer) and N bytes, the text and
    // its NUL. Returns 0, or -1 when the stream throws.
    int ReadWrite(UStream* s);

protected:
    unsigned long LengthOf(const char* text) const;
    void AppendBytes(const char* bytes, unsigned long length);
    void Assign(const char* bytes, unsigned long length);

    char* fText;
    unsigned long fCapacity;
};
