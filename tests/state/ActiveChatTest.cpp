#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "foundation/SerialQueue.h"
#include "state/ActiveChat.h"
#include "state/AppState.h"
#include "state/chats/ChatStore.h"
#include "support/CountingUuids.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include <atomic>

#include <condition_variable>
#include <future>
#include <mutex>
#include <new>
#include <utility>

using namespace vorlex;
using namespace std::chrono_literals;
using Role = ChatMessage::Role;

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Holds the store's queue until released, so the saves and removals behind it stay queued.
class QueueGate {
public:
    QueueGate()
    {
        ChatStore::ioQueue().post([opened = m_open.get_future().share()] { opened.wait(); });
    }
    ~QueueGate() { release(); }

    void release()
    {
        if (std::exchange(m_held, false))
            m_open.set_value();
    }

private:
    std::promise<void> m_open;
    bool m_held = true;
};

// An extractor that holds each file until the test lets it through or its reading is cancelled;
// it runs on the chat's extraction thread.
class HeldExtractor {
public:
    AppState::TextExtractor extractor()
    {
        return [this](const ChatAttachment& attachment, const CancelToken& token) -> std::optional<QString> {
            const QString name = attachment.fileName;
            // Registered before the lock is taken: it runs at once when already cancelled.
            const CancelRegistration woken = token.onCancel([this] {
                std::lock_guard lock(m_mutex);
                m_changed.notify_all();
            });
            std::unique_lock lock(m_mutex);
            m_started.append(name);
            m_changed.wait(lock, [&] { return m_released.contains(name) || token.isCancelled(); });
            if (token.isCancelled())
                m_cancelled.append(name);
            if (name.startsWith(QStringLiteral("throws")))
                throw std::bad_alloc();
            if (name.startsWith(QStringLiteral("odd")))
                throw 42;
            if (name.endsWith(QStringLiteral(".png")))
                return std::nullopt;
            return QStringLiteral("text of ") + name;
        };
    }

    void release(const QString& name)
    {
        std::lock_guard lock(m_mutex);
        m_released.append(name);
        m_changed.notify_all();
    }

    bool started(const QString& name)
    {
        std::lock_guard lock(m_mutex);
        return m_started.contains(name);
    }

    QStringList cancelled()
    {
        std::lock_guard lock(m_mutex);
        return m_cancelled;
    }

