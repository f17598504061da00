// The application's start-up and shut-down order: the real state, settings, stores, permission
// checks, login item, metrics, checklist and version gate, with stand-ins for the services that
// later subsystems build. Every stand-in call and every log line land in one table, in order.
#include "app/AppDelegate.h"
#include "app/AccessibilityPrompt.h"
#include "app/HotkeyMonitor.h"
#include "app/MainMenu.h"
#include "app/SingleInstance.h"
#include "app/StatusItem.h"
#include "app/Updater.h"
#include "mcp/MCPRegistry.h"
#include "recall/clipboard/ClipboardStore.h"
#include "recall/memory/MemoryStore.h"
#include "reminders/center/ReminderCenter.h"
#include "llm/ClaudeClient.h"
#include "support/ManualClock.h"
#include "support/ProviderTestServer.h"
#include "tasks/TaskCenter.h"
#include "platform/x11/X11Connection.h"
#include "app/portability/StorePauses.h"
#include "app/VersionGate.h"
#include "foundation/AppSettings.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/NetworkMonitor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/Permissions.h"
#include "foundation/SerialQueue.h"
#include "foundation/SettingsStore.h"
#include "foundation/StandInCalls.h"
#include "guides/ChecklistCenter.h"
#include "agent/Agent.h"
#include "meetings/MeetingCenter.h"
#include "platform/windows/WindowList.h"
#include "state/AppState.h"
#include "state/chats/ChatStore.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"
#include "voice/SpeechService.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <future>

using namespace vorlex;
using Rows = std::vector<QString>;

namespace {

// Settings that an earlier test of this process may have left in the shared store.
const QStringList kLaunchKeys = {
    "provider", "activityLogMode", "onboardingCompleted", "onboardingStep", "analyticsEnabled", "launchAtLogin",
    "metricsInstallID", "metricsFirstSeen", "versionHost", "versionGatePolicy", "versionGateFetchedAt",
    "checklistCompleted", "checklistDismissed", "checklistCollapsed", "checklistFeaturesSeen",
    "checklistClipboardSeen", "accessibilityPromptDeclined",
};

class LaunchTest : public testing::Test {
protected:
    LaunchTest()
    {
        SettingsStore& settings = AppSettings::shared().defaults();
        for (const QString& key : kLaunchKeys)
            settings.remove(key);
        // This bus has no accessibility support switched on: a launch after the tour would ask
        // about it, which only the test of that question answers.
        settings.set(QStringLiteral("accessibilityPromptDeclined"), JSONValue(true));
        VersionGate::shared().apply({});
        takeLogLines();
        rows.clear();
        StandInCalls::listener() = [this](const QString& call) {
            takeLogLines();
            rows.push_back(QStringLiteral("call ") + call);
            if (onCall)
                onCall(call);
        };
    }

    ~LaunchTest() override
    {
        StandInCalls::listener() = nullptr;
        // After the tour the launch asks for the permissions in the background.
        if (delegate && delegate->permissionRequests.isValid())
            test::runTask(delegate->permissionRequests.finished());
        QCoreApplication::processEvents();
    }

    void launch()
    {
        delegate = std::make_unique<AppDelegate>();
        test::runTask(delegate->startUp());
        // The dictation service prepares in a job of its own, posted by the launch; the settings
        // line waits for the keyring in another.
        EXPECT_TRUE(test::processEventsUntil([&] { return !delegate->speech->preparing(); }));
        test::runTask(delegate->settingsLine.finished());
    }

    // Takes the settings line out of rows: it waits for the keyring and comes whenever that
    // answers, but always after the permissions' line.
    QString takeSettingsRow(Rows& rows) const
    {
        const auto isSettings = [](const QString& row) { return row.startsWith(QStringLiteral("log Ayarlar — ")); };
        const auto settings = std::find_if(rows.begin(), rows.end(), isSettings);
        if (settings == rows.end())
            return {};
        EXPECT_LT(std::find(rows.begin(), rows.end(), permissionLine()), settings);
        const QString row = *settings;
        rows.erase(settings);
        return row;
    }

    // The preparation's line: this desktop has no speech analyzer for any language.
    static QString prepareLine()
    {
        return QStringLiteral("log Yeni dikte motoru %1 dilini desteklemiyor — klasik motor kullanılacak.")
            .arg(AppSettings::shared().speechLocale());
    }

    Rows takeRows()
    {
        takeLogLines();
        return std::exchange(rows, {});
    }

    QString permissionLine() const
    {
        const PermissionStatus& p = delegate->state->permissions();
        const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
        return QStringLiteral("log İzinler — erişilebilirlik: %1, mikrofon: %2, konuşma: %3, ekran: %4")
            .arg(flag(p.accessibility), flag(p.microphone), flag(p.speech), flag(p.screenRecording));
    }

    static QString settingsLine(const QString& provider, const QString& model)
    {
        return QStringLiteral("log Ayarlar — sağlayıcı: %1, model: %2, dil: %3, anahtar: YOK")
            .arg(provider, model, AppSettings::shared().speechLocale());
    }

    std::unique_ptr<AppDelegate> delegate;
    std::function<void(const QString& call)> onCall;

private:
    // The log file's new lines as rows: "session <title>" for a new header, "log <text>" for an
    // information line and "error <text>" for an error line.
    void takeLogLines()
    {
        flushLog();
        QFile file(Paths::logFile());
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (lines.isEmpty())
            return;
        if (lines.first() != m_header || lines.size() < m_taken) {
            static const QRegularExpression header(QStringLiteral("^===== (.*) — .* =====$"));
            m_header = lines.first();
            m_taken = 1;
            rows.push_back(QStringLiteral("session ") + header.match(m_header).captured(1));
        }
        static const QRegularExpression line(QStringLiteral(R"(^\d\d:\d\d:\d\d\.\d\d\d \[(INFO|HATA )\] (.*)$)"));
        for (qsizetype i = m_taken; i < lines.size(); ++i) {
            const QRegularExpressionMatch match = line.match(lines[i]);
            // The notification permission's answer comes whenever the bus answers, at no fixed row;
            // so does a task's notification (here a log line: the test's bus has no service), and
            // the scroller count of a window, once its areas have settled.
            if (match.captured(2).startsWith(QLatin1String("Bildirim izni: "))
                || match.captured(2).startsWith(QLatin1String("Bildirim (paketsiz mod): "))
                || match.captured(2).startsWith(QStringLiteral("Kaydırma stili uygulandı")))
                continue;
            rows.push_back((match.captured(1) == QLatin1String("INFO") ? QStringLiteral("log ") : QStringLiteral("error "))
                           + match.captured(2));
        }
        m_taken = lines.size();
    }

