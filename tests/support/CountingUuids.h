#pragma once

#include "foundation/UuidSource.h"

#include <QtCore/QUuid>

namespace vorlex::test {

// Hands out 00000000-0000-4000-8000-000000000001, …02 and so on while it lives, so stored
// files come out the same on every run.
class CountingUuids {
public:
    CountingUuids()
    {
        UuidSource::setGenerator([this] {
            return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(++m_next, 12, 10, QLatin1Char('0')));
        });
    }
    ~CountingUuids() { UuidSource::setGenerator({}); }
    CountingUuids(const CountingUuids&) = delete;
    CountingUuids& operator=(const CountingUuids&) = delete;

    static QUuid number(int n)
    {
        return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
    }

private:
    int m_next = 0;
};

} // namespace vorlex::test
