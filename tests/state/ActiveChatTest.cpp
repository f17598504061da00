#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "state/AppState.h"
#include "state/chats/ChatStore.h"
#include "support/CountingUuids.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QThreadPool>

#include <condition_variable>
#include <mutex>

using namespace vorlex;
using namespace std::chrono_literals;
using Role = ChatMessage::Role;

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ActiveChatTest : public testing::Test {
protected:
    ~ActiveChatTest() override { AppState::setTextExtractor({}); }

    static QString settingsPath() { return test::TemporaryHome::path() + QStringLiteral("/settings.json"); }

    static QStringList sessionFiles()
    {
        ChatStore::drain();
        return QDir(ChatStore::folder()).entryList(QDir::Files);
    }

    static QString logText()
    {
        flushLog();
        return QString::fromUtf8(readFile(Paths::logFile()));
    }

    // A file of this test's home; the files need not exist to be attached.
    static QUrl file(const QString& name) { return QUrl::fromLocalFile(test::TemporaryHome::path() + u'/' + name); }

    static ChatSession storedSession(const QString& text)
    {
        ChatSession session = ChatSession::fresh();
        session.messages.push_back(ChatMessage::make(Role::user, text));
        session.deriveTitle();
        ChatStore::save(session);
        ChatStore::drain();
        return session;
    }

    test::ManualClock clock;
    test::CountingUuids uuids;
    SettingsStore settings{settingsPath()};
};

TEST_F(ActiveChatTest, AStreamedReplyEndsInOneSessionFileEqualToTheGoldenFile)
{
    AppState state(settings);
    EXPECT_TRUE(state.chatMessages().empty());
    state.appendChatMessage(ChatMessage::make(Role::user, QStringLiteral("  What is on my screen?\n")));
    clock.advance(2s);
    state.appendStreamingDelta(QStringLiteral("It"));
    state.appendStreamingDelta(QStringLiteral("It shows"));
    // Shown at once, stored only when the reply ends.
    ASSERT_EQ(state.chatMessages().size(), 2u);
    EXPECT_EQ(state.chatMessages().back().text, QStringLiteral("It shows"));
    EXPECT_EQ(state.activeSession().messages.size(), 1u);
    state.appendStreamingDelta(QStringLiteral("It shows a calendar with \"two\" meetings."));
    clock.advance(3s);
    state.finishStreamingMessage();
    EXPECT_TRUE(state.streamingMessageID().isNull());
    EXPECT_EQ(state.activeSession().messages, state.chatMessages());

    const QStringList files = sessionFiles();
    ASSERT_EQ(files, QStringList{QStringLiteral("00000000-0000-4000-8000-000000000001.json")});
    const QByteArray golden = readFile(QStringLiteral(VORLEX_STATE_FIXTURES "/streamed-session.json"));
    ASSERT_FALSE(golden.isEmpty());
    EXPECT_EQ(readFile(ChatStore::folder() + u'/' + files.front()), golden);

    // The next launch resumes it.
    AppState next(settings);
    EXPECT_EQ(next.activeSession().id, test::CountingUuids::number(1));
    EXPECT_EQ(next.chatMessages(), state.chatMessages());
}

TEST_F(ActiveChatTest, ADiscardedReplyLeavesNoTrace)
{
    AppState state(settings);
    state.appendStreamingDelta(QString());
    EXPECT_TRUE(state.chatMessages().empty());
    EXPECT_TRUE(state.streamingMessageID().isNull());

    state.appendStreamingDelta(QStringLiteral("Half a th"));
    state.appendStreamingDelta(QStringLiteral("Half a th"));
    ASSERT_EQ(state.chatMessages().size(), 1u);
    state.discardStreamingMessage();
    EXPECT_TRUE(state.chatMessages().empty());
    EXPECT_TRUE(state.streamingMessageID().isNull());
    // Neither a discard nor a finish without a stream writes anything.
    state.finishStreamingMessage();
    EXPECT_TRUE(sessionFiles().isEmpty());

    state.appendChatMessage(ChatMessage::make(Role::user, QStringLiteral("Hello")));
    const QStringList files = sessionFiles();
    ASSERT_EQ(files.size(), 1);
    const QByteArray saved = readFile(ChatStore::folder() + u'/' + files.front());
    state.appendStreamingDelta(QStringLiteral("Hi th"));
    state.discardStreamingMessage();
    ASSERT_EQ(state.chatMessages().size(), 1u);
    EXPECT_EQ(state.chatMessages().front().text, QStringLiteral("Hello"));
    EXPECT_EQ(sessionFiles(), files);
    EXPECT_EQ(readFile(ChatStore::folder() + u'/' + files.front()), saved);
    // A new stream after a discard is a new message.
    state.appendStreamingDelta(QStringLiteral("Hi there"));
    EXPECT_EQ(state.chatMessages().size(), 2u);
}

