#pragma once
// Catalog numbers of the classic file system: a volume reference number for
// each mounted volume and a folder id for each folder, kept in process-wide
// tables so that an item found by path can be found again by (volume,
// parent folder id, name). A volume's root folder has id 2.

#include "platform/os/Files.h"

#include <cstdint>
#include <string>

constexpr int32_t kRootFolderID = 2;

// The volume and the id of the folder that holds the item.
OSErr FileRefGetVolumeAndParent(const FSRef& ref, int16_t* vRefNum, int32_t* parentDirID);
// The POSIX path of a folder given by volume and folder id; nsvErr for an
// unknown volume, dirNFErr for an unknown folder.
OSErr FolderIDGetPosixPath(int16_t vRefNum, int32_t dirID, std::string& posixFolder);
