// Playback to the private server's null sink, heard through its monitor.
#include "foundation/AppError.h"
#include "foundation/Localization.h"
#include "voice/AudioSignals.h"
#include "voice/PCMPlayer.h"
#include "support/PrivateSoundServer.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/SourceRecorder.h"

using namespace vorlex;
using test::PrivateSoundServer;

namespace {

constexpr double kRate = 24000;

class PCMPlayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PrivateSoundServer::instance().failure().isEmpty())
            << PrivateSoundServer::instance().failure().toStdString();
    }
};

} // namespace

TEST_F(PCMPlayerTest, FinishCompletesOnceWhatWasEnqueuedHasPlayed)
{
    struct Case {
        int bytes;
        bool completesAtOnce;
    };
    // Less than a frame is no chunk; 5 bytes are 2 frames, which the stream must play out.
    const Case cases[] = {{0, true}, {1, true}, {5, false}, {4800, false}};
    for (const Case& c : cases) {
        PCMPlayer player;
        int completions = 0;
        player.start(kRate, [&completions] { ++completions; });
        EXPECT_TRUE(player.isPlaying());
        player.enqueue(test::sinePCM(c.bytes / 2 + 1, kRate, 0.1).left(c.bytes));
        player.finish();
        EXPECT_EQ(completions, c.completesAtOnce ? 1 : 0) << c.bytes << " bytes";
        ASSERT_TRUE(test::processEventsUntil([&] { return completions > 0; })) << c.bytes << " bytes";
        EXPECT_FALSE(player.isPlaying());
        player.stop();
        player.finish();
        EXPECT_EQ(completions, 1) << c.bytes << " bytes";
    }
}

TEST_F(PCMPlayerTest, StartWhilePlayingRunsTheOldCompletionFirst)
{
    PCMPlayer player;
    std::vector<QString> completed;
    player.start(kRate, [&completed] { completed.push_back(QStringLiteral("first")); });
    player.enqueue(test::sinePCM(int(kRate), kRate, 0.1));
    player.start(kRate, [&completed] { completed.push_back(QStringLiteral("second")); });
    EXPECT_EQ(completed, std::vector<QString>{QStringLiteral("first")});
    EXPECT_TRUE(player.isPlaying());
    player.enqueue(test::sinePCM(240, kRate, 0.1));
    player.finish();
    ASSERT_TRUE(test::processEventsUntil([&] { return completed.size() == 2; }));
    EXPECT_EQ(completed.back(), QStringLiteral("second"));
}

TEST_F(PCMPlayerTest, StopWithAudioPendingCompletesOnce)
{
    PCMPlayer player;
    int first = 0;
    player.start(kRate, [&first] { ++first; });
    for (int i = 0; i < 10; ++i)
        player.enqueue(test::sinePCM(2400, kRate, 0.1));
    player.finish();
    player.stop();
    EXPECT_EQ(first, 1);
    EXPECT_FALSE(player.isPlaying());

    // A later stream played to its end: whatever the first one still had on its way is long
    // delivered by then and changed nothing.
    int second = 0;
    player.start(kRate, [&second] { ++second; });
    player.enqueue(test::sinePCM(480, kRate, 0.1));
    player.finish();
    ASSERT_TRUE(test::processEventsUntil([&] { return second == 1; }));
    EXPECT_EQ(first, 1);
}

TEST_F(PCMPlayerTest, TheSinkCarriesTheTone)
{
    test::SourceRecorder monitor(QString::fromLatin1(PrivateSoundServer::monitorName), int(kRate));
    ASSERT_TRUE(monitor.failure().isEmpty()) << monitor.failure().toStdString();
    PCMPlayer player;
    bool done = false;
    player.start(kRate, [&done] { done = true; });
    // 0.5 s of rms 0.1 in chunks of 50 ms, as a network stream brings them.
    const int frames = int(0.5 * kRate);
    const QByteArray tone = test::sinePCM(frames, kRate, 0.1);
    for (qsizetype at = 0; at < tone.size(); at += 2400)
        player.enqueue(tone.mid(at, 2400));
    player.finish();
    ASSERT_TRUE(test::processEventsUntil([&] { return done; }));

    // The energy, not the bytes: the sink mixes and converts on its way to the monitor, and the
    // monitor of a sink that wakes from idle misses the first few milliseconds.
    const double played = frames * 0.1 * 0.1;
    ASSERT_TRUE(test::processEventsUntil([&] { return monitor.energy() >= 0.85 * played; }))
        << monitor.energy() << " of " << played;
    EXPECT_LE(monitor.energy(), 1.05 * played);
}

TEST_F(PCMPlayerTest, ARateNoStreamCanHaveFailsWithoutTouchingThePlayer)
{
    PCMPlayer player;
    int completions = 0;
    for (const double rate : {0.0, -1.0, 1e9, std::nan("")}) {
        try {
            player.start(rate, [&completions] { ++completions; });
            ADD_FAILURE() << "started at " << rate;
        } catch (const AppError& error) {
            EXPECT_EQ(error.message(), Localization::shared().format(QStringLiteral("error.speech.engineStart"),
                                                                     {QStringLiteral("PCM")}));
        }
        EXPECT_FALSE(player.isPlaying());
    }
    player.finish();
    player.stop();
    EXPECT_EQ(completions, 0);
}
