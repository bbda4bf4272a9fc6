/*
 * Gives each UI test a clean start and undoes it afterwards. SetUp makes the folder and opens the
 * resource file whose number Localized depends on; the helpers then build files, file
 * specifications and queued answers below that folder. A derived fixture has to call this SetUp
 * before its own work and this TearDown after it.
 */
#pragma once
// A temporary folder, the plug-in's string resources as the current texts,
// and the scripted alerts and file dialogs emptied before and after.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/UFileSpec.h"
#include "foundation/ULocalizable.h"
#include "platform/os/Alerts.h"
#include "platform/os/Files.h"
#include "platform/os/NavServices.h"
#include "platform/os/Resources.h"

class UiFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array.
        char tmpl[] = "/tmp/ui-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // Links in the path are resolved here, so that it compares equal to paths the code under
        // test reports in resolved form.
        fRoot = std::filesystem::canonical(tmpl).string();
        fRes = OpenResFile(CX_RESOURCE_FILE);
        ASSERT_GT(fRes, 0);
        ULocalizable::SResourceFileID = fRes;
        ClearAlertAnswers();
        ClearShownAlerts();
        ClearNavAnswers();
        ClearAskedNavDialogs();
    }
    void TearDown() override
    {
        EXPECT_EQ(LiveNavObjects(), 0);
        ClearNavAnswers();
        ClearAskedNavDialogs();
        ClearAlertAnswers();
        ClearShownAlerts();
        // The number is reset before the file closes, so no lookup goes to a closed file.
        ULocalizable::SResourceFileID = -1;
        CloseResFile(fRes);
        std::filesystem::remove_all(fRoot);
    }

    std::string Path(const std::string& rel) const { return rel.empty() ? fRoot : fRoot + "/" + rel; }
    std::string File(const std::string& rel, const std::string& content = "x") const
    {
        std::filesystem::create_directories(std::filesystem::path(Path(rel)).parent_path());
        // The temporary stream closes at the end of this statement, so the content is written
        // before the path is returned.
        std::ofstream(Path(rel), std::ios::binary) << content;
        return Path(rel);
    }
    std::string Dir(const std::string& rel) const
    {
        std::filesystem::create_directories(Path(rel));
        return Path(rel);
    }
    // ASSERT needs a function returning void, and a failure leaves only this helper; the calling
    // test runs on.
    static void SetFinderType(const std::string& path, OSType type, OSType creator)
    {
        FSRef ref{};
        ASSERT_EQ(FileRefMakeFromPosixPath(path.c_str(), &ref), noErr);
        ASSERT_EQ(FileRefSetFinderInfo(ref, type, creator), noErr);
    }
    static UFileSpec Spec(const std::string& path)
    {
        UFileSpec s;
        EXPECT_EQ(s.SetFullPath(path.c_str()), 0) << path;
        return s;
    }
    static std::string PathOf(const UFileSpec& s)
    {
        std::string p;
        s.GetFullPath(p, 2);
        return p;
    }
    // What the user does in the next file dialog.
    static NavAnswer Answer(int32_t action, const std::string& path, const std::string& name = "")
    {
        NavAnswer a;
        a.action = action;
        a.posixPath = path;
        a.saveName = name;
        return a;
    }
    static std::string Localized(int16_t id)
    {
        // A text without a buffer becomes an empty string, since std::string cannot be built from
        // null.
        UStringLocalized s(20000, id);
        return s.GetBuffer() ? s.GetBuffer() : "";
    }

    std::string fRoot;
    ResFileRefNum fRes = -1;
};
