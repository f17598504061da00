/*
 * Tests how chat sessions are turned into JSON files, read back, listed, resumed and removed.
 * ChatStore takes saves and removals as queued work, so a test has to call drain() before it looks
 * at the disk. Other tests skip the queue and write files themselves, which lets them choose the
 * modification times or damage the content. Failures reach the log and not the caller of save(),
 * so the log text is part of what is checked. Two tests need mounts of their own and run their
 * bodies only inside a private namespace.
 */
#include "foundation/AppError.h"
#include "foundation/JSONValue.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/UuidSource.h"
#include "state/chats/ChatStore.h"
#include "support/CountingUuids.h"
#include "support/ManualClock.h"
#include "support/PrivateNamespace.h"
#include "support/QtPrinters.h"
#include "support/SmallDisk.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QThread>

#include <sys/mount.h>

#include <thread>

using namespace vorlex;
using namespace std::chrono_literals;
using Role = ChatMessage::Role;

namespace {

class ChatStoreTest : public testing::Test {
protected:
    // Flushes first, so that lines already logged are in the file when it is read. A log that
    // cannot be opened gives an empty string.
    static QString logText()
    {
        flushLog();
        QFile file(Paths::logFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Creates the missing folders on the way. It returns nothing because ASSERT_TRUE needs a void
    // function; a failure leaves this helper but does not stop the calling test.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A missing file and an empty one both give empty bytes, which is why callers first assert
    // that a saved file is not empty before comparing with it.
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A session file whose modification time is minutesAgo before a fixed instant.
    static QString writeSession(const ChatSession& session, int minutesAgo)
    {
        const QString path = ChatStore::fileFor(session.id);
        writeFile(path, session.encode());
        QFile file(path);
        // The time is set through a second handle, after writeFile has closed its own, so no later
        // write can move it. Setting a file time needs an open file.
        file.open(QIODevice::ReadWrite);
        file.setFileTime(QDateTime(QDate(2026, 1, 31), QTime(12, 0), Qt::UTC).addSecs(-60 * minutesAgo),
                         QFileDevice::FileModificationTime);
        return path;
    }

    // Blank text gives a session that has a message but an empty title.
    static ChatSession sessionWith(QString text)
    {
        ChatSession session = ChatSession::fresh();
        session.messages.push_back(ChatMessage::make(Role::user, std::move(text)));
        session.deriveTitle();
        return session;
    }

    test::ManualClock clock;
};

} // namespace

TEST_F(ChatStoreTest, TitleComesFromTheFirstUserMessageOnly)
{
    const ChatAttachment report{QUuid::createUuid(), QStringLiteral("report.pdf"), QStringLiteral("/r/report.pdf"), {}, {}};
    // 50 user-perceived characters: a family emoji, a flag and an accented e count one each.
    const QString graphemes = QStringLiteral("👨‍👩‍👧🇹🇷e\u0301") + QString(47, QLatin1Char('a'));
    // The grapheme row holds 50 characters as a reader counts them: three clusters and 47 letters.
    // The title keeps 48, so all three clusters and 45 letters remain. Cutting by code units would
    // count the clusters as more than three.
    struct Case {
        const char* name;
        std::vector<ChatMessage> messages;
        QString title;
    };
    const Case cases[] = {
        {"assistant only", {ChatMessage::make(Role::assistant, QStringLiteral("Merhaba"))}, QString()},
        {"blank text, one attachment",
         {ChatMessage::make(Role::user, QStringLiteral(" \n\t "), {report})},
         QStringLiteral("report.pdf")},
        {"60 characters cut to 48",
         {ChatMessage::make(Role::user, QStringLiteral("  ") + QString(60, QLatin1Char('x')) + QStringLiteral("\n"))},
         QString(48, QLatin1Char('x'))},
        {"graphemes", {ChatMessage::make(Role::user, graphemes)},
         QStringLiteral("👨‍👩‍👧🇹🇷e\u0301") + QString(45, QLatin1Char('a'))},
        {"later messages never count",
         {ChatMessage::make(Role::assistant, QStringLiteral("Hoş geldin")), ChatMessage::make(Role::user, QStringLiteral("  ")),
          ChatMessage::make(Role::user, QStringLiteral("ikinci"))},
         QString()},
    };
    // In the last row the first user message is blank and has no attachment. The title stays
    // empty, although a later user message has text.
    for (const Case& c : cases) {
        ChatSession session = ChatSession::fresh();
        session.messages = c.messages;
        session.deriveTitle();
        EXPECT_EQ(session.title, c.title) << c.name;
    }

    ChatSession titled = sessionWith(QStringLiteral("yeni metin"));
    // A title that is already set is never derived again, even if it does not match the first
    // message.
    titled.title = QStringLiteral("Eski başlık");
    titled.deriveTitle();
    EXPECT_EQ(titled.title, QStringLiteral("Eski başlık"));
}

TEST_F(ChatStoreTest, SavedFileHasTheFixedFormAndReadsBack)
{
    // Numbers the ids in the order they are made: the session gets 1, the user message 2 and the
    // answer 3. This makes the file name and bytes below predictable.
    test::CountingUuids uuids;
    // The extra half second is there to be lost: creation at 09:15:01.5 is stored as 09:15:01Z,
    // and 61 s later the update is stored as 09:16:02Z.
    clock.advance(1500ms);
    ChatSession session = sessionWith(QStringLiteral("Hava nasıl?"));
    session.messages.push_back(ChatMessage::make(Role::assistant, QStringLiteral("Güneşli.")));
    session.messages.back().tokenTotal = 42;
    clock.advance(61s);
    session.updatedAt = clock.now();
    session.deriveTitle();
    ChatStore::save(session);
    ChatStore::drain();

    const QString path = ChatStore::folder() + QStringLiteral("/00000000-0000-4000-8000-000000000001.json");
    // Compares exact bytes, so key order and spacing are part of the format. tokenTotal is written
    // only for the message that has one.
    EXPECT_EQ(readFile(path),
              R"({"id":"00000000-0000-4000-8000-000000000001","title":"Hava nasıl?","createdAt":"2026-01-31T09:15:01Z",)"
              R"("updatedAt":"2026-01-31T09:16:02Z","messages":[{"id":"00000000-0000-4000-8000-000000000002",)"
              R"("role":"user","text":"Hava nasıl?","isError":false,"attachments":[]},)"
              R"({"id":"00000000-0000-4000-8000-000000000003","role":"assistant","text":"Güneşli.","isError":false,)"
              R"("attachments":[],"tokenTotal":42}]})");

    const ChatSession loaded = ChatStore::loadLatest();
    EXPECT_EQ(loaded.id, session.id);
    EXPECT_EQ(loaded.title, session.title);
    EXPECT_EQ(loaded.messages, session.messages);
    // Only the fraction of a second is lost.
    EXPECT_EQ(loaded.createdAt, QDateTime(QDate(2026, 1, 31), QTime(9, 15, 1), Qt::UTC));
    EXPECT_EQ(loaded.updatedAt, QDateTime(QDate(2026, 1, 31), QTime(9, 16, 2), Qt::UTC));
    EXPECT_EQ(ChatStore::recentSummaries(100),
              (std::vector<ChatSessionSummary>{{session.id, session.title, loaded.updatedAt, 2}}));
}

TEST_F(ChatStoreTest, EmptySessionIsNeverWritten)
{
    ChatSession session = sessionWith(QStringLiteral("ilk"));
    ChatStore::save(session);
    ChatStore::drain();
    const QByteArray stored = readFile(ChatStore::fileFor(session.id));
    ASSERT_FALSE(stored.isEmpty());

    session.messages.clear();
    // Saving a session without messages must neither create a file nor replace the one already
    // stored under that id.
    ChatStore::save(session);
    ChatStore::save(ChatSession::fresh());
    ChatStore::drain();
    EXPECT_EQ(readFile(ChatStore::fileFor(session.id)), stored);
    EXPECT_EQ(ChatStore::sessionFiles().size(), 1u);
}

TEST_F(ChatStoreTest, DatesMustBeWholeSecondsInUtc)
{
    EXPECT_EQ(ChatSession::parseDate("2026-01-31T09:15:00Z"), QDateTime(QDate(2026, 1, 31), QTime(9, 15), Qt::UTC));
    EXPECT_EQ(ChatSession::parseDate("2024-02-29T23:59:59Z"), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59), Qt::UTC));
    // Only one spelling is accepted, even where another names the same instant, such as an offset
    // of +00:00. Impossible values are refused and not rolled over: February 29 in 2026, hour 24
    // and second 60 all give an invalid date.
    for (const char* bad : {"2026-01-31T09:15:00.123Z", "2026-01-31T09:15:00+00:00", "2026-01-31T09:15:00",
                            "2026-01-31 09:15:00Z", "2026-01-31t09:15:00Z", "2026-13-01T00:00:00Z",
                            "2026-02-29T00:00:00Z", "2026-01-31T24:00:00Z", "2026-01-31T09:15:60Z", "2026-1-31T09:15:00Z",
                            "+026-01-31T09:15:00Z", ""})
        EXPECT_FALSE(ChatSession::parseDate(bad).isValid()) << bad;
}

