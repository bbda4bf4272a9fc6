#pragma once
// The set-up shared by the tests that load the plug-in: a user home under /tmp
// with its Preferences folder, the stand-in host reset and handed over, the
// scripted alerts, file dialogs and tick counter cleared.

#include "jobs/XTHost.h"
#include "platform/host/StandInHost.h"
#include "platform/os/Alerts.h"
#include "platform/os/Events.h"
#include "platform/os/Files.h"
#include "platform/os/NavServices.h"
#include "platform/os/QuickDraw.h"
#include "prefs/CorvenPrefsData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <stdlib.h>

inline void ClearScriptedAnswers()
{
    ClearShownAlerts();
    ClearAlertAnswers();
    ClearNavAnswers();
    ClearAskedNavDialogs();
    ReleaseTickCount();
}

// tmpl is a mkdtemp pattern; home and prefsFolder receive the folders made.
inline void BeginPluginHost(const char* tmpl, std::string& home, std::string& prefsFolder)
{
    std::vector<char> name(tmpl, tmpl + std::char_traits<char>::length(tmpl) + 1);
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    home = name.data();
    SetUserHomeRoot(home.c_str());
    FSRef folder{};
    ASSERT_EQ(FindUserFolder(kPreferencesFolderType, true, &folder), noErr);
    char path[1024];
    ASSERT_EQ(FileRefGetPosixPath(folder, path, sizeof path), noErr);
    prefsFolder = path;
    CorvenPrefsData::ForgetPrefsFolder();
    cxhost::StandInHost& host = cxhost::StandInHost::Get();
    host.Reset();
    host.SetHostVersion(0x06000000);
    host.SetRefuseRegistration(false);
    host.SetAppStateFlag(false);
    XTSetHostServices(host.Services());
    SetScreens({Rect{0, 0, 768, 1024}});
    ClearScriptedAnswers();
}

// Undoes BeginPluginHost once the plug-in is unloaded; the caller removes the home.
inline void EndPluginHost()
{
    XTSetHostServices(nullptr);
    ClearScriptedAnswers();
    CorvenPrefsData::ForgetPrefsFolder();
    SetUserHomeRoot(nullptr);
    VolumeResetTable();
}
