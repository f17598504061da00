// A sound server that dies under running streams, and then is not there at all.
#include "foundation/AppError.h"
#include "foundation/Localization.h"
#include "voice/AudioSignals.h"
#include "voice/MicrophoneTap.h"
#include "voice/PCMPlayer.h"
#include "support/PrivateSoundServer.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <pulse/error.h>

using namespace vorlex;
using test::PrivateSoundServer;

TEST(SoundServerLoss, EndsEachStreamOnceAndThenFindsNoServer)
{
    PrivateSoundServer& server = PrivateSoundServer::instance();
    ASSERT_TRUE(server.failure().isEmpty()) << server.failure().toStdString();

    PCMPlayer player;
    int completions = 0;
    player.start(24000, [&completions] { ++completions; });
    player.enqueue(test::sinePCM(48000, 24000, 0.1));
    MicrophoneTap tap;
    std::vector<float> levels;
    tap.setOnLevel([&levels](float level) { levels.push_back(level); });
    tap.start(24000);

    server.kill();
    ASSERT_TRUE(test::processEventsUntil([&] { return completions > 0 && !tap.isRunning(); }));
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(player.isPlaying());
    player.finish();
    player.stop();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(levels, std::vector<float>{0});

    try {
        tap.start(24000);
        ADD_FAILURE() << "captured without a server";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), Localization::shared().string(QStringLiteral("error.speech.noMicInput")));
    }
    EXPECT_FALSE(tap.isRunning());
    try {
        player.start(24000, [&completions] { ++completions; });
        ADD_FAILURE() << "played without a server";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), QString::fromUtf8(pa_strerror(PA_ERR_CONNECTIONREFUSED)));
    }
    EXPECT_FALSE(player.isPlaying());
    player.stop();
    EXPECT_EQ(completions, 1);
}