    Rows rows;
    QString m_header;
    qsizetype m_taken = 0;
};

} // namespace

TEST_F(LaunchTest, FirstLaunchStartsEveryServiceInOrderAndOpensTheTour)
{
    launch();
    Rows expected;
    const Rows startUp = {
        "session Vorlex oturumu",
        permissionLine(),
        // The test program runs from the build tree.
        QStringLiteral("log Girişte başlatma kaydedilmedi: program kurulu değil, bir derleme klasöründen çalışıyor "
                       "(%1).")
            .arg(QCoreApplication::applicationFilePath()),
        "call MeetingCenter.init",
    };
    expected.insert(expected.end(), startUp.begin(), startUp.end());
    // Meeting detection watches the window list where there is one; no candidate runs here.
    if (!WindowList::available())
        expected.push_back("log Toplantı pencere izleme atlandı: erişilebilirlik izni yok.");
    // The checklist ticks the screen quest at once where the screen can be read.
    if (delegate->state->permissions().screenRecording)
        expected.push_back("log Başlangıç listesi: 1/11 tamam.");
    Rows rest = {
        "log Pano izleyici başladı (0 satır geçmiş).",
        // The offscreen desktop has no tray; the launch goes on without the status item.
        "log Masaüstünde sistem tepsisi yok — durum simgesi gösterilmiyor.",
    };
    // The hotkey monitor watches only the application's own keys without the permission.
    if (!delegate->state->permissions().accessibility)
        rest.push_back(QStringLiteral("log Erişilebilirlik izni yok — kısayol dinleyicisi izin verilene kadar bekliyor."));
    else if (!X11Connection::shared())
        rest.push_back(QStringLiteral("error Klavye süzgeci kurulamadı — Enter ve pano kısayolu çalışmayacak."));
    const Rows later = {
        "log Anonim kurulum kimliği üretildi (ilk açılış).",
        "log Sürüm denetimi kapalı: versionHost ayarlanmamış.",
        "log Kurulum turu açılıyor (adım 0).",
        "log Vorlex başlatıldı.",
        prepareLine(),
    };
    rest.insert(rest.end(), later.begin(), later.end());
    expected.insert(expected.end(), rest.begin(), rest.end());
    Rows rows = takeRows();
    EXPECT_EQ(takeSettingsRow(rows), settingsLine("claude", AppSettings::defaultModel(AIProvider::claude)));
    EXPECT_EQ(rows, expected);

    AppState& state = *delegate->state;
    EXPECT_TRUE(delegate->hasStarted());
    EXPECT_EQ(state.onboardingStep(), std::optional<int>(0));
    EXPECT_FALSE(delegate->checklist->isOpen()) << "not while the tour shows";
    EXPECT_FALSE(delegate->speech->preparing()) << "the preparation has ended";
    EXPECT_EQ(AppSettings::shared().defaults().integer(QStringLiteral("onboardingStep")), 0);
    const Metrics::Snapshot snapshot = Metrics::shared().snapshot();
    EXPECT_EQ(snapshot.provider, QStringLiteral("claude"));
    EXPECT_EQ(snapshot.voice, QStringLiteral("local"));
    EXPECT_EQ(snapshot.onboarding, QStringLiteral("step-0"));
    EXPECT_EQ(snapshot.perms.at(QStringLiteral("screen")), state.permissions().screenRecording);
    EXPECT_EQ(snapshot.checklist.at(QStringLiteral("total")), 11);
    EXPECT_EQ(snapshot.features.size(), 8u);
}

