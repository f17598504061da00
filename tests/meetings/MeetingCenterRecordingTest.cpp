// The center's start, tick and stop on the real recorder, on the private sound server.
#include "foundation/Clock.h"
#include "foundation/Localization.h"
#include "foundation/StandInCalls.h"
#include "meetings/MeetingCenter.h"
#include "support/ManualClock.h"
#include "support/PrivateSoundServer.h"
#include "support/RunTask.h"
#include "support/ScopedEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace vorlex {
namespace {

class MeetingCenterRecordingTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::PrivateSoundServer::instance().failure().isEmpty());
        Clock::setShared(&clock);
    }
    void TearDown() override
    {
        MeetingStore::drain();
        Clock::setShared(nullptr);
    }

    test::ManualClock clock{QDateTime(QDate(2026, 3, 4), QTime(14, 5), Qt::UTC)};
    // Debian's pocketsphinx model is installed here; no Whisper checkpoint is.
    test::ScopedEnvironment engine{{"VORLEX_MEETING_ENGINE", QByteArray("pocketsphinx")}};
};

TEST_F(MeetingCenterRecordingTest, StartTickAndStop)
{
    MeetingCenter center;
    Meeting older;
    older.id = QUuid::createUuid();
    older.title = QStringLiteral("Older");
    older.startedAt = clock.now().addDays(-1);
    center.store().insert(older);

    test::runTask(center.startRecording());
    ASSERT_TRUE(center.isRecording()) << center.lastErrorMessageText().toStdString();
    ASSERT_EQ(center.store().count(), 2);
    const Meeting started = center.store().meetings().front();
    EXPECT_EQ(started.state, MeetingState::recording);
    EXPECT_EQ(started.source, MeetingSource::unknown);
    EXPECT_EQ(started.title, MeetingCenter::defaultTitle());
    EXPECT_TRUE(started.title.contains(QStringLiteral("March")));
    EXPECT_EQ(started.startedAt, clock.now());
    EXPECT_FALSE(center.nameSampler().isSampling()) << "no meeting window, so no names to sample";

    test::runTask(center.startRecording());
    EXPECT_EQ(center.store().count(), 2) << "a second start does nothing";

    EXPECT_EQ(center.elapsed(), 0);
    clock.advance(std::chrono::seconds(1));
    EXPECT_DOUBLE_EQ(center.elapsed(), 1.0);
    clock.advance(std::chrono::seconds(2));
    EXPECT_DOUBLE_EQ(center.elapsed(), 3.0);

    test::runTask(center.stopRecording());
    EXPECT_FALSE(center.isRecording());
    EXPECT_EQ(center.elapsed(), 0);
    // Transcribed with pocketsphinx: nothing was said, so it is ready with no lines and no
    // summary asked for.
    const Meeting stopped = *center.store().meeting(started.id);
    EXPECT_EQ(stopped.state, MeetingState::ready);
    EXPECT_TRUE(stopped.segments.empty());
    EXPECT_EQ(stopped.endedAt, clock.now());
    // Nothing played: the meeting says so, and is processed all the same.
    EXPECT_EQ(stopped.errorMessage, Localization::shared().string(QStringLiteral("error.meeting.noSystemAudio")));
    // The retry's offsets wait beside the audio.
    EXPECT_TRUE(QFile::exists(Meeting::metaFile(started.id)));

    test::runTask(center.stopRecording());
    EXPECT_EQ(*center.store().meeting(started.id), stopped) << "a stop while idle does nothing";
}

TEST_F(MeetingCenterRecordingTest, AFailedStartLeavesTheListAsItWas)
{
    MeetingCenter center;
    // The audio folder is a file: the microphone file cannot be made.
    const QString folder = Meeting::audioDirectory();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    test::runTask(center.startRecording());
    EXPECT_FALSE(center.isRecording());
    EXPECT_EQ(center.store().count(), 0);
    EXPECT_FALSE(center.lastErrorMessageText().isEmpty());
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
}

} // namespace
} // namespace vorlex
