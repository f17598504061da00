#include "recall/memory/MemoryLook.h"
