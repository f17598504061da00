#pragma once

// What the panel and the alarm card tests share: a manual clock at a local time, the state, a
// store in the test's own home, and NotchActions that record every call.

#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "reminders/ReminderStore.h"
#include "state/AppState.h"
#include "support/ManualClock.h"
#include "support/TestEnvironment.h"
#include "support/ViewHarness.h"

#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickItem>

#include <gtest/gtest.h>

namespace vorlex::test {

// Every reminder callback of the island, one line a call: "name", the reminder's id or title.
struct ReminderCalls {
    QStringList calls;
    struct Created {
        QString title;
        QDateTime fireDate;
        ReminderRepeat repeatRule;
        std::optional<QString> taskPrompt;
        QString draftWhenCreated;
    };
    std::vector<Created> created;

    NotchActions actions(AppState& state)
    {
        NotchActions a;
        a.createReminder = [this, &state](const QString& title, const QDateTime& date, const ReminderRepeat& rule,
                                          const std::optional<QString>& task) {
            created.push_back({title, date, rule, task, state.reminderDraft()});
        };
        const auto record = [this](const char* name) {
            return [this, name](const QUuid& id) { calls << QString::fromLatin1(name) + QLatin1Char(' ') + id.toString(QUuid::WithoutBraces); };
        };
        a.completeReminder = record("completeReminder");
        a.snoozeReminder = record("snoozeReminder");
        a.deleteReminder = record("deleteReminder");
        a.dismissReminderAlarm = record("dismissReminderAlarm");
        a.closeReminderAlarm = record("closeReminderAlarm");
        a.openReminderResult = record("openReminderResult");
        return a;
    }
};

class RemindersTest : public testing::Test {
protected:
    void SetUp() override { Localization::shared().setLanguage(AppLanguage::english); }
    void TearDown() override { Localization::shared().setLanguage(AppLanguage::english); }

    static QString png(const QString& name)
    {
        return qGuiApp->devicePixelRatio() > 1 ? name + QStringLiteral("@2x") : name;
    }

    bool shows(const QString& name) const
    {
        QQuickItem* item = views.find(name);
        return item && item->isVisible() && item->opacity() > 0;
    }

    QList<QQuickItem*> shown(const QString& name) const
    {
        QList<QQuickItem*> items = views.findAll(name);
        items.removeIf([](QQuickItem* item) { return !item->isVisible() || item->opacity() == 0; });
        return items;
    }

    static QString call(const char* name, const QUuid& id)
    {
        return QString::fromLatin1(name) + QLatin1Char(' ') + id.toString(QUuid::WithoutBraces);
    }

    // Tooltips wait on wall time: held back, so that pictures do not depend on the machine.
    void holdToolTips()
    {
        for (QObject* tip : views.root()->findChildren<QObject*>(QStringLiteral("toolTip")))
            tip->setProperty("delay", 1'000'000);
    }

    // A Tuesday afternoon in local time.
    ManualClock clock{QDateTime(QDate(2026, 3, 10), QTime(14, 5, 42), Qt::LocalTime)};
    SettingsStore settings{TemporaryHome::path() + QStringLiteral("/settings.json")};
    AppState state{settings};
    ReminderCalls calls;
    ViewHarness views{&clock};
};

} // namespace vorlex::test
