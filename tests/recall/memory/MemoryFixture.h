#pragma once

// What the memory tests share: a private data folder per test with the memory switched on and a
// year's retention, a manual clock, entries written into memory.json before the store loads it,
// and the log as written.

#include "foundation/AtomicFile.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "foundation/UuidSource.h"
#include "recall/memory/MemoryStore.h"
#include "support/ManualClock.h"
#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <memory>

namespace vorlex::test {

class MemoryTest : public testing::Test {
protected:
    void SetUp() override
    {
        SettingsStore& settings = SettingsStore::shared();
        settings.set(QStringLiteral("memoryEnabled"), JSONValue(true));
        settings.set(QStringLiteral("memoryRetentionDays"), JSONValue(365));
        settings.set(QStringLiteral("analyticsEnabled"), JSONValue(false));
        QDir().mkpath(Paths::dataDir());
    }

    static QString path() { return Paths::dataDir() + QStringLiteral("/memory.json"); }

    QDateTime daysAgo(double days) const { return m_clock.now().addMSecs(qint64(-days * 86400 * 1000)); }

    MemoryItem item(const QString& text, MemorySource source = MemorySource::assistant, double ageDays = 0,
        int64_t count = 1) const
    {
        const QDateTime when = daysAgo(ageDays);
        return MemoryItem { UuidSource::next(), text, when, when, source, count };
    }

    // A store that loaded these entries from its file.
    MemoryStore& storeWith(const std::vector<MemoryItem>& items, const QStringList& turns = {})
    {
        // Writes the last store still queued would land on the new file.
        if (m_store)
            m_store->flush();
        AtomicFile::write(path(), encodeMemory(items, std::nullopt, turns));
        m_store = std::make_unique<MemoryStore>(path());
        return *m_store;
    }

    static QByteArray fileBytes()
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QString logText()
    {
        flushLog();
        QFile file(Paths::logFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static QStringList texts(const std::vector<MemoryItem>& items)
    {
        QStringList list;
        for (const MemoryItem& item : items)
            list.append(item.text);
        return list;
    }

    ManualClock m_clock;
    std::unique_ptr<MemoryStore> m_store;
};

} // namespace vorlex::test
