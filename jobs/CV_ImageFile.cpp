/*
 * Finds the file behind a box's picture by asking the host for the picture, then its file
 * reference, then either the path or whether the file exists. The class methods build on that one
 * lookup and treat a failure at any step as having no file.
 */
#include "jobs/CV_ImageItem.h"
#include "jobs/XTHost.h"

#include <algorithm>
#include <cstring>

bool GetPictureFullpath(long id, char* buffer, int size)
{
    const XTHostServices& h = XTHost();
    XTPicture pict = nullptr;
    if (h.pictures->pictureOfBox(int32_t(id), &pict) != 0)
        return false;
    XTFileRef file = nullptr;
    if (h.pictures->pictureFile(pict, &file) != 0)
        return false;
    bool result = false;
    if (buffer && size != 0) {
        // A negative size holds no path: no fit.
        XTString path = nullptr;
        if (size > 0 && h.files->filePath(file, &path) == 0) {
            result = h.strings->toSystem(path, buffer, size) == 0;
            h.strings->dispose(path);
        }
    } else {
        uint8_t exists = 0;
        result = h.files->fileExists(file, &exists) == 0 && exists != 0;
    }
    // Both branches come through here, so the file reference is released whether or not the path
    // was obtained.
    h.files->disposeFile(file);
    return result;
}

bool CV_ImageItem::IsValidImage()
{
    return GetPictureFullpath(fRef.GetNativeID(), nullptr, 0);
}

void CV_ImageItem::GetFileName(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    buffer[0] = 0;
    char path[kPicturePathBuffer] = {};
    if (!GetPictureFullpath(fRef.GetNativeID(), path, sizeof path))
        return;
    // The path is in classic form, with colons between its parts: "Disk:Art:a.tif" gives "a.tif".
    const char* colon = std::strrchr(path, ':');
    if (!colon)
        return;
    // A name that is too long is cut to leave room for the zero: a size of 5 turns "photo.tif"
    // into "phot".
    size_t n = std::min(std::strlen(colon + 1), size_t(size - 1));
    std::memcpy(buffer, colon + 1, n);
    buffer[n] = 0;
}

int CV_ImageItem::GetImageHeader(IMG_Header*, bool&)
{
    return -1;
}
