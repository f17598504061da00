// The interaction flows of the application on the desktop harness: the real delegate, agent,
// model client (against a local server speaking the provider's protocol), dictation service and
// classic engine (on a scripted recogniser, capturing from a private sound server), live writer,
// clipboard and hotkey monitor, with stand-ins for the services later subsystems build.
#include "agent/Agent.h"
#include "agent/actions/ActionExecutor.h"
#include "agent/insertion/LiveTextInserter.h"
#include "agent/perception/AXPerception.h"
#include "agent/region/RegionSelector.h"
#include "app/AppDelegate.h"
#include "app/HotkeyMonitor.h"
#include "app/VersionGate.h"
#include "meetings/MeetingCenter.h"
#include "metrics/Metrics.h"
#include "foundation/AppSettings.h"
#include "foundation/DBusCall.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "foundation/StandInCalls.h"
#include "llm/ClaudeClient.h"
#include "notch/NotchController.h"
#include "mcp/MCPConnectionPrompt.h"
#include "meetings/MeetingDetector.h"
#include "reminders/Reminder.h"
#include "reminders/center/ReminderCenter.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/input/InputSynthesizer.h"
#include "platform/keyboard/KeyMap.h"
#include "platform/x11/X11Connection.h"
#include "recall/clipboard/ClipboardStore.h"
#include "recall/clipboard/ClipboardWatcher.h"
#include "state/AppState.h"
#include "support/ClientTestKit.h"
#include "support/ClockDriver.h"
#include "support/DesktopFixture.h"
#include "support/ManualClock.h"
#include "support/PrivateSoundServer.h"
#include "support/ProviderTestServer.h"
#include "support/QtPrinters.h"
#include "support/RecordingSpeaker.h"
#include "support/RunTask.h"
#include "voice/ScriptedRecognizer.h"
#include "voice/SpeechRecognizer.h"
#include "voice/SpeechService.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <cstdlib>

[[maybe_unused]] static testing::Environment* const soundServer =
    testing::AddGlobalTestEnvironment(new vorlex::test::PrivateSoundServer);

namespace vorlex {
namespace {

using namespace std::chrono_literals;
using test::DesktopFixture;
using test::ScriptedResponse;
using Kind = RecognizerBackend::Event::Kind;
using test::ScriptedRecognizer;

// A whole reply in the provider's stream, with one text delta.
ScriptedResponse textReply(const char* text) { return test::messagesStream({QString::fromUtf8(text)}); }

QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

// The item of that object name in the visual tree under root (loaded pages are no QObject children).
QQuickItem* itemNamed(QQuickItem* root, const QString& name)
{
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = itemNamed(child, name))
            return found;
    return nullptr;
}

ClipboardItem textItem(const QString& text)
{
    ClipboardItem item;
    item.id = QUuid::createUuid();
    item.text = text;
    item.byteCount = text.toUtf8().size();
    item.date = QDateTime::currentDateTimeUtc();
    return item;
}

// Fills the history as copies would, the last one newest.
void copyAll(ClipboardStore& store, const std::vector<ClipboardItem>& oldestFirst)
{
    for (const ClipboardItem& item : oldestFirst)
        store.add(item);
}

// A keyboard of its own: a second X client that types through XTest.
class XTestKeyboard {
public:
    XTestKeyboard() : m_connection(xcb_connect(qgetenv("DISPLAY").constData(), nullptr)) {}
    ~XTestKeyboard() { xcb_disconnect(m_connection); }
    void press(uint8_t keycode) { fake(XCB_KEY_PRESS, keycode); }
    void release(uint8_t keycode) { fake(XCB_KEY_RELEASE, keycode); }
    void type(std::initializer_list<uint8_t> keycodes)
    {
        for (uint8_t keycode : keycodes) {
            press(keycode);
            release(keycode);
        }
    }

private:
    void fake(uint8_t type, uint8_t detail)
    {
        xcb_test_fake_input(m_connection, type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
    }
    xcb_connection_t* m_connection;
};

class FlowTest : public testing::Test {
protected:
    static void TearDownTestSuite() { s_qt.reset(); }

    void SetUp() override
    {
        test::prepareShared(s_qt, DesktopFixture::Toolkit::qt);
        SettingsStore& settings = AppSettings::shared().defaults();
        settings.set(QStringLiteral("onboardingCompleted"), JSONValue(true));
        settings.set(QStringLiteral("analyticsEnabled"), JSONValue(true));
        settings.set(QStringLiteral("speechLocale"), JSONValue("en-US"));
        // No listening cue: its playback would outlast the test.
        settings.set(QStringLiteral("listeningSound"), JSONValue(""));
        settings.set(ClaudeClient::kEndpointSetting, JSONValue(m_server.url().toString()));
        // The local provider needs no key; the runs still go to the server through the client.
        AppSettings::shared().setProvider(AIProvider::local);
        VersionGate::shared().apply({});
        StandInCalls::listener() = [this](const QString& call) { m_calls.push_back(call); };

        delegate = std::make_unique<AppDelegate>();
        auto speaker = std::make_unique<test::RecordingSpeaker>();
        m_speaker = speaker.get();
        delegate->speaker = std::move(speaker);
        SpeechEngineFactory factory;
        factory.classic = [this] { return std::make_shared<SpeechRecognizer>(m_recognizer); };
        delegate->speech = std::make_unique<SpeechService>(factory);
        test::runTask(delegate->startUp());
        ASSERT_TRUE(test::processEventsUntil([&] { return !delegate->speech->preparing(); }));
        test::runTask(delegate->settingsLine.finished());
        delegate->agent->setClient(m_client);
        state().setPermissions(PermissionStatus{true, true, true, true});
        state().hide();
        takeLog();
        m_calls.clear();
    }

