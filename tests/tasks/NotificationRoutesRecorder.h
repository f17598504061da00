#pragma once

#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/UuidSource.h"
#include "tasks/TaskNotifications.h"

#include <QtCore/QFile>

#include <vector>

namespace vorlex::test {

// Routes that write down each answer they get: "tap", "task <id>", "reminder <id> <action>".
struct NotificationRoutesRecorder {
    std::vector<QString> answers;

    TaskNotifications::Routes routes()
    {
        return {[this] { answers.push_back(QStringLiteral("tap")); },
                [this](const QUuid& task) { answers.push_back(QStringLiteral("task ") + UuidSource::text(task)); },
                [this](const QUuid& reminder, const QString& action) {
                    answers.push_back(QStringLiteral("reminder ") + UuidSource::text(reminder) + QLatin1Char(' ') + action);
                }};
    }
};

// The log file's lines written since the last call, each as "INFO <text>" or "HATA <text>".
class LogLines {
public:
    QStringList take()
    {
        flushLog();
        QFile file(Paths::logFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QStringList all = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList lines;
        for (qsizetype i = m_taken; i < all.size(); ++i)
            // "HH:mm:ss.SSS [INFO] text", "HH:mm:ss.SSS [HATA ] text"
            if (const qsizetype open = all[i].indexOf(QLatin1Char('[')), close = all[i].indexOf(QLatin1Char(']'));
                open > 0 && close > open)
                lines.append(all[i].mid(open + 1, close - open - 1).trimmed() + QLatin1Char(' ') + all[i].mid(close + 2));
        m_taken = all.size();
        return lines;
    }

private:
    qsizetype m_taken = 0;
};

} // namespace vorlex::test