TEST_F(ChatStoreTest, NewestModificationIsResumedWhateverItsCreationDate)
{
    ChatSession older = sessionWith(QStringLiteral("eski"));
    ChatSession newer = sessionWith(QStringLiteral("yeni"));
    // The later written session is made three years older by its own date, so only the file's
    // modification time can explain why it is resumed.
    newer.createdAt = newer.createdAt.addYears(-3);
    writeSession(older, 10);
    writeSession(newer, 5);
    EXPECT_EQ(ChatStore::loadLatest().id, newer.id);
    writeSession(older, 1);
    EXPECT_EQ(ChatStore::loadLatest().id, older.id);
}

TEST_F(ChatStoreTest, FractionalSecondsMakeAFileUnreadableAndItStaysInPlace)
{
    const ChatSession good = sessionWith(QStringLiteral("iyi"));
    writeSession(good, 10);
    ChatSession bad = sessionWith(QStringLiteral("kesirli"));
    QByteArray bytes = bad.encode();
    // Adds a fraction to createdAt alone; the rest of the file stays valid.
    bytes.replace("Z\",\"updatedAt", ".250Z\",\"updatedAt");
    // This file keeps the time of its writing, which has to be later than the fixed time given to
    // the good one for it to count as the newest.
    writeFile(ChatStore::fileFor(bad.id), bytes);

    const auto summaries = ChatStore::recentSummaries(100);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].id, good.id);

    // There is no fallback to the next file. The good session stays listed but is not resumed, and
    // a new empty one begins.
    const ChatSession resumed = ChatStore::loadLatest();
    EXPECT_NE(resumed.id, good.id) << "an unreadable newest file starts a new session";
    EXPECT_NE(resumed.id, bad.id);
    EXPECT_TRUE(resumed.messages.empty());
    EXPECT_EQ(resumed.createdAt, clock.now());

    EXPECT_EQ(readFile(ChatStore::fileFor(bad.id)), bytes);
    const QString line = QStringLiteral("Sohbet dosyası okunamadı (") + UuidSource::text(bad.id) + QStringLiteral(".json): ");
    // One line comes from listing and one from resuming; both try to read the file and neither
    // moves or deletes it.
    EXPECT_EQ(logText().count(line), 2) << logText().toStdString();
}

