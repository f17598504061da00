#include "platform/quick/Incubation.h"

#include <QtQml/QQmlEngine>

namespace vorlex {

bool Incubation::inBackground() const
{
    return m_engine && m_engine->incubationController();
}

} // namespace vorlex
