/*
 * Gives tests a clean host and a way to spell out stored bytes. HostTest resets the one shared
 * host before a test; afterwards it checks that files, strings and box copies were given back,
 * then withdraws the services. Bytes appends values and returns itself, so a record reads as one
 * chain of calls.
 */
#pragma once
// A fresh stand-in host handed to the XTension for every test, and a small
// builder for expected record bytes.

#include "jobs/XTHost.h"
#include "platform/host/StandInHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cxhost::StandInHost::Get().Reset();
        XTSetHostServices(cxhost::StandInHost::Get().Services());
    }
    // A derived fixture that overrides this must call it, or the leak checks are skipped.
    void TearDown() override
    {
        EXPECT_EQ(host().LiveFiles(), 0);
        EXPECT_EQ(host().LiveStrings(), 0);
        EXPECT_EQ(host().LiveBoxCopies(), 0);
        XTSetHostServices(nullptr);
    }
    static cxhost::StandInHost& host() { return cxhost::StandInHost::Get(); }
};

// Little-endian record bytes.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    // Lowest byte first on whatever machine: le(263, 2) appends 07 01.
    Bytes& le(uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            u8(uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes& s16(int16_t v) { return le(uint16_t(v), 2); }
    Bytes& s32(int32_t v) { return le(uint32_t(v), 4); }
    Bytes& f64(double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        return le(bits, 8);
    }
    Bytes& none() { return s32(0); }
    // The length counts the closing NUL: "P" gives 02 00 00 00 50 00, while none() is a bare zero
    // length.
    Bytes& str(const std::string& t)
    {
        s32(int32_t(t.size() + 1));
        raw(t.data(), t.size());
        return u8(0);
    }
    Bytes& raw(const void* p, size_t n)
    {
        auto* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
        return *this;
    }
};
