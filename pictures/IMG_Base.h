#pragma once
// An image of the imaging layer, with the picture header it answers.

#include "pictures/IMG_Header.h"
#include "platform/imaging/Imaging.h"