    void TearDown() override
    {
        if (delegate) {
            delegate->cancelEverything();
            settleJobs();
            // A screen check that the laser marking started ends by its time-out at the latest.
            m_clock.advance(10s);
            QCoreApplication::processEvents();
            delegate->shutDown();
            delegate.reset();
        }
        StandInCalls::listener() = nullptr;
        AppSettings::shared().defaults().remove(QStringLiteral("listeningSound"));
        AppSettings::shared().setProvider(AIProvider::claude);
        VersionGate::shared().apply({});
    }

    AppState& state() { return *delegate->state; }

    // Runs the loop, stepping the clock to its next timer whenever nothing else can happen (no
    // D-Bus call awaits its answer), until pred holds.
    bool runUntil(const std::function<bool()>& pred, std::chrono::seconds deadline = 30s)
    {
        QEventLoop loop;
        const auto start = std::chrono::steady_clock::now();
        while (!pred()) {
            if (std::chrono::steady_clock::now() - start > deadline)
                return false;
            loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            if (pred())
                return true;
            if (dbusCallsInFlight() > 0 || !m_clock.nextTimer())
                continue;
            if (X11Connection* x = X11Connection::shared())
                x->sync();
            loop.processEvents(QEventLoop::AllEvents);
            if (!pred() && dbusCallsInFlight() == 0)
                m_clock.advanceToNextTimer();
        }
        return true;
    }
    // The paste's keys are let go on the clock: a Control left down on the server would swallow
    // the next test's presses of it.
    static bool controlReleased()
    {
        InputSynthesizer* input = InputSynthesizer::shared();
        return !input || (input->heldModifiers() & 0x4) == 0;
    }
    void settleJobs()
    {
        for (Job* job : {&delegate->runTask, &delegate->listeningFinish, &delegate->dictationFinish})
            if (job->isValid())
                runUntil([job] { return job->isFinished(); });
    }

