#include "foundation/UException.h"