TEST_F(ChatStoreTest, UnreadableFilesCountAgainstTheLimit)
{
    // The last of the 29, "sohbet 28", is 72 minutes old and so the newest of them. With the
    // broken file and the untitled session there are 31 session files.
    for (int i = 0; i < 29; ++i)
        writeSession(sessionWith(QStringLiteral("sohbet %1").arg(i)), 100 - i);
    writeFile(ChatStore::folder() + QStringLiteral("/0E7E9C4A-0000-4000-8000-000000000000.json"), "{\"id\":");
    ChatSession untitled = sessionWith(QString());
    writeSession(untitled, 150);
    // Neither of these is a session file.
    writeFile(ChatStore::folder() + QStringLiteral("/.hidden.json"), "{}");
    writeFile(ChatStore::folder() + QStringLiteral("/notes.JSON"), "{}");

    // The limit is applied to files before they are read: of the newest 25 one is broken, which
    // leaves 24. A limit of 100 reaches all 31 and gives 30, and a limit of 0 gives none.
    const auto summaries = ChatStore::recentSummaries(25);
    EXPECT_EQ(summaries.size(), 24u);
    EXPECT_EQ(summaries.front().title, QStringLiteral("sohbet 28"));
    EXPECT_EQ(ChatStore::recentSummaries(100).size(), 30u);
    EXPECT_TRUE(ChatStore::recentSummaries(0).empty());
    const auto all = ChatStore::recentSummaries(100);
    const auto found = std::find_if(all.begin(), all.end(), [&](const auto& s) { return s.id == untitled.id; });
    ASSERT_NE(found, all.end());
    // The stored title is empty; the replacement text appears in the summary.
    EXPECT_EQ(found->title, QStringLiteral("New Chat"));
}