    // The log lines written since the last call, without their time and level.
    QStringList takeLog()
    {
        flushLog();
        QFile file(Paths::logFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList fresh;
        for (qsizetype i = std::min(m_logTaken, lines.size()); i < lines.size(); ++i)
            fresh.push_back(lines[i].section(QStringLiteral("] "), 1));
        m_logTaken = lines.size();
        return fresh;
    }
    bool logged(const QString& line) { return (m_log += takeLog()).contains(line); }

    QJsonObject lastUserContent(size_t request) const
    {
        const QJsonObject body = QJsonDocument::fromJson(m_server.requests().at(request).body).object();
        const QJsonArray content = body[QStringLiteral("messages")].toArray().last()[QStringLiteral("content")].toArray();
        return content.last().toObject();
    }
    int64_t count(const std::map<QString, int64_t>& counters, const char* name) const
    {
        const auto found = counters.find(QString::fromLatin1(name));
        return found == counters.end() ? 0 : found->second;
    }
    // The fixture has reported that its field shows text.
    static bool fieldShows(const QString& field, const QString& text)
    {
        const std::vector<DesktopFixture::Report>& reports = s_qt->reports();
        return std::any_of(reports.begin(), reports.end(), [&](const DesktopFixture::Report& report) {
            return report.kind == QLatin1String("text") && report.target == field && report.detail == text;
        });
    }
    bool called(const char* call) const { return m_calls.contains(QString::fromLatin1(call)); }
    // Whether the speaker was asked for an operation ("stop", "speakAndWait").
    bool spoke(const char* operation) const
    {
        const QString name = QString::fromLatin1(operation);
        return std::any_of(m_speaker->calls.begin(), m_speaker->calls.end(), [&name](const QString& call) {
            return call == name || call.startsWith(name + QStringLiteral(": "));
        });
    }

    // Focuses one of the fixture's controls by its label; a field reports its focus, a button
    // does not.
    void focusFixture(const QString& label, bool reported = true)
    {
        AXPerception perception;
        ActionExecutor executor{perception};
        const ScreenSnapshot snapshot = test::runTask(perception.snapshot());
        for (const UIElementInfo& info : snapshot.elements)
            if (info.label == label) {
                std::vector<test::ClockGate> gates;
                if (reported)
                    gates.push_back({Clock::Duration(ActionExecutor::kFocusNoteMs),
                                     [label] { return s_qt->waitForReport(QStringLiteral("focus"), label); }});
                test::driveOnClock(m_clock, executor.focusElement(info.id), gates);
                return;
            }
        ADD_FAILURE() << "no field " << label.toStdString();
    }

    static inline std::unique_ptr<DesktopFixture> s_qt;
    test::ManualClock m_clock;
    test::ProviderTestServer m_server;
    std::shared_ptr<ClaudeClient> m_client = std::make_shared<ClaudeClient>(
        HTTPSession(), [] { return std::optional<QString>(QStringLiteral("sk-ant-test")); });
    std::shared_ptr<ScriptedRecognizer> m_recognizer = std::make_shared<ScriptedRecognizer>();
    std::unique_ptr<AppDelegate> delegate;
    QStringList m_calls;
    test::RecordingSpeaker* m_speaker = nullptr;
    QStringList m_log;
    qsizetype m_logTaken = 0;
};

TEST_F(FlowTest, ATypedRequestRunsTheAgentAndTheChatHoldsTheAnswer)
{
    state().openChat();
    delegate->submitTypedRequest(QStringLiteral(" \n "));
    EXPECT_TRUE(state().chatMessages().empty()) << "nothing to send";

    m_server.enqueue(textReply("It is the fixture."));
    delegate->submitTypedRequest(QStringLiteral("  What is on screen?\n"));
    EXPECT_TRUE(logged(QStringLiteral("Yazılı istek: \"What is on screen?\"")));
    ASSERT_TRUE(runUntil([&] { return delegate->runTask.isFinished(); }));
    ASSERT_EQ(m_server.requests().size(), 1u);
    EXPECT_TRUE(lastUserContent(0)[QStringLiteral("text")].toString().endsWith(
        QStringLiteral("# THE USER'S TYPED REQUEST\nWhat is on screen?")));
    const std::vector<ChatMessage>& chat = state().chatMessages();
    ASSERT_EQ(chat.size(), 2u);
    EXPECT_EQ(chat[0].text, QStringLiteral("What is on screen?"));
    EXPECT_EQ(chat[1].text, QStringLiteral("It is the fixture."));
    EXPECT_EQ(count(Metrics::shared().bucket().runs, "chat"), 1);
}

TEST_F(FlowTest, ANewRequestRunsOnlyOnceTheOldOneHasStopped)
{
    state().openChat();
    m_server.enqueue(textReply("Second answer."));
    // The first run still reads the screen when the second request comes.
    delegate->submitTypedRequest(QStringLiteral("First"));
    delegate->submitTypedRequest(QStringLiteral("Second"));
    ASSERT_TRUE(runUntil([&] { return delegate->runTask.isFinished(); }));
    ASSERT_EQ(m_server.requests().size(), 1u) << "the cancelled run sent nothing";
    EXPECT_TRUE(lastUserContent(0)[QStringLiteral("text")].toString().endsWith(QStringLiteral("REQUEST\nSecond")));
    std::vector<QString> texts;
    for (const ChatMessage& message : state().chatMessages())
        texts.push_back(message.text);
    EXPECT_EQ(texts, (std::vector<QString>{"First", "Second", "Second answer."}));
}

TEST_F(FlowTest, ABlockedBuildOrAMissingKeyKeepsTheTypedDraft)
{
    // A cached blocked policy applies at once, and stops what runs.
    VersionGate::shared().apply({999999, 0});
    EXPECT_TRUE(logged(QStringLiteral("İptal (Esc) — dinleme: false, dikte: false, meşgul: false, sohbet: false")));
    state().openChat();
    delegate->submitTypedRequest(QStringLiteral("Book a table "));
    EXPECT_EQ(state().chatDraft(), QStringLiteral("Book a table"));
    EXPECT_TRUE(logged(QStringLiteral("İstek reddedildi: bu derleme yayından kaldırıldı.")));
    delegate->talkPressed();
    EXPECT_FALSE(delegate->listening);
    delegate->openClipboardHistory();
    EXPECT_FALSE(state().clipboardOpen());

    VersionGate::shared().apply({});
    AppSettings::shared().setProvider(AIProvider::gemini);
    state().setChatDraft(QString());
    delegate->submitTypedRequest(QStringLiteral("Book a table"));
    EXPECT_EQ(state().chatDraft(), QStringLiteral("Book a table"));
    EXPECT_TRUE(logged(QStringLiteral("İstek reddedildi: Gemini API anahtarı yok — anahtar isteniyor.")));
    EXPECT_TRUE(state().apiKeyPrompt());
    EXPECT_TRUE(state().settingsOpen());
    EXPECT_EQ(AppSettings::shared().defaults().string(QStringLiteral("settingsCategory")), QStringLiteral("ai"));
    EXPECT_TRUE(state().chatMessages().empty());
    EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(FlowTest, TalkSendsTheTranscriptToTheAgent)
{
    delegate->talkPressed();
    ASSERT_TRUE(delegate->listening);
    EXPECT_EQ(state().phase(), AppState::Phase::listening);
    EXPECT_EQ(state().title(), text("status.listening"));
    EXPECT_TRUE(delegate->regionSelector->isActive()) << "the laser marking is open while speaking";
    EXPECT_TRUE(logged(QStringLiteral("Dinleme başladı (motor: SFSpeechRecognizer).")));
    m_recognizer->send(Kind::partial, QStringLiteral("what time"));

    m_server.enqueue(textReply("It is noon."));
    delegate->talkReleased(false);
    EXPECT_FALSE(delegate->regionSelector->isActive());
    EXPECT_EQ(state().phase(), AppState::Phase::thinking);
    EXPECT_TRUE(logged(QStringLiteral("Dinleme bitti — metin bekleniyor.")));
    m_recognizer->send(Kind::final, QStringLiteral("what time is it"));
    ASSERT_TRUE(runUntil([&] { return delegate->runTask.isValid() && delegate->runTask.isFinished(); }));
    EXPECT_TRUE(logged(QStringLiteral("Anlaşılan metin: \"what time is it\"")));
    ASSERT_EQ(m_server.requests().size(), 1u);
    EXPECT_TRUE(lastUserContent(0)[QStringLiteral("text")].toString().endsWith(
        QStringLiteral("# THE USER'S SPOKEN REQUEST\nwhat time is it")));
    ASSERT_EQ(state().chatMessages().size(), 2u);
    EXPECT_EQ(state().chatMessages()[1].text, QStringLiteral("It is noon."));
}

TEST_F(FlowTest, ATapLocksListeningUntilReturnAndSilenceSendsNothing)
{
    HotkeyMonitor& hotkey = *delegate->hotkey;
    delegate->talkPressed();
    delegate->talkReleased(true);
    EXPECT_TRUE(delegate->listeningLocked);
    EXPECT_EQ(state().title(), text("status.listening.on"));
    EXPECT_TRUE(state().listeningFromMenu());
    EXPECT_TRUE(hotkey.needs().testFlag(HotkeyMonitor::FilterNeed::confirm)) << "Return ends the session";
    delegate->talkPressed();
    EXPECT_TRUE(delegate->listening) << "a press while locked is ignored";

    delegate->confirmLocked();
    EXPECT_FALSE(delegate->listening);
    EXPECT_FALSE(hotkey.needs().testFlag(HotkeyMonitor::FilterNeed::confirm));
    for (const char* line : {"Dinleme kilitlendi — tuş bırakıldı, dinleme sürüyor.",
                             "Eller serbest dinleme Enter ile bitiriliyor.",
                             "Dinleme bitti — konuşma algılanmadı, sessizce kapatılıyor."})
        EXPECT_TRUE(logged(QString::fromUtf8(line))) << line;
    EXPECT_FALSE(state().visible());

    // A success line that listening interrupted comes back when nothing was heard.
    state().showSuccess(false);
    delegate->talkPressed();
    delegate->talkReleased(false);
    EXPECT_EQ(state().phase(), AppState::Phase::success);
    EXPECT_TRUE(state().visible());
    EXPECT_TRUE(logged(QStringLiteral("Dinleme bitti — konuşma yok, \"Tamam\" şeridi geri gösteriliyor.")));
    EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(FlowTest, DuringTheTourEachShortcutWorksOnItsOwnPageAndSendsNothing)
{
    state().startOnboarding(0);
    delegate->talkPressed();
    EXPECT_FALSE(delegate->listening);
    EXPECT_TRUE(logged(QStringLiteral("Kısayol yok sayıldı: tur welcome sayfasında, bu kısayol talk sayfasının.")));

    state().startOnboarding(3);
    delegate->talkPressed();
    ASSERT_TRUE(delegate->listening);
    m_recognizer->send(Kind::partial, QStringLiteral("hello"));
    delegate->talkReleased(false);
    m_recognizer->send(Kind::final, QStringLiteral("hello vorlex"));
    ASSERT_TRUE(runUntil([&] { return state().onboardingTalkDone(); })) << "after its 2 s";
    ASSERT_TRUE(runUntil([&] { return delegate->runTask.isFinished(); }));
    EXPECT_EQ(spoke("speakAndWait"), AppSettings::shared().defaults().boolean(QStringLiteral("speakReplies")));
    EXPECT_EQ(state().phase(), AppState::Phase::success);
    EXPECT_TRUE(state().chatMessages().empty());
    EXPECT_TRUE(m_server.requests().empty()) << "the tour's words go to no model";

    // The dictate page's practice field takes the text, never another application.
    state().startOnboarding(4);
    s_qt->clearReports();
    delegate->startDictation();
    ASSERT_TRUE(runUntil([&] { return delegate->dictating; }));
    m_recognizer->send(Kind::partial, QStringLiteral("practice"));
    EXPECT_EQ(state().onboardingPracticeText(), QStringLiteral("practice"));
    delegate->dictationReleased(false);
    m_recognizer->send(Kind::final, QStringLiteral("practice run"));
    ASSERT_TRUE(runUntil([&] { return delegate->dictationFinish.isFinished(); }));
    EXPECT_EQ(state().onboardingPracticeText(), QStringLiteral("practice run"));
    EXPECT_FALSE(state().visible());
    EXPECT_FALSE(fieldShows(QStringLiteral("name"), QStringLiteral("practice"))) << "nothing written outside";
    state().completeOnboarding();
}

TEST_F(FlowTest, EscapeMakesAPendingTranscriptStale)
{
    delegate->talkPressed();
    m_recognizer->send(Kind::partial, QStringLiteral("open the"));
    delegate->talkReleased(false);
    delegate->cancelEverything();
    EXPECT_TRUE(logged(QStringLiteral("İptal (Esc) — dinleme: false, dikte: false, meşgul: true, sohbet: false")));
    EXPECT_EQ(state().phase(), AppState::Phase::notice);
    EXPECT_EQ(state().title(), text("status.stopped"));
    m_recognizer->send(Kind::final, QStringLiteral("open the door"));
    ASSERT_TRUE(runUntil([&] { return delegate->listeningFinish.isFinished(); }));
    EXPECT_TRUE(logged(QStringLiteral("Dinleme durduruldu ama yeni oturum başlamış — eski sonuç yok sayıldı.")));
    EXPECT_TRUE(m_server.requests().empty());
    EXPECT_TRUE(state().chatMessages().empty());

    // Idle, with the chat open and the application active, Escape closes the chat.
    state().openChat();
    delegate->cancelEverything();
    EXPECT_EQ(state().chatOpen(), QGuiApplication::applicationState() != Qt::ApplicationActive);
}

TEST_F(FlowTest, DictationCountsTheCutOffAtFiftyFiveSecondsAndKeepsTheTextOnTheClipboard)
{
    // No field takes text: the text goes to the clipboard and the user is told so.
    focusFixture(QStringLiteral("Send"), false);
    struct Case {
        std::chrono::milliseconds held;
        int64_t suspects;
    };
    for (const Case c : {Case{54900ms, 0}, Case{55000ms, 1}}) {
        const Metrics::Bucket before = Metrics::shared().bucket();
        delegate->startDictation();
        ASSERT_TRUE(runUntil([&] { return delegate->dictating; }));
        EXPECT_TRUE(state().dictationLimitBadge());
        EXPECT_TRUE(logged(QStringLiteral("Dikte başladı (motor: SFSpeechRecognizer, canlı: false).")));
        m_recognizer->send(Kind::partial, QStringLiteral("hello"));
        m_clock.advance(c.held);
        delegate->dictationReleased(false);
        EXPECT_FALSE(state().dictationLimitBadge());
        EXPECT_EQ(state().title(), text("status.writing"));
        m_recognizer->send(Kind::final, QStringLiteral("hello there"));
        ASSERT_TRUE(runUntil([&] { return delegate->dictationFinish.isFinished(); }));
        EXPECT_EQ(state().title(), text("status.copied"));
        EXPECT_EQ(state().detail(), text("status.copied.detail"));
        EXPECT_TRUE(logged(QStringLiteral("Dikte metni: \"hello there\"")));
        EXPECT_EQ(Clipboard::shared().text(), QStringLiteral("hello there"));
        const Metrics::Bucket& after = Metrics::shared().bucket();
        EXPECT_EQ(count(after.errors, "dictation_cutoff_suspect") - count(before.errors, "dictation_cutoff_suspect"),
                  c.suspects)
            << c.held.count();
        EXPECT_EQ(count(after.errors, "dictation_not_inserted") - count(before.errors, "dictation_not_inserted"), 1);
        EXPECT_EQ(count(after.runs, "dictation") - count(before.runs, "dictation"), 1);
    }
    EXPECT_EQ(delegate->lastDictationEngine, QStringLiteral("classic"));
}

TEST_F(FlowTest, ADictationStillBeingDecodedSaysSoAndOneCutShortSaysWhy)
{
    focusFixture(QStringLiteral("Send"), false);
    delegate->startDictation();
    ASSERT_TRUE(runUntil([&] { return delegate->dictating; }));
    m_recognizer->queued = 4s;
    delegate->dictationReleased(false);
    EXPECT_EQ(state().title(), text("status.finishing")) << "nothing heard yet, but audio is still being decoded";
    EXPECT_TRUE(state().visible());
    m_recognizer->queued = {};
    m_recognizer->send(Kind::final, QStringLiteral("all of it"));
    ASSERT_TRUE(runUntil([&] { return delegate->dictationFinish.isFinished(); }));
    EXPECT_EQ(state().title(), text("status.copied"));

    // A run that broke off after some words gives them, and says that the rest is missing.
    delegate->startDictation();
    ASSERT_TRUE(runUntil([&] { return delegate->dictating; }));
    m_recognizer->send(Kind::partial, QStringLiteral("half of"));
    m_recognizer->send(Kind::error, QString(), 42);
    delegate->dictationReleased(false);
    ASSERT_TRUE(runUntil([&] { return delegate->dictationFinish.isFinished(); }));
    EXPECT_EQ(Clipboard::shared().text(), QStringLiteral("half of"));
    EXPECT_EQ(state().title(), text("status.copied"));
    EXPECT_EQ(state().detail(), *SpeechRecognizer::errorMessage(42));
    EXPECT_TRUE(logged(QStringLiteral("Dikte yarıda kaldı: ") + *SpeechRecognizer::errorMessage(42)));
}

TEST_F(FlowTest, ADictatedSecretIsLoggedByItsLengthOnly)
{
    focusFixture(QStringLiteral("password"));
    delegate->startDictation();
    ASSERT_TRUE(runUntil([&] { return delegate->dictating; }));
    delegate->dictationReleased(false);
    m_recognizer->send(Kind::final, QStringLiteral("hunter two"));
    ASSERT_TRUE(runUntil([&] { return delegate->dictationFinish.isFinished(); }));
    m_log += takeLog();
    EXPECT_TRUE(m_log.contains(QStringLiteral("Dikte metni: 10 karakter (parola alanı).")));
    for (const QString& line : m_log)
        EXPECT_FALSE(line.contains(QStringLiteral("hunter"))) << line.toStdString();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->hasFormat(QString::fromLatin1(Clipboard::kPasswordHint))) << "marked for clipboard histories";
}

TEST_F(FlowTest, TheClipboardKeysDriveTheHistoryPage)
{
    ClipboardStore& store = *delegate->clipboardStore;
    copyAll(store, {textItem("third"), textItem("second"), textItem("first")});
    const std::vector<ClipboardItem>& items = store.items();
    const QUuid third = items[2].id;
    HotkeyMonitor& hotkey = *delegate->hotkey;
    EXPECT_FALSE(delegate->handleClipboardKey(HotkeyMonitor::ClipboardKey::down)) << "closed: not consumed";

    delegate->openClipboardHistory();
    EXPECT_TRUE(logged(QStringLiteral("Pano geçmişi açılıyor (3 satır).")));
    EXPECT_TRUE(hotkey.needs().testFlag(HotkeyMonitor::FilterNeed::clipboardKeys));
    struct Step {
        HotkeyMonitor::ClipboardKey key;
        int selection;
    };
    using K = HotkeyMonitor::ClipboardKey;
    for (const Step step : {Step{K::up, 0}, Step{K::down, 1}, Step{K::down, 2}, Step{K::down, 2}}) {
        EXPECT_TRUE(delegate->handleClipboardKey(step.key));
        EXPECT_EQ(state().clipboardSelection(), step.selection);
    }
    const int64_t pastes = count(Metrics::shared().bucket().runs, "clipboard");
    EXPECT_TRUE(delegate->handleClipboardKey(K::confirm));
    EXPECT_FALSE(state().clipboardOpen());
    EXPECT_FALSE(hotkey.needs().testFlag(HotkeyMonitor::FilterNeed::clipboardKeys));
    EXPECT_EQ(items[0].id, third) << "the pasted entry moves to the top";
    EXPECT_EQ(Clipboard::shared().text(), QStringLiteral("third"));
    EXPECT_TRUE(ClipboardWatcher::isOwnChange(Clipboard::shared().changeCount())) << "not recorded again";
    EXPECT_EQ(count(Metrics::shared().bucket().runs, "clipboard"), pastes + 1);
    EXPECT_TRUE(runUntil([] { return fieldShows(QStringLiteral("name"), QStringLiteral("third")); }))
        << "pasted into the application in front";
    EXPECT_TRUE(runUntil(controlReleased)) << "the paste lets go of its keys";

    // The hotkey toggles the page; an empty history keeps the selection at 0.
    delegate->openClipboardHistory();
    delegate->openClipboardHistory();
    EXPECT_FALSE(state().clipboardOpen());
    store.clear();
    delegate->openClipboardHistory();
    EXPECT_TRUE(delegate->handleClipboardKey(K::down));
    EXPECT_EQ(state().clipboardSelection(), 0);
    EXPECT_TRUE(delegate->handleClipboardKey(K::confirm)) << "nothing to paste, still the page's key";
    EXPECT_TRUE(delegate->handleClipboardKey(K::close));
    EXPECT_FALSE(state().clipboardOpen());

    ClipboardItem files;
    files.id = QUuid::createUuid();
    files.kind = ClipboardItem::Kind::file;
    files.text = QStringLiteral("/tmp/a.txt\n/tmp/b.txt\n\n/tmp/c d.txt");
    EXPECT_TRUE(delegate->writeClipboardItem(files));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->urls(), (QList<QUrl>{QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile("/tmp/b.txt"),
                                         QUrl::fromLocalFile("/tmp/c d.txt")}));
}

TEST_F(FlowTest, AHotkeyRestartGivesBothFiltersBack)
{
    HotkeyMonitor& hotkey = *delegate->hotkey;
    delegate->talkPressed();
    delegate->talkReleased(true);
    state().openClipboard();
    const HotkeyMonitor::FilterNeeds both = HotkeyMonitor::FilterNeed::confirm | HotkeyMonitor::FilterNeed::clipboardKeys;
    ASSERT_EQ(hotkey.needs(), both);
    delegate->restartHotkeys(true);
    EXPECT_EQ(hotkey.needs(), both) << "a locked session still ends with Return";
    delegate->confirmLocked();
    EXPECT_EQ(hotkey.needs(), HotkeyMonitor::FilterNeeds(HotkeyMonitor::FilterNeed::clipboardKeys));

    // Held modifiers reach the tour only while it runs.
    delegate->mirrorModifierFlags(KeyMap::control);
    EXPECT_EQ(state().onboardingHeldModifiers(), HeldModifiers());
    state().startOnboarding(4);
    delegate->mirrorModifierFlags(KeyMap::control | KeyMap::fn);
    EXPECT_EQ(state().onboardingHeldModifiers(), (HeldModifiers{true, false, true}));
    state().completeOnboarding();
}

TEST_F(FlowTest, TheIslandsActionsReachTheServicesAndNothingOnceTheDelegateIsGone)
{
    NotchActions actions = delegate->makeNotchActions();
    // The title classifier asks the local model here, which is not on disk: one info line for
    // the reminder without a task prompt, none for the one with it.
    const auto skips = [] {
        flushLog();
        QFile log(Paths::logFile());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).count(QStringLiteral("Hatırlatıcı görev algılama atlandı")) : -1;
    };
    const int skipped = skips();
    actions.snoozeReminder(QUuid::createUuid());
    const QDateTime later = Clock::shared().now().addSecs(3600);
    actions.createReminder(QStringLiteral("Call Ada"), later, ReminderRepeat(), QStringLiteral("Prepare"));
    ASSERT_EQ(delegate->reminderCenter->store().count(), 1);
    const Reminder made = delegate->reminderCenter->store().reminders().front();
    EXPECT_EQ(made.taskPrompt, QStringLiteral("Prepare"));
    actions.snoozeReminder(made.id);
    EXPECT_TRUE(delegate->reminderCenter->store().find(made.id)->snoozedUntil);
    actions.createReminder(QStringLiteral("Call Ada"), later, ReminderRepeat(), std::nullopt);
    ASSERT_TRUE(runUntil([&] { return delegate->islandWork.isFinished(); }));
    EXPECT_EQ(skips(), skipped + 1);
    actions.resolveMCPPrompt(true);
    EXPECT_FALSE(state().mcpPrompt());

