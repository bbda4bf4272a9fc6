#pragma once
// The names of the saved preference sets found in the preferences folder.

#include "prefs/CV_DialogDataController.h"
#include "prefs/CorvenPrefsData.h"

class CorvenPrefFileListElement {
public:
    CorvenPrefFileListElement();
    ~CorvenPrefFileListElement();
    CorvenPrefFileListElement(const CorvenPrefFileListElement&) = delete;
    CorvenPrefFileListElement& operator=(const CorvenPrefFileListElement&) = delete;

    static int SNumber;  // elements alive

    char name[260];
    CorvenPrefFileListElement* next;
};

class CorvenPrefFileList {
public:
    CorvenPrefFileList();
    ~CorvenPrefFileList();
    CorvenPrefFileList(const CorvenPrefFileList&) = delete;
    CorvenPrefFileList& operator=(const CorvenPrefFileList&) = delete;

    // Null when no set was found; otherwise an empty head, then the names.
    CorvenPrefFileListElement* head;
};

// Folder-walk callback: appends the name of every file of type 'CVXP' and
// creator 'RED3' to the CorvenPrefFileList; always 0 (go on).
int CorvenPrefFileFilterFunction(char* path, void* list);

// Lists the preference sets of the folder at `posixFolder` into `list`:
// the files of the folder itself, the ones the send action can read by name.
int CorvenListPrefFiles(const char* posixFolder, CorvenPrefFileList& list);
