#pragma once
// The two exception classes. Every throw site builds an IMG_Exception with a
// negative code; catch sites never read it.

#include <exception>

class CMyException : public std::exception {
public:
    explicit CMyException(long code) : fCode(code) {}
    CMyException(const CMyException&) = default;
    CMyException& operator=(const CMyException&) = default;
    ~CMyException() override = default;

    long GetCode() const { return fCode; }

private:
    long fCode;
};

class IMG_Exception : public CMyException {
public:
    IMG_Exception(long code, bool reportable = true, short extra = 0)
        : CMyException(code), fReportable(reportable), fExtra(extra)
    {
    }
    IMG_Exception(const IMG_Exception&) = default;
    IMG_Exception& operator=(const IMG_Exception&) = default;
    ~IMG_Exception() override = default;

    bool IsReportable() const { return fReportable; }
    short GetExtra() const { return fExtra; }

private:
    bool fReportable;
    short fExtra;
};

// Codes carried by the exceptions.
enum : long {
    kErrWrongParameter = -1,
    kErrNoMemory = -2,
    kErrCannotOpen = -4,
    kErrWriteFailed = -7,
    kErrNoFile = -8,
    kErrBadFormat = -11,
    kErrStopped = -25,
    kErrOutOfRange = -27,
};
