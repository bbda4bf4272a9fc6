#pragma once
// Runs a test under a numeric locale with a decimal comma, put back at the
// end of the scope. Tests skip when the machine has no such locale.

#include <clocale>
#include <string>

class CommaLocale {
public:
    CommaLocale()
    {
        const char* old = std::setlocale(LC_NUMERIC, nullptr);
        fOld = old ? old : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "nl_NL.UTF-8"})
            if (std::setlocale(LC_NUMERIC, name) && *std::localeconv()->decimal_point == ',') {
                fActive = true;
                return;
            }
        std::setlocale(LC_NUMERIC, fOld.c_str());
    }
    ~CommaLocale() { std::setlocale(LC_NUMERIC, fOld.c_str()); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // False when no locale with a decimal comma is installed.
    bool Active() const { return fActive; }

private:
    std::string fOld;
    bool fActive = false;
};

#define SKIP_WITHOUT_COMMA_LOCALE(l)                                                                                   \
    if (!(l).Active())                                                                                                 \
    GTEST_SKIP() << "no locale with a decimal comma here (scripts/setup.sh generates de_DE.UTF-8)"
