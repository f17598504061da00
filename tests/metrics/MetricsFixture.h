#pragma once

#include "metrics/Metrics.h"
#include "foundation/AppSettings.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QtCore/QFile>

#include <memory>

namespace vorlex::test {

// A manual clock, a settings file of the test's own with the registered defaults, and a
// Metrics over them made when the test asks.
class MetricsTest : public testing::Test {
protected:
    MetricsTest() : settings(TemporaryHome::path() + QStringLiteral("/.config/Vorlex/settings.json")), app(settings) {}

    Metrics& make()
    {
        metrics = std::make_unique<Metrics>(settings);
        return *metrics;
    }

    static QString logText()
    {
        flushLog();
        QFile file(Paths::logFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static QString metricsFile() { return Paths::dataDir() + QStringLiteral("/metrics.json"); }

    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QString text(const JSONValue& packet, std::string_view key)
    {
        const JSONValue* value = packet.member(key);
        return value ? value->toQString() : QString();
    }

    // Declared first: every Metrics reads the clock from its construction on.
    ManualClock clock{QDateTime(QDate(2026, 3, 10), QTime(9, 15), Qt::LocalTime)};
    SettingsStore settings;
    AppSettings app;
    std::unique_ptr<Metrics> metrics;
};

} // namespace vorlex::test