    // Deleting the active chat stops its request and speech; another chat's does not.
    m_calls.clear();
    m_speaker->calls.clear();
    actions.deleteSession(QUuid::createUuid());
    EXPECT_FALSE(spoke("stop"));
    actions.deleteSession(state().activeSession().id);
    EXPECT_TRUE(spoke("stop"));

    actions.startMeetingFromPrompt();
    ASSERT_TRUE(runUntil([&] { return delegate->islandWork.isFinished(); }));
    // The start ran: without a microphone on this desktop it says why.
    EXPECT_TRUE(delegate->meetingCenter->isRecording() || !delegate->meetingCenter->lastErrorMessageText().isEmpty());
    EXPECT_TRUE(state().meetingsOpen());
    EXPECT_TRUE(logged(QStringLiteral("Toplantılar paneli açılıyor.")));

    const ChecklistActions checklist = delegate->makeChecklistActions();
    settleJobs();
    delegate->shutDown();
    delegate.reset();
    m_calls.clear();
    takeLog();
    actions.snoozeReminder(QUuid::createUuid());
    actions.sendChat(QStringLiteral("Hello"));
    actions.openTasks();
    actions.toggleMeetingRecording();
    checklist.openClipboard();
    checklist.openSettings(QStringLiteral("ai"));
    EXPECT_TRUE(m_calls.isEmpty()) << m_calls.join(", ").toStdString();
    EXPECT_TRUE(takeLog().isEmpty());
}

TEST_F(FlowTest, TheAgentReadsAndPastesTheClipboardHistory)
{
    ClipboardStore& store = *delegate->clipboardStore;
    ClipboardItem image;
    image.id = QUuid::createUuid();
    image.kind = ClipboardItem::Kind::image;
    image.date = QDateTime::currentDateTimeUtc();
    // Bytes that decode as no picture.
    store.add(image, QByteArray("not a picture"));
    ClipboardItem first = textItem("first");
    first.sourceApp = QStringLiteral("Editor");
    copyAll(store, {textItem("second"), first});
    const std::vector<ClipboardItem>& items = store.items();
    Agent& agent = *delegate->agent;
    const auto textOf = [](const ToolOutcome& outcome) {
        if (const auto* t = std::get_if<ToolOutcome::Text>(&outcome.value()))
            return QStringLiteral("text: ") + t->text;
        if (const auto* f = std::get_if<ToolOutcome::Failure>(&outcome.value()))
            return QStringLiteral("failure: ") + f->text;
        return QStringLiteral("image");
    };
    EXPECT_TRUE(textOf(agent.onClipboardHistory(std::nullopt, 0)).startsWith(QStringLiteral("text: 1. [text] first — Editor, ")))
        << "a limit of 0 lists one entry";
    EXPECT_EQ(textOf(agent.onClipboardHistory(std::nullopt, std::nullopt)).count(QLatin1Char('\n')), 2);
    EXPECT_EQ(textOf(agent.onClipboardHistory(0, std::nullopt)),
              QStringLiteral("failure: There is no entry at position 0; the history has 3."));
    EXPECT_EQ(textOf(agent.onClipboardHistory(2, std::nullopt)), QStringLiteral("text: second"));
    EXPECT_EQ(textOf(agent.onClipboardHistory(3, std::nullopt)), QStringLiteral("failure: That image could not be read."));
    EXPECT_EQ(textOf(agent.onPasteClipboard(4)), QStringLiteral("failure: There is no entry at position 4; the history has 3."));
    EXPECT_EQ(textOf(agent.onPasteClipboard(2)), QStringLiteral("text: Entry 2 was pasted where the cursor is."));
    EXPECT_EQ(Clipboard::shared().text(), QStringLiteral("second"));
    EXPECT_TRUE(runUntil([] { return fieldShows(QStringLiteral("name"), QStringLiteral("second")); }));
    EXPECT_TRUE(runUntil(controlReleased)) << "the paste lets go of its keys";
    // An empty picture file is nothing to paste: a failure, and the entry keeps its place.
    ASSERT_EQ(items[2].kind, ClipboardItem::Kind::image);
    QFile empty(*items[2].imagePath());
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly | QIODevice::Truncate));
    empty.close();
    EXPECT_EQ(textOf(agent.onPasteClipboard(3)), QStringLiteral("failure: ") + text("clipboard.error.write"));
    EXPECT_EQ(items[2].id, image.id);
    EXPECT_EQ(Clipboard::shared().text(), QStringLiteral("second")) << "what was copied stays";
    EXPECT_FALSE(agent.hasMeetings());
    EXPECT_FALSE(agent.onCancelReminder(QUuid::createUuid()));