TEST_F(LaunchTest, ALaterLaunchAfterTheTour)
{
    SettingsStore& settings = AppSettings::shared().defaults();
    settings.set(QStringLiteral("onboardingCompleted"), JSONValue(true));
    settings.set(QStringLiteral("provider"), JSONValue("local"));
    settings.set(QStringLiteral("activityLogMode"), JSONValue("basic"));
    settings.set(QStringLiteral("launchAtLogin"), JSONValue(false));
    settings.set(QStringLiteral("metricsInstallID"), JSONValue("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    settings.set(QStringLiteral("metricsFirstSeen"), JSONValue("2026-01-01"));
    settings.set(QStringLiteral("voiceIdentifier"), JSONValue("openai:alloy"));
    launch();
    Rows rows = takeRows();
    const auto at = [&](const QString& row) { return std::find(rows.begin(), rows.end(), row) - rows.begin(); };
    EXPECT_EQ(takeSettingsRow(rows), settingsLine("local", AppSettings::shared().model(AIProvider::local)));
    EXPECT_LT(at("call MeetingCenter.init"), at("log Aktivite hafızası açık (mod: basic)."));
    EXPECT_LT(at("log Aktivite hafızası açık (mod: basic)."), qsizetype(rows.size()));
    EXPECT_EQ(rows.at(rows.size() - 2), "log Vorlex başlatıldı.");
    EXPECT_EQ(rows.back(), prepareLine());
    for (const char* absent : {"log Aktivite hafızası durduruldu.", "log Girişte başlatma kaydedildi.",
                               "log Anonim kurulum kimliği üretildi (ilk açılış)."})
        EXPECT_EQ(at(absent), qsizetype(rows.size())) << absent;
    EXPECT_FALSE(std::any_of(rows.begin(), rows.end(), [](const QString& row) { return row.contains("Kurulum turu"); }));
    EXPECT_FALSE(delegate->state->onboardingStep());
    EXPECT_TRUE(delegate->checklist->isOpen()) << "the checklist reopens after the tour";
    EXPECT_EQ(Metrics::shared().snapshot().voice, QStringLiteral("openai"));
    EXPECT_EQ(Metrics::shared().snapshot().onboarding, QStringLiteral("done"));
    settings.remove(QStringLiteral("voiceIdentifier"));
}

TEST_F(LaunchTest, ALanguageChangePreparesDictationForTheNewSpeechLocale)
{
    launch();
    takeRows();
    Localization::shared().setLanguage(AppLanguage::german);
    const QString line = prepareLine();
    Rows rows;
    EXPECT_TRUE(test::processEventsUntil([&] {
        const Rows taken = takeRows();
        rows.insert(rows.end(), taken.begin(), taken.end());
        return std::find(rows.begin(), rows.end(), line) != rows.end();
    })) << line.toStdString();
    Localization::shared().setLanguage(AppLanguage::english);
    EXPECT_TRUE(test::processEventsUntil([&] { return !delegate->speech->preparing(); }));
}

TEST_F(LaunchTest, AnUnknownProviderIsLoggedAsClaude)
{
    AppSettings::shared().defaults().set(QStringLiteral("provider"), JSONValue("mystery"));
    launch();
    Rows rows = takeRows();
    EXPECT_EQ(takeSettingsRow(rows), settingsLine("claude", AppSettings::defaultModel(AIProvider::claude)));
}

TEST_F(LaunchTest, TheStartUpMirrorsTheNetworkTheRetriesAndTheGate)
{
    AppSettings::shared().defaults().set(QStringLiteral("versionGatePolicy"),
                                         JSONValue(QString::fromUtf8(VersionGate::Policy{999999, 0}.encode())));
    AppSettings::shared().defaults().set(QStringLiteral("versionGateFetchedAt"),
                                         JSONValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)));
    launch();
    AppState& state = *delegate->state;
    EXPECT_TRUE(state.updateBlocked()) << "a cached block applies at start-up";
    EXPECT_FALSE(state.updateNotice());
    const Rows rows = takeRows();
    EXPECT_NE(std::find(rows.begin(), rows.end(),
                        QStringLiteral("log Sürüm denetimi: build %1 artık desteklenmiyor, uygulama kilitlendi.")
                            .arg(VersionGate::currentBuild())),
              rows.end());
    VersionGate::shared().apply({0, 999999});
    EXPECT_FALSE(state.updateBlocked());
    EXPECT_TRUE(state.updateNotice());
    VersionGate::shared().apply({});
    EXPECT_FALSE(state.updateNotice());

    // The monitor's current value at once, then each change.
    NetworkMonitor* network = NetworkMonitor::shared();
    const bool wasOffline = network->isOffline();
    EXPECT_EQ(state.offlineNotice(), wasOffline);
    network->reportPath(wasOffline ? PathStatus::satisfied : PathStatus::unsatisfied);
    ASSERT_TRUE(test::processEventsUntil([&] { return network->isOffline() != wasOffline; }));
    EXPECT_EQ(state.offlineNotice(), network->isOffline());
    network->reportPath(wasOffline ? PathStatus::unsatisfied : PathStatus::satisfied);
    ASSERT_TRUE(test::processEventsUntil([&] { return network->isOffline() == wasOffline; }));
    EXPECT_EQ(state.offlineNotice(), wasOffline);

    const QString retrying = Localization::shared().string(QStringLiteral("agent.status.retrying"));
    state.setStatus(AppState::Phase::success, QStringLiteral("status.ok"), QStringLiteral("done"));
    NotificationCenter::shared().post(QStringLiteral("vorlex.llmRetryScheduled"));
    EXPECT_EQ(state.detail(), QStringLiteral("done")) << "a finished line is left alone";
    state.setStatus(AppState::Phase::thinking, QStringLiteral("status.thinking"), QString());
    state.setVisible(false);
    NotificationCenter::shared().post(QStringLiteral("vorlex.llmRetryScheduled"));
    EXPECT_EQ(state.detail(), retrying);
    EXPECT_TRUE(state.visible());
    NotificationCenter::shared().post(QStringLiteral("vorlex.llmRetryRecovered"));
    EXPECT_EQ(state.detail(), QString());
    EXPECT_TRUE(state.visible());
}

TEST_F(LaunchTest, ShutDownSavesAndDrainsBeforeStoppingTheServices)
{
    launch();
    takeRows();
    AppState& state = *delegate->state;
    delegate->meetingCenter->setRecording(true);
    const QString metricsFile = Paths::dataDir() + QStringLiteral("/metrics.json");
    ASSERT_TRUE(QFile::remove(metricsFile));

    // A chat save waits behind other work on the chat queue until the shut-down has begun.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ChatStore::ioQueue().post([released] { released.wait(); });
    MemoryStore::ioQueue().post([released] { released.wait(); });
    MemoryStore::shared().add(QStringLiteral("Likes oat milk"), MemorySource::user);
    // Released as the shut-down closes the recording, before it drains the stores.
    QObject::connect(delegate->meetingCenter.get(), &MeetingCenter::isRecordingChanged, [&] { release.set_value(); });
    state.appendChatMessage(ChatMessage::make(ChatMessage::Role::user, QStringLiteral("Remember the milk")));
    const QString chatFile = ChatStore::fileFor(state.activeSession().id);
    EXPECT_FALSE(QFile::exists(chatFile));

    delegate->shutDown();
    EXPECT_EQ(takeRows(), (Rows{"log Toplantı kaydı çıkışta sonlandırıldı — ses dosyaları kapatıldı."}));
    EXPECT_TRUE(QFile::exists(chatFile)) << "the pending chat save is on disk";
    QFile memory(MemoryStore::shared().path());
    EXPECT_TRUE(memory.open(QIODevice::ReadOnly) && memory.readAll().contains("Likes oat milk")) << "and the memory's";
    EXPECT_TRUE(QFile::exists(metricsFile));
    EXPECT_FALSE(delegate->meetingCenter->isRecording());

    delegate->shutDown();
    EXPECT_TRUE(takeRows().empty()) << "the shut-down runs once";
}