TEST_F(ChatStoreTest, LegacyHistoryMovesIntoOneSessionOnce)
{
    const QString legacy = Paths::dataDir() + QStringLiteral("/chat-history.json");
    writeFile(legacy,
              R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","role":"assistant","text":"Merhaba!","isError":false,"attachments":[]},)"
              R"({"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","role":"user","text":"  Yarın hava nasıl olacak?  ","isError":false,"attachments":[]},)"
              R"({"id":"16fd2706-8baf-433b-82eb-8c7fada847da","role":"assistant","text":"Yağmurlu.","isError":false,"attachments":[],"tokenTotal":9}])");

    // The old list becomes one session. Its title is the trimmed text of the first user message,
    // although an assistant message stands before it, and the old file is removed.
    const ChatSession first = ChatStore::loadLatest();
    EXPECT_EQ(first.title, QStringLiteral("Yarın hava nasıl olacak?"));
    ASSERT_EQ(first.messages.size(), 3u);
    EXPECT_EQ(first.messages[2].tokenTotal, 9);
    EXPECT_FALSE(QFile::exists(legacy));
    EXPECT_TRUE(logText().contains(QStringLiteral("Eski sohbet geçmişi bir oturuma taşındı (3 mesaj).")));

    // A second load resumes the session that was just made and moves nothing again.
    EXPECT_EQ(ChatStore::loadLatest().id, first.id);
    EXPECT_EQ(ChatStore::sessionFiles().size(), 1u);
    EXPECT_EQ(logText().count(QStringLiteral("taşındı")), 1);
}

TEST_F(ChatStoreTest, LegacyHistoryThatCannotBeRemovedIsMovedOnlyOnce)
{
    if (!test::inPrivateNamespace({QStringLiteral("-rm")}))
        return;
    const QString legacy = Paths::dataDir() + QStringLiteral("/chat-history.json");
    writeFile(legacy, R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","role":"user","text":"Merhaba","isError":false,"attachments":[]}])");
    // A file that is a mount point cannot be unlinked, even by root.
    const QByteArray path = QFile::encodeName(legacy);
    // Binding the file onto itself makes it a mount point, so the move can write the session but
    // cannot remove its source.
    ASSERT_EQ(::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr), 0);

    const QUuid first = ChatStore::loadLatest().id;
    ASSERT_TRUE(QFile::exists(legacy));
    // The old file is still there, yet the second load must find the session made by the first and
    // not import the messages again.
    EXPECT_EQ(ChatStore::loadLatest().id, first);
    EXPECT_EQ(ChatStore::sessionFiles().size(), 1u);
    EXPECT_EQ(logText().count(QStringLiteral("taşındı")), 1);
}

TEST_F(ChatStoreTest, UnusableLegacyHistoryStaysWhereItIs)
{
    const QString legacy = Paths::dataDir() + QStringLiteral("/chat-history.json");
    // An empty list, a message with a wrongly typed id and text that is not JSON are treated
    // alike: the file keeps its bytes, no session is stored, and each try logs one line.
    for (const QByteArray& content : {QByteArray("[]"), QByteArray("[{\"id\":1}]"), QByteArray("not json")}) {
        writeFile(legacy, content);
        EXPECT_TRUE(ChatStore::loadLatest().messages.empty());
        EXPECT_EQ(readFile(legacy), content);
    }
    EXPECT_TRUE(ChatStore::sessionFiles().empty());
    EXPECT_EQ(logText().count(QStringLiteral("Eski sohbet geçmişi okunamadı — dosya taşınmadan bırakıldı.")), 3);
}

