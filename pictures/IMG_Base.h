#pragma once
// An image of the imaging layer, as far as the image processes use it: its
// size and its header. The layer's pixel access comes with the full modes.

#include <cstdint>

#include "pictures/IMG_Header.h"

class IMG_Base {
public:
    IMG_Base() = default;
    IMG_Base(const IMG_Base&) = delete;
    IMG_Base& operator=(const IMG_Base&) = delete;
    virtual ~IMG_Base() = default;

    virtual IMG_Header* GetHeader() = 0;

    int32_t width = 0;
    int32_t height = 0;
};
