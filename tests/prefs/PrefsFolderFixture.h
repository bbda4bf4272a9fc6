/*
 * Gives each test a home root of its own under /tmp and, unless a subclass says otherwise, a
 * Preferences folder found through it. SetUp switches the home root before it looks the folder up,
 * and TearDown switches it back before the tree is deleted. The static helpers let a test check
 * what ended up on disk.
 */
#pragma once
// A home root of its own with a Preferences folder, located afresh by the
// next preferences record.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

#include "platform/os/Files.h"
#include "prefs/CorvenPrefsData.h"

class PrefsFolderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/prefs-home-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        fHome = tmpl;
        SetUserHomeRoot(fHome.c_str());
        if (WithPreferencesFolder()) {
            FSRef folder{};
            ASSERT_EQ(FindUserFolder(kPreferencesFolderType, true, &folder), noErr);
            char path[1024];
            ASSERT_EQ(FileRefGetPosixPath(folder, path, sizeof path), noErr);
            fPrefsFolder = path;
        }
        CorvenPrefsData::ForgetPrefsFolder();
    }
    void TearDown() override
    {
        CorvenPrefsData::ForgetPrefsFolder();
        SetUserHomeRoot(nullptr);
        std::filesystem::remove_all(fHome);
    }
    // SetUp calls this, so an override takes effect before the test body runs; with false,
    // fPrefsFolder stays empty.
    virtual bool WithPreferencesFolder() const { return true; }

    static void FinderInfo(const std::string& path, OSType& type, OSType& creator)
    {
        FSRef ref{};
        CatalogInfo info{};
        // Zeroed first, so a path that cannot be resolved gives 0 for both.
        type = creator = 0;
        if (FileRefMakeFromPosixPath(path.c_str(), &ref) == noErr && FileRefGetCatalogInfo(ref, &info) == noErr) {
            type = info.fileType;
            creator = info.fileCreator;
        }
    }

    // The names in a folder, hidden ones included.
    static std::vector<std::string> Entries(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        return names;
    }

    std::string fHome;
    std::string fPrefsFolder;
};
