#include "foundation/Clock.h"
#include "foundation/Paths.h"
#include "meetings/MeetingStore.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vorlex;

namespace {

const QDateTime t0 = QDateTime(QDate(2025, 3, 4), QTime(9, 30), Qt::UTC);

QUuid uuid(int n) { return QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

Meeting makeMeeting(int n, MeetingState state = MeetingState::ready)
{
    Meeting meeting;
    meeting.id = uuid(n);
    meeting.title = QStringLiteral("m%1").arg(n);
    meeting.startedAt = t0;
    meeting.state = state;
    return meeting;
}

TranscriptSegment segment(const QString& text)
{
    return TranscriptSegment{uuid(99), TranscriptSegment::Speaker::me, std::nullopt, std::nullopt, 0, 1, text};
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The file once the queued writes have landed, beside the bytes of the list it should hold.
QByteArray stored()
{
    MeetingStore::drain();
    return readFile(MeetingStore::filePath());
}

// An AAC file of the given length made by Debian's ffmpeg; fragmented in half-second pieces
// when asked, as a recorder that may be cut off writes it.
void makeAudio(const QString& path, double seconds, bool fragmented = false)
{
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                          QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds),
                          QStringLiteral("-c:a"), QStringLiteral("aac")};
    if (fragmented)
        arguments << QStringLiteral("-movflags") << QStringLiteral("frag_keyframe+empty_moov")
                  << QStringLiteral("-frag_duration") << QStringLiteral("500000");
    arguments << QStringLiteral("-f") << QStringLiteral("mp4") << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    ASSERT_TRUE(ffmpeg.waitForFinished(60000)) << "ffmpeg did not finish";
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().constData();
}

class MeetingStoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        clock.setNow(t0.addDays(30));
        Clock::setShared(&clock);
    }
    void TearDown() override
    {
        MeetingStore::drain();
        Clock::setShared(nullptr);
    }
    void storeMeetings(const std::vector<Meeting>& meetings) { writeFile(MeetingStore::filePath(), encodeMeetings(meetings)); }

    test::ManualClock clock;
};

} // namespace

TEST_F(MeetingStoreTest, NoFileMeansAnEmptyListAndNoWriteUntilTheFirstSave)
{
    MeetingStore store;
    EXPECT_EQ(store.count(), 0);
    MeetingStore::drain();
    EXPECT_FALSE(QFile::exists(MeetingStore::filePath()));
    store.save();
    MeetingStore::drain();
    EXPECT_EQ(readFile(MeetingStore::filePath()), "[]");
}

