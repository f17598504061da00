// The application's start-up and shut-down order: the real state, settings, stores, permission
// checks, login item, metrics, checklist and version gate, with stand-ins for the services that
// later subsystems build. Every stand-in call and every log line land in one table, in order.
#include "app/AppDelegate.h"
#include "app/HotkeyMonitor.h"
#include "platform/x11/X11Connection.h"
#include "app/StorePauses.h"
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
#include "meetings/MeetingCenter.h"
#include "state/AppState.h"
#include "state/chats/ChatStore.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"
#include "voice/SpeechService.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include <future>

using namespace vorlex;
using Rows = std::vector<QString>;

namespace {

// Settings that an earlier test of this process may have left in the shared store.
const QStringList kLaunchKeys = {
    "provider", "activityLogMode", "onboardingCompleted", "onboardingStep", "analyticsEnabled", "launchAtLogin",
    "metricsInstallID", "metricsFirstSeen", "versionHost", "versionGatePolicy", "versionGateFetchedAt",
    "checklistCompleted", "checklistDismissed", "checklistCollapsed", "checklistFeaturesSeen",
    "checklistClipboardSeen",
};

class LaunchTest : public testing::Test {
protected:
    LaunchTest()
    {
        SettingsStore& settings = AppSettings::shared().defaults();
        for (const QString& key : kLaunchKeys)
            settings.remove(key);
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
        // The dictation service prepares in a job of its own, posted by the launch.
        EXPECT_TRUE(test::processEventsUntil([&] { return !delegate->speech->preparing(); }));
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

    // The rows of the init, the same at every launch.
    static Rows initRows()
    {
        return {"call Speaker.init", "call RealtimeSession.init", "call ClipboardStore.init",
                "call ClipboardStore.loadIndex"};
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
    Rows expected = initRows();
    const Rows startUp = {
        "session Vorlex oturumu",
        permissionLine(),
        settingsLine("claude", AppSettings::defaultModel(AIProvider::claude)),
        "call TaskCenter.init",
        "call TaskCenter.attachState",
        "log Girişte başlatma kaydedildi.",
        "call ReminderCenter.init",
        "call ReminderCenter.attachTaskStore",
        "call ReminderCenter.attachAppState",
        "call MeetingCenter.init",
        "call MeetingCenter.startDetection",
        "call ActivityLogger.stop",
        "call TaskCenter.configureNotifications",
        "call ChecklistController.init",
    };
    expected.insert(expected.end(), startUp.begin(), startUp.end());
    // The checklist ticks the screen quest at once where the screen can be read.
    if (delegate->state->permissions().screenRecording)
        expected.push_back("log Başlangıç listesi: 1/11 tamam.");
    Rows rest = {
        "call ClipboardWatcher.init",
        "call ClipboardWatcher.start",
    };
    // The hotkey monitor watches only the application's own keys without the permission.
    if (!delegate->state->permissions().accessibility)
        rest.push_back(QStringLiteral("log Erişilebilirlik izni yok — kısayol dinleyicisi izin verilene kadar bekliyor."));
    else if (!X11Connection::shared())
        rest.push_back(QStringLiteral("error Klavye süzgeci kurulamadı — Enter ve pano kısayolu çalışmayacak."));
    const Rows later = {
        "log Anonim kurulum kimliği üretildi (ilk açılış).",
        "log Sürüm denetimi okunamadı — kapı açık bırakıldı.",
        "call Speaker.voicesForLanguage",
        "log Kurulum turu açılıyor (adım 0).",
        "log Vorlex başlatıldı.",
        prepareLine(),
    };
    rest.insert(rest.end(), later.begin(), later.end());
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(takeRows(), expected);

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
    const Rows rows = takeRows();
    const auto at = [&](const QString& row) { return std::find(rows.begin(), rows.end(), row) - rows.begin(); };
    EXPECT_EQ(rows.at(6), settingsLine("local", AppSettings::shared().model(AIProvider::local)));
    EXPECT_LT(at("call MeetingCenter.startDetection"), at("call ActivityLogger.start"));
    EXPECT_EQ(rows.at(rows.size() - 2), "log Vorlex başlatıldı.");
    EXPECT_EQ(rows.back(), prepareLine());
    for (const char* absent : {"call ActivityLogger.stop", "log Girişte başlatma kaydedildi.",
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
    const Rows rows = takeRows();
    EXPECT_EQ(rows.at(6), settingsLine("claude", AppSettings::defaultModel(AIProvider::claude)));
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
    delegate->meetingCenter->isRecording = true;
    const QString metricsFile = Paths::dataDir() + QStringLiteral("/metrics.json");
    ASSERT_TRUE(QFile::remove(metricsFile));

    // A chat save waits behind other work on the chat queue until the shut-down has begun.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ChatStore::ioQueue().post([released] { released.wait(); });
    onCall = [&](const QString& call) {
        if (call == QLatin1String("MeetingRecorder.stopForTermination"))
            release.set_value();
    };
    state.appendChatMessage(ChatMessage::make(ChatMessage::Role::user, QStringLiteral("Remember the milk")));
    const QString chatFile = ChatStore::fileFor(state.activeSession().id);
    EXPECT_FALSE(QFile::exists(chatFile));

    delegate->shutDown();
    EXPECT_EQ(takeRows(), (Rows{"call MeetingRecorder.stopForTermination", "call MeetingCenter.stopTickTimer",
                                "call MemoryStore.drain", "call Speaker.stop",
                                "call ActivityLogger.stop"}));
    EXPECT_TRUE(QFile::exists(chatFile)) << "the pending chat save is on disk";
    EXPECT_TRUE(QFile::exists(metricsFile));
    EXPECT_FALSE(delegate->meetingCenter->isRecording);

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
    EXPECT_EQ(takeRows(), (Rows{"call MeetingRecorder.stopForTermination", "call MeetingCenter.stopTickTimer",
                                "call Speaker.stop", "call ActivityLogger.stop"}));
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