TEST_F(LaunchTest, AfterAnImportTheShutDownSavesNothingAndWaitsForNoHeldStore)
{
    launch();
    AppState& state = *delegate->state;
    const QString metricsFile = Paths::dataDir() + QStringLiteral("/metrics.json");
    ASSERT_TRUE(QFile::remove(metricsFile));
    // The stores stand still as an import left them; a chat change comes after.
    test::runTask(StorePauses::shared().pauseAll());
    state.appendChatMessage(ChatMessage::make(ChatMessage::Role::user, QStringLiteral("Remember the milk")));
    const QString chatFile = ChatStore::fileFor(state.activeSession().id);
    takeRows();

    delegate->shutDown();
    EXPECT_EQ(takeRows(), (Rows{"log Toplantı kaydı çıkışta sonlandırıldı — ses dosyaları kapatıldı."}));
    EXPECT_FALSE(QFile::exists(metricsFile));
    EXPECT_FALSE(QFile::exists(chatFile)) << "the held chat write does not land";

    // Later tests of this process write chats again.
    StorePauses::shared().resumeAll();
    ChatStore::drain();
}

TEST_F(LaunchTest, WithAnalyticsOffTheShutDownWritesNoMetrics)
{
    AppSettings::shared().defaults().set(QStringLiteral("analyticsEnabled"), JSONValue(false));
    launch();
    delegate->shutDown();
    EXPECT_FALSE(QFile::exists(Paths::dataDir() + QStringLiteral("/metrics.json")));
}

TEST_F(LaunchTest, TheClipboardPageClaimsItsKeys)
{
    AppSettings::shared().defaults().set(QStringLiteral("onboardingCompleted"), JSONValue(true));
    launch();
    AppState& state = *delegate->state;
    HotkeyMonitor& hotkey = *delegate->hotkey;
    hotkey.setNeeds(HotkeyMonitor::FilterNeed::confirm);
    state.openClipboard();
    EXPECT_EQ(hotkey.needs(), HotkeyMonitor::FilterNeed::confirm | HotkeyMonitor::FilterNeed::clipboardKeys);
    state.openMenu();
    EXPECT_EQ(hotkey.needs(), HotkeyMonitor::FilterNeeds(HotkeyMonitor::FilterNeed::confirm));
}

namespace {

// A menu as rows: "text | shortcut | on/off" per item, "—" for a separator, "> title" for a
// submenu followed by its rows indented.
Rows menuRows(const QMenu& menu, const QString& indent = QString())
{
    Rows rows;
    for (const QAction* item : menu.actions()) {
        if (item->isSeparator())
            rows.push_back(indent + QStringLiteral("—"));
        else if (const QMenu* submenu = item->menu()) {
            rows.push_back(indent + QStringLiteral("> ") + submenu->title());
            const Rows inner = menuRows(*submenu, indent + QStringLiteral("  "));
            rows.insert(rows.end(), inner.begin(), inner.end());
        } else
            rows.push_back(indent + item->text() + QStringLiteral(" | ") + item->shortcut().toString()
                           + (item->isEnabled() ? QStringLiteral(" | on") : QStringLiteral(" | off")));
    }
    return rows;
}

QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

QAction* itemNamed(const QMenu& menu, const char* key)
{
    for (QAction* item : menu.actions())
        if (item->text() == text(key))
            return item;
    return nullptr;
}

// Launches on a manual clock, after the tour unless asked otherwise.
class ShellTest : public LaunchTest {
protected:
    // The center's lines for a task it created whose run failed at once for want of a key.
    static Rows createdRows(const AgentTask& task)
    {
        const QString title = task.displayTitle();
        return {"log Görev oluşturuldu: \"" + title + "\" — klasör: " + task.workspacePath,
                "log Görev " + title.left(24) + "… adım 1/100",
                "error Görev hatası (" + title + "): " + task.resultText};
    }
    void launchOnClock(bool tourDone = true)
    {
        AppSettings::shared().defaults().set(QStringLiteral("onboardingCompleted"), JSONValue(tourDone));
        launch();
        takeRows();
    }
    // The delegate's timers go before the clock that armed them.
    ~ShellTest() override
    {
        if (delegate) {
            EXPECT_TRUE(test::processEventsUntil([this] { return !delegate->hasDelayedWork(); }));
            if (delegate->permissionRequests.isValid())
                test::runTask(delegate->permissionRequests.finished());
        }
        delegate.reset();
    }
    test::ManualClock clock;
};

} // namespace

TEST_F(ShellTest, TheMenusHoldTheirItemsInOrder)
{
    launchOnClock();
    const MainMenu& main = *delegate->mainMenu();
    EXPECT_EQ(menuRows(main.menu()), (Rows{
                                         "> ",
                                         "  " + text("menu.settings") + " | Ctrl+, | on",
                                         "  " + text("menu.checkForUpdates") + " |  | on",
                                         "  —",
                                         "  " + text("menu.quit") + " | Ctrl+Q | on",
                                         "> " + text("menu.edit"),
                                         "  " + text("menu.undo") + " | Ctrl+Z | on",
                                         "  " + text("menu.redo") + " | Ctrl+Shift+Z | on",
                                         "  —",
                                         "  " + text("menu.cut") + " | Ctrl+X | on",
                                         "  " + text("menu.copy") + " | Ctrl+C | on",
                                         "  " + text("menu.paste") + " | Ctrl+V | on",
                                         "  " + text("menu.selectAll") + " | Ctrl+A | on",
                                     }));
    // The update check follows the updater; no other item does.
    EXPECT_EQ(delegate->validateMenuItem(&main.checkForUpdatesAction()), Updater::shared().canCheckForUpdates());
    EXPECT_TRUE(delegate->validateMenuItem(itemNamed(main.applicationMenu(), "menu.settings")));

    // The offscreen desktop has no tray: the start-up said so and went on.
    EXPECT_EQ(delegate->statusItem, nullptr);
    std::vector<std::string> calls;
    bool canCheck = false;
    MenuActions actions;
    actions.openChat = [&] { calls.push_back("chat"); };
    actions.openSettings = [&] { calls.push_back("settings"); };
    actions.stop = [&] { calls.push_back("stop"); };
    actions.checkForUpdates = [&] { calls.push_back("updates"); };
    actions.canCheckForUpdates = [&] { return canCheck; };
    actions.quit = [&] { calls.push_back("quit"); };
    StatusItem item(actions);
    EXPECT_EQ(item.toolTip(), QStringLiteral("Vorlex"));
    EXPECT_EQ(item.icon().availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {48, 48}}));
    EXPECT_EQ(menuRows(item.menu()), (Rows{
                                         text("menu.hint.talk") + " |  | off",
                                         text("menu.hint.dictate") + " |  | off",
                                         text("menu.hint.region") + " |  | off",
                                         text("menu.hint.text") + " |  | off",
                                         "—",
                                         text("menu.chat") + " | Ctrl+T | on",
                                         text("menu.settings") + " | Ctrl+, | on",
                                         text("menu.stop") + " | Ctrl+. | on",
                                         "—",
                                         text("menu.checkForUpdates") + " |  | off",
                                         text("menu.quit") + " | Ctrl+Q | on",
                                     }));
    canCheck = true;
    Q_EMIT item.menu().aboutToShow();
    EXPECT_TRUE(item.checkForUpdatesAction().isEnabled());
    for (QAction* action : item.menu().actions())
        if (action->isEnabled())
            action->trigger();
    EXPECT_EQ(calls, (std::vector<std::string>{"chat", "settings", "stop", "updates", "quit"}));
}

