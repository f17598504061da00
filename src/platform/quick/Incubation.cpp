#include "platform/quick/Incubation.h"

#include "platform/quick/FrameIncubation.h"

#include <QtQml/QQmlEngine>

namespace vorlex {

bool Incubation::inBackground() const
{
    return m_engine && m_engine->incubationController();
}

void Incubation::spareNextFrame() const
{
    if (auto* frames = m_engine ? dynamic_cast<FrameIncubation*>(m_engine->incubationController()) : nullptr)
        frames->spareNextFrame();
}

} // namespace vorlex
