#pragma once

#include "platform/notifications/DesktopNotifications.h"
#include "support/DesktopHarness.h"
#include "support/RunTask.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>

#include <gtest/gtest.h>

namespace vorlex::test {

// dunst as the desktop runs it, with two scripts of the test's: every notification it gets
// is written down with the fields it read, and its context menu ("dmenu") picks the first
// line that matches the pattern the test put in "pick".
class Dunst {
public:
    Dunst()
    {
        write(QStringLiteral("record.sh"),
              "#!/bin/sh\nprintf '%s|%s|%s|%s\\n' \"$DUNST_APP_NAME\" \"$DUNST_SUMMARY\" \"$DUNST_BODY\" "
              "\"$DUNST_DESKTOP_ENTRY\" >> \"$(dirname \"$0\")/shown\"\n");
        write(QStringLiteral("dmenu.sh"),
              "#!/bin/sh\nd=\"$(dirname \"$0\")\"\ncat > \"$d/menu\"\ngrep -m1 -E -e \"$(cat \"$d/pick\")\" \"$d/menu\"\n");
        // No expiry: a notification stays until the test has answered it.
        write(QStringLiteral("dunstrc"), QStringLiteral("[global]\n    dmenu = %1/dmenu.sh\n"
                                                        "[urgency_normal]\n    timeout = 0\n"
                                                        "[urgency_low]\n    timeout = 0\n"
                                                        "[record]\n    summary = \"*\"\n    script = %1/record.sh\n")
                                             .arg(m_dir.path())
                                             .toUtf8());
        endWithParent(m_process);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("dunst"), {QStringLiteral("-config"), m_dir.filePath(QStringLiteral("dunstrc"))});
    }
    ~Dunst()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }

    // dunst has taken the service's name.
    bool started()
    {
        return processEventsUntil([&] {
            return m_process.state() == QProcess::Running &&
                QDBusConnection::sessionBus().interface()->isServiceRegistered(DesktopNotifications::service).value();
        });
    }
    void pick(const QString& pattern) { write(QStringLiteral("pick"), pattern.toUtf8()); }
    // What dunst's script wrote down, once it has written count lines.
    QStringList shown(int count) const
    {
        processEventsUntil([&] { return read(QStringLiteral("shown")).size() >= count; });
        return read(QStringLiteral("shown"));
    }
    QStringList menu() const { return read(QStringLiteral("menu")); }

    // Runs dunstctl and gives its output, without holding up the main loop.
    static QString control(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral("dunstctl"), arguments);
        processEventsUntil([&] { return process.state() == QProcess::NotRunning; });
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    static bool displays(int count)
    {
        return processEventsUntil([&] {
            return control({QStringLiteral("count"), QStringLiteral("displayed")}) == QString::number(count);
        });
    }

private:
    void write(const QString& name, const QByteArray& contents)
    {
        QFile file(m_dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
        file.setPermissions(file.permissions() | QFile::ExeOwner);
    }
    QStringList read(const QString& name) const
    {
        QFile file(m_dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                              : QStringList();
    }

    QTemporaryDir m_dir;
    QProcess m_process;
};

} // namespace vorlex::test