TEST_F(ActiveChatTest, AtMostSixFilesArePendingEachOnce)
{
    AppState state(settings);
    for (int i = 1; i <= 7; ++i)
        state.addAttachment(file(QStringLiteral("page%1.pdf").arg(i)));
    ASSERT_EQ(state.chatPendingAttachments().size(), 6u);
    for (int i = 0; i < 6; ++i) {
        const ChatAttachment& attachment = state.chatPendingAttachments()[size_t(i)];
        EXPECT_EQ(attachment.fileName, QStringLiteral("page%1.pdf").arg(i + 1));
        EXPECT_EQ(attachment.path, file(attachment.fileName).toLocalFile());
        EXPECT_FALSE(attachment.bookmark);
    }
    EXPECT_TRUE(state.showsPendingAttachments());
    state.setChatHistoryOpen(true);
    EXPECT_FALSE(state.showsPendingAttachments());

    state.removeAttachment(state.chatPendingAttachments().front().id);
    state.addAttachment(file(QStringLiteral("page2.pdf")));
    EXPECT_EQ(state.chatPendingAttachments().size(), 5u);
    state.addAttachment(file(QStringLiteral("notes.txt")));
    EXPECT_EQ(state.chatPendingAttachments().back().fileName, QStringLiteral("notes.txt"));
}

TEST_F(ActiveChatTest, ExtractedTextReachesOnlyAFileThatIsStillPending)
{
    // The extractor waits until the test lets each file's text through.
    std::mutex mutex;
    std::condition_variable released;
    QStringList open;
    int started = 0;
    AppState::setTextExtractor([&](const ChatAttachment& attachment) -> std::optional<QString> {
        std::unique_lock lock(mutex);
        ++started;
        released.wait(lock, [&] { return open.contains(attachment.fileName); });
        if (attachment.fileName.endsWith(QStringLiteral(".png")))
            return std::nullopt;
        return QStringLiteral("text of ") + attachment.fileName;
    });
    const auto release = [&](const QString& name) {
        std::lock_guard lock(mutex);
        open.append(name);
        released.notify_all();
    };

    AppState state(settings);
    state.addAttachment(file(QStringLiteral("kept.pdf")));
    state.addAttachment(file(QStringLiteral("removed.pdf")));
    state.addAttachment(file(QStringLiteral("photo.png")));
    ASSERT_TRUE(test::processEventsUntil([&] {
        std::lock_guard lock(mutex);
        return started == 3;
    }));
    state.removeAttachment(state.chatPendingAttachments()[1].id);
    release(QStringLiteral("removed.pdf"));
    release(QStringLiteral("photo.png"));
    release(QStringLiteral("kept.pdf"));
    ASSERT_TRUE(test::processEventsUntil([&] { return state.chatPendingAttachments().front().extractedText.has_value(); }));
    EXPECT_EQ(state.chatPendingAttachments().front().extractedText, QStringLiteral("text of kept.pdf"));
    ASSERT_EQ(state.chatPendingAttachments().size(), 2u);
    EXPECT_EQ(state.chatPendingAttachments()[1].fileName, QStringLiteral("photo.png"));
    // Let the late result of the removed file arrive, if it were to.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(state.chatPendingAttachments()[1].extractedText);
}