    // Waits until the main thread has taken the text of a file that is still pending. The
    // chat reads one file at a time, so every file added before it has been dealt with too.
    void settle(AppState& state, const QString& name, const QUrl& url)
    {
        state.addAttachment(url);
        release(name);
        ASSERT_TRUE(test::processEventsUntil([&] {
            const std::vector<ChatAttachment>& pending = state.chatPendingAttachments();
            return std::any_of(pending.begin(), pending.end(), [&](const ChatAttachment& attachment) {
                return attachment.fileName == name && attachment.extractedText;
            });
        }));
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_released;
    QStringList m_started;
    QStringList m_cancelled;
};

class ActiveChatTest : public testing::Test {
protected:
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
    next.chat().resume();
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
    HeldExtractor held;
    AppState state(settings, held.extractor());
    state.addAttachment(file(QStringLiteral("kept.pdf")));
    state.addAttachment(file(QStringLiteral("removed.pdf")));
    state.addAttachment(file(QStringLiteral("photo.png")));
    ASSERT_TRUE(test::processEventsUntil([&] { return held.started(QStringLiteral("kept.pdf")); }));
    state.removeAttachment(state.chatPendingAttachments()[1].id);
    held.release(QStringLiteral("removed.pdf"));
    held.release(QStringLiteral("photo.png"));
    held.release(QStringLiteral("kept.pdf"));
    ASSERT_TRUE(test::processEventsUntil([&] { return state.chatPendingAttachments().front().extractedText.has_value(); }));
    EXPECT_EQ(state.chatPendingAttachments().front().extractedText, QStringLiteral("text of kept.pdf"));
    ASSERT_EQ(state.chatPendingAttachments().size(), 2u);
    EXPECT_EQ(state.chatPendingAttachments()[1].fileName, QStringLiteral("photo.png"));
    // Let the late result of the removed file arrive, if it were to.
    held.settle(state, QStringLiteral("last.txt"), file(QStringLiteral("last.txt")));
    EXPECT_FALSE(state.chatPendingAttachments()[1].extractedText);
    // The removed file's reading was called off before it began.
    EXPECT_FALSE(held.started(QStringLiteral("removed.pdf")));
}

TEST_F(ActiveChatTest, RemovingAFileCancelsTheReadingOfItsText)
{
    HeldExtractor held;
    AppState state(settings, held.extractor());
    state.addAttachment(file(QStringLiteral("long.pdf")));
    ASSERT_TRUE(test::processEventsUntil([&] { return held.started(QStringLiteral("long.pdf")); }));
    state.removeAttachment(state.chatPendingAttachments().front().id);
    // The test's reader answers even so: its late text is dropped.
    held.settle(state, QStringLiteral("next.txt"), file(QStringLiteral("next.txt")));
    EXPECT_EQ(held.cancelled(), QStringList{QStringLiteral("long.pdf")});
    ASSERT_EQ(state.chatPendingAttachments().size(), 1u);
    EXPECT_EQ(state.chatPendingAttachments().front().extractedText, QStringLiteral("text of next.txt"));

    // Files that leave with their session stop being read as well.
    state.appendChatMessage(ChatMessage::make(Role::user, QStringLiteral("Read these")));
    state.addAttachment(file(QStringLiteral("left.pdf")));
    ASSERT_TRUE(test::processEventsUntil([&] { return held.started(QStringLiteral("left.pdf")); }));
    state.newChatSession();
    held.settle(state, QStringLiteral("after.txt"), file(QStringLiteral("after.txt")));
    EXPECT_TRUE(held.cancelled().contains(QStringLiteral("left.pdf")));
}

TEST_F(ActiveChatTest, AReaderThatThrowsGivesNoTextAndTheNextFileIsStillRead)
{
    HeldExtractor held;
    AppState state(settings, held.extractor());
    state.addAttachment(file(QStringLiteral("throws-out-of-memory.pdf")));
    state.addAttachment(file(QStringLiteral("odd.pdf")));
    held.release(QStringLiteral("throws-out-of-memory.pdf"));
    held.release(QStringLiteral("odd.pdf"));
    held.settle(state, QStringLiteral("fine.txt"), file(QStringLiteral("fine.txt")));
    ASSERT_EQ(state.chatPendingAttachments().size(), 3u);
    EXPECT_FALSE(state.chatPendingAttachments()[0].extractedText);
    EXPECT_FALSE(state.chatPendingAttachments()[1].extractedText);
}

TEST_F(ActiveChatTest, ReadingTextsLeavesTheSharedPoolFree)
{
    HeldExtractor held;
    std::atomic<int> priority = -1;
    AppState state(settings, [&, inner = held.extractor()](const ChatAttachment& attachment, const CancelToken& token) {
        priority = int(QThread::currentThread()->priority());
        return inner(attachment, token);
    });
    state.addAttachment(file(QStringLiteral("slow.pdf")));
    ASSERT_TRUE(test::processEventsUntil([&] { return held.started(QStringLiteral("slow.pdf")); }));
    // Thumbnails run on the shared pool: a reading in progress holds none of its threads.
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    EXPECT_EQ(priority, int(QThread::LowPriority));
    held.release(QStringLiteral("slow.pdf"));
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
    state.chat().resume();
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
    state.chat().resume();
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

TEST_F(ActiveChatTest, OpeningASessionSeesItsSavesAndRemovalStillQueued)
{
    AppState state(settings);
    state.appendChatMessage(ChatMessage::make(Role::user, QStringLiteral("First")));
    const QUuid first = state.activeSession().id;
    ChatStore::drain();

    // The second message is only queued when the session is left and opened again.
    QueueGate gate;
    state.appendChatMessage(ChatMessage::make(Role::assistant, QStringLiteral("Second")));
    state.newChatSession();
    state.openChatSession(first);
    ASSERT_EQ(state.activeSession().id, first);
    ASSERT_EQ(state.chatMessages().size(), 2u);
    state.appendChatMessage(ChatMessage::make(Role::user, QStringLiteral("Third")));
    gate.release();
    ChatStore::drain();
    QFile stored(ChatStore::fileFor(first));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const ChatSession saved = ChatSession::decode(stored.readAll());
    ASSERT_EQ(saved.messages.size(), 3u);
    EXPECT_EQ(saved.messages[1].text, QStringLiteral("Second"));
    EXPECT_EQ(saved.messages[2].text, QStringLiteral("Third"));

    // A session whose removal is queued does not come back.
    state.newChatSession();
    QueueGate held;
    state.deleteChatSession(first);
    state.openChatSession(first);
    EXPECT_NE(state.activeSession().id, first);
    EXPECT_TRUE(state.chatMessages().empty());
}

TEST_F(ActiveChatTest, ReplacingTheSessionEndsTheReplyStreamingInIt)
{
    const ChatSession stored = storedSession(QStringLiteral("Older"));
    const std::vector<std::pair<const char*, std::function<void(AppState&)>>> replacements{
        {"new", [](AppState& s) { s.newChatSession(); }},
        {"open", [&](AppState& s) { s.openChatSession(stored.id); }},
        {"delete", [](AppState& s) { s.deleteChatSession(s.activeSession().id); }},
    };
    for (const auto& [name, replace] : replacements) {
        SCOPED_TRACE(name);
        AppState state(settings);
        state.appendChatMessage(ChatMessage::make(Role::user, QStringLiteral("Question")));
        state.appendStreamingDelta(QStringLiteral("Half an ans"));
        replace(state);
        EXPECT_TRUE(state.streamingMessageID().isNull());
        // The next reply starts a message of the new session rather than looking for the old one.
        state.appendStreamingDelta(QStringLiteral("Fresh"));
        EXPECT_EQ(state.chatMessages().back().text, QStringLiteral("Fresh"));
        EXPECT_EQ(state.streamingMessageID(), state.chatMessages().back().id);
    }
}

TEST_F(ActiveChatTest, OnlyLocalFilesAreAttached)
{
    AppState state(settings);
    for (const char* address : {"https://example.com/report.pdf", "ftp://example.com/report.pdf", "report.pdf",
                                "/home/someone/report.pdf", "file:"}) {
        state.addAttachment(QUrl(QString::fromLatin1(address)));
        EXPECT_TRUE(state.chatPendingAttachments().empty()) << address;
    }
    state.addAttachment(file(QStringLiteral("report.pdf")));
    ASSERT_EQ(state.chatPendingAttachments().size(), 1u);
    EXPECT_EQ(state.chatPendingAttachments().front().path, file(QStringLiteral("report.pdf")).toLocalFile());
}

TEST_F(ActiveChatTest, ListingTheHistoryReadsTheFilesOnTheStoresQueue)
{
    const ChatSession older = storedSession(QStringLiteral("Older"));
    const ChatSession deleted = storedSession(QStringLiteral("Deleted meanwhile"));
    // The list is ordered by the files' times.
    QFile olderFile(ChatStore::fileFor(older.id));
    ASSERT_TRUE(olderFile.open(QIODevice::ReadWrite));
    ASSERT_TRUE(olderFile.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    olderFile.close();
    AppState state(settings);

    // With the store's queue held the list cannot be read; the main thread does not wait for it.
    QueueGate gate;
    state.appendChatMessage(ChatMessage::make(Role::user, QStringLiteral("Saved just before")));
    QCoro::Task<void> listing = state.chat().loadSessions(100);
    EXPECT_TRUE(state.chatSessions().empty());
    state.deleteChatSession(deleted.id);
    gate.release();
    test::runTask(std::move(listing));

    // It ran behind the save queued before it, and leaves out what was deleted meanwhile.
    std::vector<QUuid> ids;
    for (const ChatSessionSummary& row : state.chatSessions())
        ids.push_back(row.id);
    EXPECT_EQ(ids, (std::vector<QUuid>{state.activeSession().id, older.id}));
}

} // namespace
