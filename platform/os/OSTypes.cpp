#include "platform/os/OSTypes.h"
