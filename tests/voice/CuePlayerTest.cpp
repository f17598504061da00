// The listening cue played through libcanberra to the private server's null sink, heard
// through its monitor.
#include "foundation/SystemSounds.h"
#include "voice/CuePlayer.h"
#include "support/PrivateSoundServer.h"
#include "support/RunTask.h"
#include "support/SourceRecorder.h"

#include <QtCore/QDir>

using namespace vorlex;
using test::PrivateSoundServer;

// The cue has to be both played to the end, reported by the task's result, and audible, shown by
// energy on the sink's monitor.
TEST(CuePlayer, TheListeningCuePlaysToItsEndAndIsHeard)
{
    ASSERT_TRUE(PrivateSoundServer::instance().failure().isEmpty())
        << PrivateSoundServer::instance().failure().toStdString();
    const std::optional<QString> file = SystemSounds::file(QStringLiteral("Blow"));
    ASSERT_TRUE(file) << "the sound theme is installed";
    // The recorder listens before the cue begins, so a short sound cannot be over before anyone
    // hears it.
    test::SourceRecorder monitor(QString::fromLatin1(PrivateSoundServer::monitorName), 48000);
    ASSERT_TRUE(monitor.failure().isEmpty()) << monitor.failure().toStdString();
    EXPECT_TRUE(test::runTask(CuePlayer::play(*file, CuePlayer::listeningCueDecibels)));
    // Recorded audio can reach this process after playback has ended, so the energy is polled
    // instead of read once.
    EXPECT_TRUE(test::processEventsUntil([&] { return monitor.energy() > 0; }));
}

TEST(CuePlayer, AFileThatCannotBePlayedIsAFailure)
{
    // No such file is expected in the temporary directory; play has to answer false.
    const QString missing = QDir::temp().filePath(QStringLiteral("no-such-cue.oga"));
    EXPECT_FALSE(test::runTask(CuePlayer::play(missing, CuePlayer::listeningCueDecibels)));
}