TEST_F(ActiveChatTest, NewSessionStartsOnlyWhenTheChatHasMessages)
{
    AppState state(settings);
    const QUuid first = state.activeSession().id;
    state.addAttachment(file(QStringLiteral("a.txt")));
    state.addAttachment(file(QStringLiteral("b.txt")));
    state.setChatHistoryOpen(true);
    state.setChatContentHeight(240);
    state.newChatSession();
    EXPECT_EQ(state.activeSession().id, first);
    EXPECT_EQ(state.chatPendingAttachments().size(), 2u);
    EXPECT_FALSE(state.chatHistoryOpen());
    EXPECT_EQ(state.chatContentHeight(), 0);

    state.appendChatMessage(ChatMessage::make(Role::user, QStringLiteral("First")));
    clock.advance(1min);
    state.newChatSession();
    EXPECT_NE(state.activeSession().id, first);
    EXPECT_TRUE(state.activeSession().title.isEmpty());
    EXPECT_EQ(state.activeSession().createdAt, clock.now());
    EXPECT_TRUE(state.chatMessages().empty());
    EXPECT_TRUE(state.chatPendingAttachments().empty());
    // The empty session is written with its first message, not before.
    EXPECT_EQ(sessionFiles().size(), 1);
    EXPECT_TRUE(logText().contains(QStringLiteral("Yeni sohbet oturumu açıldı.")));
}

TEST_F(ActiveChatTest, OpeningAStoredSessionReplacesTheChatUnlessItCannotBeRead)
{
    const ChatSession stored = storedSession(QStringLiteral("Plan the trip"));
    AppState state(settings);
    ASSERT_EQ(state.activeSession().id, stored.id);
    state.newChatSession();
    state.appendChatMessage(ChatMessage::make(Role::user, QStringLiteral("Current")));
    state.addAttachment(file(QStringLiteral("x.pdf")));
    const QUuid current = state.activeSession().id;

    // The active one: only the list closes.
    state.setChatHistoryOpen(true);
    state.openChatSession(current);
    EXPECT_FALSE(state.chatHistoryOpen());
    EXPECT_EQ(state.chatPendingAttachments().size(), 1u);

    // Gone since the list was made: nothing changes, nothing is said.
    state.openChatSession(QUuid::createUuid());
    EXPECT_EQ(state.activeSession().id, current);
    EXPECT_EQ(state.chatPendingAttachments().size(), 1u);

    // Unreadable: logged, nothing changes, and the file stays.
    const QUuid broken = QUuid::createUuid();
    {
        QFile file(ChatStore::fileFor(broken));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"id\": 1}");
    }
    state.openChatSession(broken);
    EXPECT_EQ(state.activeSession().id, current);
    EXPECT_TRUE(logText().contains(QStringLiteral("Sohbet dosyası okunamadı (%1.json): ").arg(UuidSource::text(broken))));
    EXPECT_TRUE(QFile::exists(ChatStore::fileFor(broken)));

    state.openChatSession(stored.id);
    EXPECT_EQ(state.activeSession().id, stored.id);
    EXPECT_EQ(state.chatMessages(), stored.messages);
    EXPECT_TRUE(state.chatPendingAttachments().empty());
    EXPECT_TRUE(logText().contains(QStringLiteral("Geçmiş oturum açıldı: Plan the trip")));
}

TEST_F(ActiveChatTest, DeletingTheActiveSessionEmptiesTheChat)
{
    const ChatSession other = storedSession(QStringLiteral("Older"));
    clock.advance(1min);
    AppState state(settings);
    state.newChatSession();
    state.appendChatMessage(ChatMessage::make(Role::user, QStringLiteral("Newer")));
    const QUuid active = state.activeSession().id;
    ChatStore::drain();
    state.setChatSessions(ChatStore::recentSummaries(100));
    ASSERT_EQ(state.chatSessions().size(), 2u);

    state.deleteChatSession(other.id);
    EXPECT_EQ(state.chatMessages().size(), 1u);
    EXPECT_EQ(state.activeSession().id, active);
    ASSERT_EQ(state.chatSessions().size(), 1u);
    EXPECT_EQ(state.chatSessions().front().id, active);

    state.addAttachment(file(QStringLiteral("x.pdf")));
    state.deleteChatSession(active);
    EXPECT_TRUE(state.chatMessages().empty());
    EXPECT_TRUE(state.chatPendingAttachments().empty());
    EXPECT_TRUE(state.chatSessions().empty());
    EXPECT_NE(state.activeSession().id, active);
    EXPECT_TRUE(sessionFiles().isEmpty());
    EXPECT_TRUE(logText().contains(QStringLiteral("Sohbet oturumu silindi.")));
}

} // namespace
