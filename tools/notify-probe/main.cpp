// notify-probe: shows a notification the way the program does, on the desktop's notification
// service, and prints the answer that comes back through the routes, for a check by hand.
//   notify-probe [--wait 180]          a reminder with its buttons, due at the start of the next minute
//   notify-probe --task [--wait 180]   a task's notification, shown at once
#include "foundation/Clock.h"
#include "foundation/Job.h"
#include "foundation/UuidSource.h"
#include "tasks/TaskNotifications.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QTimeZone>

#include <cstdio>

using namespace vorlex;

namespace {

void say(const QString& text)
{
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("task"), QStringLiteral("A task's notification, shown at once.")});
    parser.addOption({QStringLiteral("wait"), QStringLiteral("Seconds to wait for an answer."), QStringLiteral("seconds"),
                      QStringLiteral("180")});
    parser.process(app);

    TaskNotifications notifications;
    int status = 1;
    notifications.configure({[&] { say(QStringLiteral("answer: plain tap")); status = 0; app.quit(); },
                             [&](const QUuid& task) { say(QStringLiteral("answer: task ") + UuidSource::text(task)); status = 0; app.quit(); },
                             [&](const QUuid& reminder, const QString& action) {
                                 say(QStringLiteral("answer: reminder ") + UuidSource::text(reminder) + QLatin1Char(' ') + action);
                                 status = 0;
                                 app.quit();
                             }});
    const QString id = UuidSource::text(UuidSource::next());
    Job::start([&](CancelToken) -> QCoro::Task<void> {
        if (!co_await notifications.serviceAvailable()) {
            say(QStringLiteral("no notification service on the session bus"));
            app.quit();
            co_return;
        }
        if (const auto server = co_await notifications.desktop().serverInformation())
            say(QStringLiteral("service: %1 %2 (%3)").arg(server->name, server->version, server->vendor));
        if (parser.isSet(QStringLiteral("task"))) {
            // GCC 12 rejects a braced list built inside a co_await's arguments.
            const TaskNotifications::UserInfo info{{TaskNotifications::taskIDKey, id}};
            co_await notifications.postNotification(QStringLiteral("Task finished"), QStringLiteral("notify-probe"), info,
                                                    true);
            say(QStringLiteral("shown; click it"));
            co_return;
        }
        const QDateTime due = Clock::shared().now().toTimeZone(QTimeZone::systemTimeZone()).addSecs(60);
        const TaskNotifications::UserInfo info{{TaskNotifications::reminderIDKey, id}};
        const TaskNotifications::DateComponents when{due.date().year(), due.date().month(),  due.date().day(),
                                                     due.time().hour(),  due.time().minute(), std::nullopt,
                                                     std::nullopt};
        co_await notifications.scheduleReminderNotification(
            QStringLiteral("notify-probe reminder"), QStringLiteral("Due at ") + due.toString(QStringLiteral("HH:mm")), info,
            when, false, QStringLiteral("reminder-") + id);
        say(QStringLiteral("reminder %1 due at %2; press its buttons when it shows").arg(id, due.toString(QStringLiteral("HH:mm"))));
    });
    auto timeout = Clock::shared().schedule(std::chrono::seconds(parser.value(QStringLiteral("wait")).toInt()), [&] {
        say(QStringLiteral("no answer"));
        app.quit();
    });
    app.exec();
    return status;
}