    const auto paste = agent.onPasteClipboard;
    delegate->shutDown();
    delegate.reset();
    EXPECT_EQ(textOf(paste(1)), QStringLiteral("failure: Clipboard history is unavailable right now."));
}

TEST_F(FlowTest, AVoiceChatEndsOnce)
{
    state().setVoiceChatActive(true);
    delegate->voiceChatStatus(RealtimeSession::Status::speaking);
    EXPECT_EQ(state().phase(), AppState::Phase::speaking);
    EXPECT_EQ(state().title(), text("status.voicechat.speaking"));
    delegate->voiceChatEnded(std::nullopt);
    EXPECT_FALSE(state().voiceChatActive());
    delegate->voiceChatEnded(QStringLiteral("late"));
    m_log += takeLog();
    EXPECT_EQ(m_log.count(QStringLiteral("Sesli sohbet kapandı.")), 1);
}

TEST_F(FlowTest, AControlDoubleTapOpensTheChatAndTheAnswerArrives)
{
    delegate->restartHotkeys(true);
    HotkeyMonitor& hotkey = *delegate->hotkey;
    ASSERT_TRUE(hotkey.isFiltering());
    m_clock.advance(1s);
    XTestKeyboard keyboard;
    const auto tapControl = [&] {
        keyboard.press(KeyMap::xkLeftControl);
        ASSERT_TRUE(test::processEventsBlockingUntil([&] { return hotkey.flags() & KeyMap::control; }));
        keyboard.release(KeyMap::xkLeftControl);
        ASSERT_TRUE(test::processEventsBlockingUntil([&] { return !(hotkey.flags() & KeyMap::control); }));
    };
    tapControl();
    m_clock.advance(200ms);
    tapControl();
    ASSERT_TRUE(test::processEventsBlockingUntil([&] { return state().chatOpen(); }));
    EXPECT_TRUE(logged(QStringLiteral("Yazma modu açılıyor.")));
    QQuickWindow* panel = delegate->notch->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(test::processEventsBlockingUntil([&] { return QGuiApplication::focusWindow() == panel; }))
        << "the island takes the keyboard";

    // Into the chat's field, then Return, through the X server.
    QQuickItem* field = nullptr;
    ASSERT_TRUE(test::processEventsUntil([&] {
        field = itemNamed(panel->contentItem(), QStringLiteral("chatField"));
        return field && field->isVisible() && field->width() > 0;
    })) << "the chat page shows its field";
    // The field takes the island's keyboard focus as a click on it would.
    field->forceActiveFocus();
    ASSERT_TRUE(test::processEventsBlockingUntil([&] { return field->hasActiveFocus(); }));
    // h, e, l, l, o on the harness's US layout.
    keyboard.type({43, 26, 46, 46, 32});
    ASSERT_TRUE(test::processEventsBlockingUntil([&] { return state().chatDraft() == QLatin1String("hello"); }));
    m_server.enqueue(textReply("Here it is."));
    keyboard.type({KeyMap::xkReturn});
    ASSERT_TRUE(test::processEventsBlockingUntil([&] { return delegate->runTask.isValid(); }));
    ASSERT_TRUE(runUntil([&] { return delegate->runTask.isFinished(); }));
    ASSERT_EQ(state().chatMessages().size(), 2u);
    EXPECT_EQ(state().chatMessages()[0].text, QStringLiteral("hello"));
    EXPECT_EQ(state().chatMessages()[1].text, QStringLiteral("Here it is."));

    // A second double-tap closes the chat again.
    m_clock.advance(1s);
    tapControl();
    m_clock.advance(200ms);
    tapControl();
    ASSERT_TRUE(test::processEventsBlockingUntil([&] { return !state().chatOpen(); }));
    EXPECT_EQ(state().restorePanel(), AppState::RestorePanel::menu);
}

} // namespace
} // namespace vorlex