TEST_F(ShellTest, MenuActionsOpenTheirPagesAndTheApplicationKeysWorkInEveryWindow)
{
    launchOnClock();
    AppState& state = *delegate->state;
    itemNamed(delegate->mainMenu()->applicationMenu(), "menu.settings")->trigger();
    EXPECT_TRUE(state.settingsOpen());

    delegate->openChatFromMenu();
    EXPECT_TRUE(state.chatOpen());
    EXPECT_EQ(takeRows(), Rows{"log Yazma modu açılıyor."});

    int stops = 0;
    QObject::connect(delegate.get(), &AppDelegate::stopRequested, [&stops] { ++stops; });
    delegate->menuActions().stop();
    EXPECT_EQ(stops, 1);

    // Control+Comma in one of the program's windows, as a key press reaches it.
    QWindow window;
    window.show();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Comma, Qt::ControlModifier);
    state.openMenu();
    QCoreApplication::sendEvent(&window, &press);
    EXPECT_TRUE(state.settingsOpen());
    EXPECT_TRUE(press.isAccepted());
    // An editing key is left to the focused field.
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    copy.ignore();
    QCoreApplication::sendEvent(&window, &copy);
    EXPECT_FALSE(copy.isAccepted());
}

TEST_F(ShellTest, OpeningTheMenuTwiceWithinThreeSecondsReadsThePermissionsOnce)
{
    launchOnClock();
    AppState& state = *delegate->state;
    // Past any read the start-up's own activation made.
    clock.advance(AppDelegate::permissionRefreshThrottle);
    const QDateTime first = clock.now();
    state.openMenu();
    EXPECT_EQ(delegate->lastPermissionRefresh, first);
    state.closeMenu();
    clock.advance(std::chrono::milliseconds(2999));
    state.openMenu();
    state.openSettings();
    EXPECT_EQ(delegate->lastPermissionRefresh, first) << "throttled";
    state.closeMenu();
    clock.advance(std::chrono::milliseconds(1));
    state.openMenu();
    EXPECT_EQ(delegate->lastPermissionRefresh, clock.now());

    // Becoming the active application reads them whatever the throttle: first no window of
    // the program has the focus, then one takes it.
    {
        QWindow earlier;
        earlier.show();
        earlier.requestActivate();
        ASSERT_TRUE(test::processEventsUntil([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));
    }
    ASSERT_TRUE(test::processEventsUntil([] { return QGuiApplication::applicationState() != Qt::ApplicationActive; }));
    clock.advance(std::chrono::milliseconds(500));
    QWindow window;
    window.show();
    window.requestActivate();
    ASSERT_TRUE(test::processEventsUntil([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));
    EXPECT_EQ(delegate->lastPermissionRefresh, clock.now());
}

TEST_F(ShellTest, AVorlexAddressReachesTheSignInAndTheConnectionsPageOpensLater)
{
    launchOnClock();
    AppState& state = *delegate->state;
    const QString unmatched = QStringLiteral("error MCP geri dönüşü eşleşmedi (beklenmeyen state).");
    // The scheme in capitals counts; another scheme is ignored.
    delegate->handleOpenURLs({QUrl(QStringLiteral("VORLEX://oauth/callback?state=nobody&code=secret")),
                              QUrl(QStringLiteral("https://example.com/?state=nobody"))});
    EXPECT_EQ(takeRows(), Rows{unmatched});
    clock.advance(std::chrono::milliseconds(899));
    EXPECT_FALSE(state.connectionsOpen());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(state.connectionsOpen());

    // A later launch hands its address over the single-instance socket.
    QTemporaryDir runtime;
    const QByteArray previousRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    {
        SingleInstance instance;
        ASSERT_TRUE(instance.claim());
        QObject::connect(&instance, &SingleInstance::argumentsReceived, delegate.get(), &AppDelegate::handleArguments);
        state.openMenu();
        ASSERT_TRUE(SingleInstance::forward({QStringLiteral("vorlex://oauth/callback?state=other&code=c")}));
        ASSERT_TRUE(test::processEventsUntil([&] { return clock.pendingTimers(AppDelegate::urlReturnDelay) > 0; }));
        clock.advance(AppDelegate::urlReturnDelay);
        EXPECT_TRUE(state.connectionsOpen());
        const Rows rows = takeRows();
        EXPECT_NE(std::find(rows.begin(), rows.end(), unmatched), rows.end());
        for (const QString& row : rows)
            EXPECT_FALSE(row.contains(QLatin1String("code=c"))) << "the address is never logged";
    }
    qputenv("XDG_RUNTIME_DIR", previousRuntime);
}

TEST_F(ShellTest, AReopenShowsTheTourTheRunningTasksOrTheSettings)
{
    launchOnClock(false);
    AppState& state = *delegate->state;
    // During the tour the island only comes to the front.
    EXPECT_TRUE(delegate->handleReopen());
    EXPECT_EQ(clock.pendingTimers(AppDelegate::reopenDelay), 0);
    state.completeOnboarding();

    // Right after a notification's answer opened its page, the reopen leaves it alone.
    delegate->taskCenter->notificationRoutes().plainTap();
    EXPECT_TRUE(state.tasksOpen());
    EXPECT_EQ(takeRows(), Rows{"log Görevler paneli açılıyor."});
    state.openMenu();
    delegate->handleReopen();
    clock.advance(AppDelegate::reopenDelay);
    EXPECT_TRUE(state.menuOpen());

    clock.advance(AppDelegate::notificationRouteGrace);
    delegate->handleReopen();
    clock.advance(AppDelegate::reopenDelay);
    EXPECT_TRUE(state.settingsOpen()) << "no task runs";

    // A reminder's prepared task runs (its request waits on a server that never answers): the
    // tasks come up instead.
    test::ProviderTestServer server;
    server.enqueue(test::ScriptedResponse::noAnswer());
    SettingsStore::shared().set(ClaudeClient::kEndpointSetting, JSONValue(server.url().toString()));
    delegate->taskCenter->setClient(std::make_shared<ClaudeClient>(
        HTTPSession(), [] { return std::optional<QString>(QStringLiteral("sk-ant-test")); }));
    const std::optional<QUuid> task = delegate->reminderCenter->onTriggerTask(QStringLiteral("Draft the report"),
                                                                              QStringLiteral("Report"));
    ASSERT_TRUE(task);
    EXPECT_TRUE(delegate->taskCenter->store().task(*task));
    delegate->handleReopen();
    clock.advance(AppDelegate::reopenDelay);
    EXPECT_TRUE(state.tasksOpen());
    delegate->taskCenter->cancelTask(*task);
    EXPECT_TRUE(test::processEventsUntil([&] { return !delegate->taskCenter->isRunning(*task); }));
    SettingsStore::shared().remove(ClaudeClient::kEndpointSetting);
}

TEST_F(ShellTest, TheAgentsClipboardToolsAnswerByPosition)
{
    launchOnClock();
    // Newest first: a text, a picture, a picture whose file is gone, two files.
    QDir().mkpath(ClipboardItem::folder());
    QImage picture(2000, 1000, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(ClipboardItem::folder() + QStringLiteral("/picture.png")));
    const QDateTime now = clock.now();
    ClipboardStore& store = *delegate->clipboardStore;
    const auto entry = [](ClipboardItem::Kind kind, std::optional<QString> text, std::optional<int64_t> width,
                          std::optional<int64_t> height, std::optional<QString> source, QDateTime date) {
        return ClipboardItem{QUuid::createUuid(), kind, std::move(text), {}, width, height, 0, std::move(source), date};
    };
    QFile pictureFile(ClipboardItem::folder() + QStringLiteral("/picture.png"));
    ASSERT_TRUE(pictureFile.open(QIODevice::ReadOnly));
    const QByteArray pictureBytes = pictureFile.readAll();
    // Oldest first, as they were copied.
    store.add(entry(ClipboardItem::Kind::file, QStringLiteral("/home/a/notes.txt\n/home/a/b.txt"), {}, {},
                    QStringLiteral("Files"), now.addDays(-40)));
    const ClipboardItem gone = entry(ClipboardItem::Kind::image, {}, 10, 10, {}, now.addDays(-3));
    store.add(gone, pictureBytes);
    ASSERT_TRUE(QFile::remove(*store.items().front().imagePath()));
    store.add(entry(ClipboardItem::Kind::image, {}, 2000, 1000, {}, now.addSecs(-7200)), pictureBytes);
    store.add(entry(ClipboardItem::Kind::text, QStringLiteral("hello\nworld"), {}, {}, QStringLiteral("Editor"),
                    now.addSecs(-300)));
    ASSERT_EQ(store.items().size(), 4u);
    struct Case {
        std::optional<int> position;
        std::optional<int> limit;
        QString expected;
    };
    const QString first = QStringLiteral("1. [text] hello world — Editor, 5 minutes ago");
    const Case cases[] = {
        {{}, 0, "text " + first},
        {{}, {}, "text " + first + "\n2. [image] 2000×1000 — unknown app, 2 hours ago"
                     "\n3. [image] 10×10 — unknown app, 3 days ago"
                     "\n4. [file] /home/a/notes.txt /home/a/b.txt — Files, 1 month ago"},
        {0, {}, "failure There is no entry at position 0; the history has 4."},
        {5, {}, "failure There is no entry at position 5; the history has 4."},
        {1, {}, "text hello\nworld"},
        {3, {}, "failure That image could not be read."},
        {4, {}, "text /home/a/notes.txt\n/home/a/b.txt"},
    };
    const auto describe = [](const ToolOutcome& outcome) {
        if (const auto* t = std::get_if<ToolOutcome::Text>(&outcome.value()))
            return "text " + t->text;
        if (const auto* f = std::get_if<ToolOutcome::Failure>(&outcome.value()))
            return "failure " + f->text;
        return QStringLiteral("image");
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(delegate->clipboardHistoryForAgent(c.position, c.limit)), c.expected)
            << c.position.value_or(-1) << " " << c.limit.value_or(-1);

    const ToolOutcome image = delegate->clipboardHistoryForAgent(2, {});
    const auto* picked = std::get_if<ToolOutcome::Image>(&image.value());
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->mediaType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(picked->note, QStringLiteral("Clipboard entry 2: 2000×1000, copied from an unknown app."));
    const QImage sent = QImage::fromData(QByteArray::fromBase64(picked->base64.toLatin1()), "JPEG");
    EXPECT_EQ(sent.size(), QSize(1568, 784));

    EXPECT_EQ(delegate->clipboardPositionFailure(4), std::nullopt);
    store.clear();
    EXPECT_EQ(describe(delegate->clipboardHistoryForAgent({}, {})), "text The clipboard history is empty.");
}

TEST_F(ShellTest, TheServiceCallbacksAnswerWithTheirServicesOrTheirFallbacks)
{
    launchOnClock();
    AppState& state = *delegate->state;
    const QString prompt = QString(100, QLatin1Char('p'));
    delegate->startTaskFromChat(prompt, std::nullopt);
    delegate->startTaskFromChat(QStringLiteral("Sort the downloads"), QStringLiteral("Downloads"));
    // The checklist follows the task store: the first task ticks its quest at once. Without a key
    // each run fails at its first request.
    ASSERT_EQ(delegate->taskCenter->store().count(), 2);
    const std::vector<AgentTask> tasks = delegate->taskCenter->store().tasks();
    Rows expected{"log Sohbetten göreve devir: \"" + prompt.left(80) + "\"", "log Başlangıç listesi: 2/11 tamam."};
    const Rows first = createdRows(tasks[1]);
    expected.insert(expected.end(), first.begin(), first.end());
    expected.push_back("log Sohbetten göreve devir: \"Downloads\"");
    const Rows second = createdRows(tasks[0]);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(takeRows(), expected);

    ReminderDraft draft{QStringLiteral("Call Ana"), clock.now().addSecs(3600), {}, {}, {}};
    EXPECT_EQ(delegate->createReminderForAgent(draft), "Reminder set for " + ReminderCenter::agentDate(draft.fireDate) +
                                                           ". Confirm to the user in one sentence; state the resolved date "
                                                           "and time.");
    const std::optional<QUuid> fromMeeting = delegate->meetingCenter->onCreateReminder(draft);
    ASSERT_TRUE(fromMeeting);
    EXPECT_EQ(delegate->reminderCenter->store().count(), 2);
    EXPECT_TRUE(delegate->cancelReminderForAgent(*fromMeeting));
    EXPECT_FALSE(delegate->cancelReminderForAgent(*fromMeeting));
    EXPECT_FALSE(delegate->hasMeetingsForAgent());
    // The checklist follows the reminder store too: the first reminder ticks its quest at once.
    const Rows afterReminders = takeRows();
    EXPECT_NE(std::find(afterReminders.begin(), afterReminders.end(), QStringLiteral("log Başlangıç listesi: 3/11 tamam.")),
              afterReminders.end());

    // The meeting search, from the agent's dispatch through the delegate's callback.
    Meeting meeting;
    meeting.id = QUuid::createUuid();
    meeting.title = QStringLiteral("Budget sync");
    meeting.startedAt = clock.now().addSecs(-3600);
    meeting.endedAt = clock.now();
    meeting.state = MeetingState::ready;
    delegate->meetingCenter->store().insert(meeting);
    EXPECT_TRUE(delegate->hasMeetingsForAgent());
    const ToolOutcome found = test::runTask(delegate->agent->executeTool(
        QStringLiteral("search_meetings"), JSONValue::parse(std::string_view(R"({"query":"budget"})"))));
    const auto* foundText = std::get_if<ToolOutcome::Text>(&found.value());
    ASSERT_TRUE(foundText);
    EXPECT_TRUE(foundText->text.startsWith(QStringLiteral("## Budget sync — "))) << foundText->text.toStdString();
    EXPECT_TRUE(foundText->text.endsWith(QStringLiteral(" (60 dk)\n(This recording has not been transcribed yet.)")));
    delegate->meetingCenter->store().deleteMeeting(meeting.id);
    MeetingStore::drain();

    // The answers to notifications, each stamping the route's time.
    const TaskCenter::NotificationRoutes& routes = delegate->taskCenter->notificationRoutes();
    ReminderCenter& reminders = *delegate->reminderCenter;
    const QUuid reminder = reminders.store().reminders().front().id;
    takeRows();
    routes.reminderResponse(reminder, QStringLiteral("REMINDER_SNOOZE"));
    EXPECT_EQ(reminders.store().find(reminder)->snoozedUntil, clock.now().addSecs(15 * 60));
    routes.reminderResponse(reminder, QStringLiteral("REMINDER_COMPLETE"));
    EXPECT_TRUE(reminders.store().find(reminder)->isCompleted());
    routes.reminderResponse(reminder, QStringLiteral("REMINDER_OPEN"));
    EXPECT_EQ(delegate->lastNotificationRouteAt, clock.now());
    routes.reminderResponse(reminder, TaskNotifications::defaultActionIdentifier);
    EXPECT_TRUE(state.remindersOpen());
    const QUuid known = delegate->taskCenter->createTask(QStringLiteral("x"), {});
    routes.taskTap(QUuid::createUuid());
    EXPECT_TRUE(state.tasksOpen());
    EXPECT_TRUE(state.taskDetailID().isNull()) << "an unknown task opens the list";
    routes.taskTap(known);
    EXPECT_EQ(state.taskDetailID(), known);
    Rows answered{"log Hatırlatıcı 15 dk ertelendi: Call Ana", "log Görevler paneli açılıyor.",
                  "log Hatırlatıcılar paneli açılıyor."};
    const Rows created = createdRows(*delegate->taskCenter->store().task(known));
    answered.insert(answered.end(), created.begin(), created.end());
    answered.push_back("log Bildirimden görev sayfası açılıyor.");
    answered.push_back("log Bildirimden görev sayfası açılıyor.");
    EXPECT_EQ(takeRows(), answered);

    // Without the services: the fixed fallbacks.
    AppDelegate bare;
    EXPECT_EQ(bare.createReminderForAgent(draft), text("error.reminderUnavailable"));
    EXPECT_EQ(bare.listRemindersForAgent(), text("error.reminderUnavailable"));
    EXPECT_FALSE(bare.cancelReminderForAgent(reminder));
    EXPECT_EQ(bare.searchMeetingsForAgent(JSONValue()), text("error.meetingsUnavailable"));
    EXPECT_FALSE(bare.hasMeetingsForAgent());
}

TEST_F(ShellTest, TheMeetingCardWaitsForAFreeIslandAndLeavesThirtySecondsAfterTheLastDetection)
{
    launchOnClock();
    AppState& state = *delegate->state;
    const MeetingDetector::Detection meeting{MeetingSource::unknown, QStringLiteral("org.example.Meet"),
                                             QStringLiteral("Weekly"), QStringLiteral("meet-weekly")};
    state.setStatus(AppState::Phase::acting, QStringLiteral("Clicking"), QString());
    EXPECT_FALSE(delegate->meetingCenter->onMeetingDetected(meeting));
    EXPECT_FALSE(state.meetingPrompt());
    state.setStatus(AppState::Phase::idle);
    EXPECT_TRUE(delegate->meetingCenter->onMeetingDetected(meeting));
    EXPECT_EQ(state.meetingPrompt(), meeting);
    clock.advance(std::chrono::seconds(20));
    EXPECT_TRUE(delegate->meetingCenter->onMeetingDetected(meeting));
    clock.advance(std::chrono::seconds(29));
    EXPECT_TRUE(state.meetingPrompt()) << "30 s count from the second detection";
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(state.meetingPrompt());
}

TEST_F(ShellTest, TheConnectCardIsDroppedWhileTheTourShows)
{
    launchOnClock(false);
    AppState& state = *delegate->state;
    const MCPConnectionPrompt prompt{QStringLiteral("github"), QStringLiteral("GitHub"), 12, 5, {}};
    MCPRegistry::shared().onConnected(prompt);
    EXPECT_FALSE(state.mcpPrompt());
    state.completeOnboarding();
    MCPRegistry::shared().onConnected(prompt);
    EXPECT_EQ(state.mcpPrompt(), prompt);
}

TEST_F(ShellTest, ASettingsFileThatCannotBeWrittenIsToldOnce)
{
    launchOnClock();
    Q_EMIT AppSettings::shared().defaults().cannotSave(QStringLiteral("The disk is full."));
    EXPECT_EQ(delegate->state->title(), text("status.settingsNotSaved"));
    EXPECT_EQ(delegate->state->detail(), QStringLiteral("The disk is full."));
    EXPECT_EQ(delegate->state->phase(), AppState::Phase::notice);
}

TEST_F(LaunchTest, TheAccessibilityQuestionComesFirstAndANoHoldsUntilTheChip)
{
    // The start-up asks this after the tour when the support is off; the session bus here may
    // have it on already, so the question runs by itself.
    launch();
    takeRows();
    SettingsStore& settings = AppSettings::shared().defaults();
    settings.remove(QStringLiteral("accessibilityPromptDeclined"));
    const auto shownBox = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                return box;
        return static_cast<QMessageBox*>(nullptr);
    };
    const auto answer = [&](const char* key) {
        for (QAbstractButton* button : shownBox()->buttons())
            if (button->text() == text(key))
                button->click();
    };

    // A quit closes the question unanswered (it cancels the requests), and nothing is stored.
    CancelSource quit;
    Job asking = Job::start([&](CancelToken) { return AccessibilityPrompt::run(settings, nullptr, quit.token()); });
    ASSERT_TRUE(test::processEventsUntil([&] { return shownBox() != nullptr; }));
    EXPECT_EQ(shownBox()->text(), text("permissions.accessibility.prompt.title"));
    EXPECT_EQ(shownBox()->informativeText(), text("permissions.accessibility.prompt.text"));
    quit.cancel();
    test::runTask(asking.finished());
    EXPECT_EQ(shownBox(), nullptr);
    EXPECT_FALSE(settings.boolean(QStringLiteral("accessibilityPromptDeclined")));
    EXPECT_EQ(takeRows(), Rows{});

    // No: stored, and the next start does not ask.
    asking = Job::start([&](CancelToken token) { return AccessibilityPrompt::run(settings, nullptr, token); });
    ASSERT_TRUE(test::processEventsUntil([&] { return shownBox() != nullptr; }));
    answer("permissions.accessibility.prompt.deny");
    test::runTask(asking.finished());
    EXPECT_TRUE(settings.boolean(QStringLiteral("accessibilityPromptDeclined")));
    test::runTask(AccessibilityPrompt::run(settings, nullptr, {}));
    EXPECT_EQ(shownBox(), nullptr);
    EXPECT_EQ(takeRows(), (Rows{"log Erişilebilirlik desteği açılmadı: kullanıcı hayır dedi; izin çipinden istenene "
                                "kadar sorulmayacak.",
                                "log Erişilebilirlik desteği sorulmadı: kullanıcı hayır demişti; izin çipinden "
                                "yeniden istenebilir."}));

    // The permission chip asks: the no is gone, and a yes switches the support on.
    delegate->makeNotchActions().openPermission(Permissions::SettingsPane::accessibility);
    EXPECT_FALSE(settings.boolean(QStringLiteral("accessibilityPromptDeclined")));
    asking = Job::start([&](CancelToken token) { return AccessibilityPrompt::run(settings, nullptr, token); });
    ASSERT_TRUE(test::processEventsUntil([&] { return shownBox() != nullptr; }));
    answer("permissions.accessibility.prompt.allow");
    test::runTask(asking.finished());
    EXPECT_FALSE(settings.boolean(QStringLiteral("accessibilityPromptDeclined")));
    const Rows rows = takeRows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), QStringLiteral("log Erişilebilirlik desteği kullanıcının onayıyla açıldı.")),
              rows.end())
        << "the session bus has the accessibility bus";
    settings.set(QStringLiteral("accessibilityPromptDeclined"), JSONValue(true));
}

TEST_F(ShellTest, EscapeSkipsTheTour)
{
    launchOnClock(false);
    AppState& state = *delegate->state;
    ASSERT_EQ(state.onboardingStep(), std::optional<int>(0));
    delegate->cancelEverything();
    ASSERT_TRUE(test::processEventsUntil([&] { return !state.onboardingStep(); }));
    EXPECT_TRUE(AppSettings::shared().defaults().boolean(QStringLiteral("onboardingCompleted")));
    const Rows rows = takeRows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), QStringLiteral("log Tur Escape ile kapatıldı — tur atlandı.")),
              rows.end());
    EXPECT_TRUE(delegate->checklist->isOpen()) << "the getting-started list takes over";
}