TEST_F(ChatStoreTest, WritesAndDeletesLandInSubmissionOrder)
{
    ChatSession session = sessionWith(QStringLiteral("0"));
    std::vector<std::thread> writers;
    // The session grows between saves, so a save landing out of order would leave fewer than 51
    // messages: the first one and the 50 added here.
    for (int i = 1; i <= 50; ++i) {
        session.messages.push_back(ChatMessage::make(Role::assistant, QString::number(i)));
        ChatStore::save(session);
    }
    // Other sessions saved from other threads meanwhile do not disturb this one.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([] {
            for (int i = 0; i < 5; ++i)
                ChatStore::save(sessionWith(QStringLiteral("başka")));
        });
    // Joining comes before drain(), so that all the threads' saves have been submitted by then.
    // Four threads with five sessions each, plus this one, make 21 files.
    for (auto& writer : writers)
        writer.join();
    ChatStore::drain();
    EXPECT_EQ(ChatSession::decode(readFile(ChatStore::fileFor(session.id))).messages.size(), 51u);
    EXPECT_EQ(ChatStore::sessionFiles().size(), 21u);

    // The last call wins in both directions: save then remove leaves no file, and remove then save
    // leaves one.
    ChatStore::save(session);
    ChatStore::remove(session.id);
    ChatStore::drain();
    EXPECT_FALSE(QFile::exists(ChatStore::fileFor(session.id)));

    ChatStore::remove(session.id);
    ChatStore::save(session);
    ChatStore::drain();
    EXPECT_TRUE(QFile::exists(ChatStore::fileFor(session.id)));
}

TEST_F(ChatStoreTest, AWriteThatCannotBeMadeIsLoggedWithItsCause)
{
    const ChatSession session = sessionWith(QStringLiteral("yazılamaz"));
    // A folder where the file should go makes the atomic replace fail.
    QDir().mkpath(ChatStore::fileFor(session.id));
    ChatStore::save(session);
    ChatStore::drain();
    EXPECT_TRUE(logText().contains(QStringLiteral("Sohbet kaydedilemedi: Is a directory"))) << logText().toStdString();

    // A date that would not read back is refused, rather than written as a file no one can read.
    for (const QDateTime& date : {QDateTime(), QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC)}) {
        ChatSession undated = sessionWith(QStringLiteral("tarihsiz"));
        undated.updatedAt = date;
        // encode() throws, while save() with the same session returns normally and reports the
        // reason in the log.
        EXPECT_THROW(undated.encode(), AppError);
        ChatStore::save(undated);
        ChatStore::drain();
        EXPECT_FALSE(QFile::exists(ChatStore::fileFor(undated.id)));
    }
    EXPECT_EQ(logText().count(QStringLiteral("Sohbet kaydedilemedi: updatedAt is not a date that can be stored")), 2);
}

TEST_F(ChatStoreTest, AFullDiskKeepsTheSavedConversationWhole)
{
    if (!test::inPrivateNamespace({QStringLiteral("-rm")}))
        return;
    // Puts a disk of 64 KiB in place of the chat folder, so that it can be filled without touching
    // the real one.
    test::SmallDisk disk(ChatStore::folder(), 64 * 1024);
    ChatSession session = sessionWith(QStringLiteral("ilk"));
    ChatStore::save(session);
    ChatStore::drain();
    const QByteArray stored = readFile(ChatStore::fileFor(session.id));
    ASSERT_FALSE(stored.isEmpty());

    disk.fill();
    // The answer adds 5000 characters, so the new version needs space that the full disk no longer
    // has.
    session.messages.push_back(ChatMessage::make(Role::assistant, QString(5000, QLatin1Char('y'))));
    ChatStore::save(session);
    ChatStore::drain();
    // The old bytes must still be complete. Writing over the file in place would have damaged the
    // earlier conversation before the error appeared.
    EXPECT_EQ(readFile(ChatStore::fileFor(session.id)), stored);
    EXPECT_TRUE(logText().contains(QStringLiteral("Sohbet kaydedilemedi: No space left on device")));
}
