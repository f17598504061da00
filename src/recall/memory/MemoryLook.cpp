#include "recall/memory/MemoryLook.h"

namespace vorlex {

QColor MemoryLook::buttonText(bool destructive)
{
    return destructive ? QColor::fromRgbF(1.0f, 0.42f, 0.38f) : white(0.9);
}

} // namespace vorlex