TEST_F(MeetingStoreTest, UndecodableFilesGoAsideInTurnAndBothAreKept)
{
    const QByteArray first = QByteArray(encodeMeetings({makeMeeting(1)})).replace(",\"audioRetained\":true", "");
    writeFile(MeetingStore::filePath(), first);
    {
        MeetingStore store;
        EXPECT_EQ(store.count(), 0);
        EXPECT_FALSE(store.unreadable());
    }
    writeFile(MeetingStore::filePath(), "second");
    MeetingStore store;
    EXPECT_FALSE(QFile::exists(MeetingStore::filePath()));
    EXPECT_EQ(readFile(MeetingStore::filePath() + QStringLiteral(".corrupt")), first);
    const QStringList aside = QDir(Paths::dataDir()).entryList({QStringLiteral("meetings.json.*.corrupt")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(Paths::dataDir() + QLatin1Char('/') + aside[0]), "second");
    store.insert(makeMeeting(2));
    EXPECT_EQ(stored(), encodeMeetings(std::vector<Meeting>{makeMeeting(2)}));
}

TEST_F(MeetingStoreTest, AFileThatCannotBeReadIsNeverWrittenOver)
{
    // A folder in the file's place cannot be read even by root.
    QDir().mkpath(MeetingStore::filePath());
    MeetingStore store;
    EXPECT_TRUE(store.unreadable());
    store.insert(makeMeeting(1));
    store.deleteMeeting(uuid(1));
    MeetingStore::drain();
    EXPECT_TRUE(QFileInfo(MeetingStore::filePath()).isDir());
    EXPECT_TRUE(QDir(Paths::dataDir()).entryList({QStringLiteral("*.corrupt")}).isEmpty());
}

TEST_F(MeetingStoreTest, TranscriptionTokensAreCleanedOnceAtLaunch)
{
    const std::pair<const char*, const char*> rows[] = {
        {"<|startoftranscript|> hello there <|en|> ", "hello there"},
        {"<|nocaptions|>", ""},
        {"  open <| but never closed ", "open <| but never closed"},
        {"  plain blanks  ", "  plain blanks  "},
    };
    Meeting meeting = makeMeeting(1);
    for (const auto& [before, after] : rows)
        meeting.segments.push_back(segment(QString::fromUtf8(before)));
    storeMeetings({meeting});
    MeetingStore store;
    ASSERT_EQ(store.meetings()[0].segments.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(store.meetings()[0].segments[i].text, QString::fromUtf8(rows[i].second)) << rows[i].first;
    EXPECT_EQ(stored(), encodeMeetings(store.meetings()));
}

TEST_F(MeetingStoreTest, MeetingsCutShortAreSettledAtLaunch)
{
    const QString appQuit = QStringLiteral("The app quit while this meeting was being recorded or processed.");
    const QString interrupted = QStringLiteral("This recording was interrupted and left no audio.");
    Meeting transcribing = makeMeeting(1, MeetingState::transcribing);
    transcribing.segments = {segment(QStringLiteral("x"))};
    Meeting micOnly = makeMeeting(2, MeetingState::recording);
    Meeting cut = makeMeeting(3, MeetingState::recording);
    Meeting nothing = makeMeeting(4, MeetingState::summarizing);
    Meeting ended = makeMeeting(5, MeetingState::recording);
    ended.endedAt = t0.addSecs(60);
    Meeting untouched = makeMeeting(6, MeetingState::failed);
    Meeting unreadableAudio = makeMeeting(7, MeetingState::recording);
    makeAudio(Meeting::micFile(micOnly.id), 2.5);
    makeAudio(Meeting::systemFile(cut.id), 6, true);
    {
        QFile file(Meeting::systemFile(cut.id));
        ASSERT_TRUE(file.resize(file.size() / 2));
    }
    makeAudio(Meeting::micFile(ended.id), 1);
    writeFile(Meeting::micFile(unreadableAudio.id), "not audio");
    storeMeetings({transcribing, micOnly, cut, nothing, ended, untouched, unreadableAudio});

    MeetingStore store;
    const std::vector<Meeting>& m = store.meetings();
    EXPECT_EQ(m[0].state, MeetingState::ready);
    EXPECT_EQ(m[0].errorMessage, appQuit);
    EXPECT_EQ(m[0].endedAt, clock.now()); // segments but no audio
    EXPECT_EQ(m[1].state, MeetingState::failed);
    EXPECT_EQ(m[1].errorMessage, appQuit);
    ASSERT_TRUE(m[1].endedAt);
    EXPECT_NEAR(t0.msecsTo(*m[1].endedAt), 2500, 60);
    ASSERT_TRUE(m[2].endedAt);
    const qint64 readable = t0.msecsTo(*m[2].endedAt);
    EXPECT_GT(readable, 500);
    EXPECT_LT(readable, 5500);
    EXPECT_EQ(m[3].state, MeetingState::failed);
    EXPECT_EQ(m[3].errorMessage, interrupted);
    EXPECT_FALSE(m[3].endedAt);
    EXPECT_EQ(m[4].endedAt, t0.addSecs(60));
    EXPECT_EQ(m[5], untouched);
    EXPECT_EQ(m[6].endedAt, clock.now());
    EXPECT_EQ(stored(), encodeMeetings(m));
}

TEST_F(MeetingStoreTest, NothingToSettleMeansNoSave)
{
    storeMeetings({makeMeeting(1), makeMeeting(2, MeetingState::failed)});
    // A write replaces the file, so the file keeps its inode only when nothing was written.
    const auto inode = [] {
        struct stat info {};
        ::stat(QFile::encodeName(MeetingStore::filePath()).constData(), &info);
        return info.st_ino;
    };
    const auto before = inode();
    MeetingStore store;
    MeetingStore::drain();
    EXPECT_EQ(inode(), before);
}

TEST_F(MeetingStoreTest, PurgeRemovesOnlyTheAudioOfOldFinishedMeetings)
{
    clock.setNow(t0);
    const auto withAudio = [](Meeting meeting, int daysOld) {
        meeting.startedAt = t0.addDays(-daysOld);
        makeAudio(Meeting::micFile(meeting.id), 0.2);
        return meeting;
    };
    Meeting failedWithSegments = makeMeeting(3, MeetingState::failed);
    failedWithSegments.segments = {segment(QStringLiteral("x"))};
    Meeting alreadyGone = makeMeeting(5);
    alreadyGone.audioRetained = false;
    alreadyGone.startedAt = t0.addDays(-30);
    storeMeetings({withAudio(makeMeeting(1), 8), withAudio(makeMeeting(2), 6), withAudio(failedWithSegments, 8),
                   withAudio(makeMeeting(4, MeetingState::failed), 40), alreadyGone});
    MeetingStore store;
    for (int days : {0, -3}) {
        store.purgeAudio(days);
        EXPECT_TRUE(store.meetings()[0].audioRetained) << days;
    }
    int changes = 0;
    QObject::connect(&store, &MeetingStore::meetingsChanged, [&] { ++changes; });
    store.purgeAudio(7);
    EXPECT_EQ(changes, 1);
    const bool expected[] = {false, true, false, true, false};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(store.meetings()[std::size_t(i)].audioRetained, expected[i]) << i;
        EXPECT_EQ(QFile::exists(Meeting::micFile(uuid(i + 1))), expected[i]) << i;
    }
    EXPECT_EQ(stored(), encodeMeetings(store.meetings()));
}

TEST_F(MeetingStoreTest, DeletingAndLookingUp)
{
    Meeting twin = makeMeeting(1);
    twin.title = QStringLiteral("second with the same id");
    storeMeetings({makeMeeting(1), twin, makeMeeting(2)});
    MeetingStore store;
    EXPECT_EQ(store.meeting(uuid(1))->title, QStringLiteral("m1"));

    writeFile(Meeting::micFile(uuid(9)), "a");
    store.deleteAudio(uuid(9));
    MeetingStore::drain();
    EXPECT_FALSE(QFile::exists(Meeting::micFile(uuid(9))));
    EXPECT_EQ(decodeMeetings(stored()).size(), 3u); // nothing written for an id no meeting has

    int changes = 0;
    QObject::connect(&store, &MeetingStore::meetingsChanged, [&] { ++changes; });
    store.deleteMeeting(uuid(1));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(stored(), encodeMeetings(std::vector<Meeting>{makeMeeting(2)}));
    writeFile(Meeting::systemFile(uuid(8)), "a");
    store.deleteMeeting(uuid(8));
    EXPECT_FALSE(QFile::exists(Meeting::systemFile(uuid(8))));
}

TEST_F(MeetingStoreTest, TwoQuickSavesLeaveTheSecondList)
{
    MeetingStore store;
    store.insert(makeMeeting(1));
    store.insert(makeMeeting(2));
    EXPECT_EQ(stored(), encodeMeetings((std::vector<Meeting>{makeMeeting(2), makeMeeting(1)})));
}
