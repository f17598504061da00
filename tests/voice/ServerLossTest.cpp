// A sound server that dies under running streams, and then is not there at all.
#include "foundation/AppError.h"
#include "foundation/Localization.h"
#include "voice/AudioSignals.h"
#include "voice/MicrophoneTap.h"
#include "voice/PCMPlayer.h"
#include "voice/ScriptedRecognizer.h"
#include "voice/SpeechRecognizer.h"
#include "support/PrivateSoundServer.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <functional>

using namespace vorlex;
using test::PrivateSoundServer;

TEST(SoundServerLoss, EndsEachStreamOnceAndThenFindsNoServer)
{
    // One server is shared through instance(), and the second half of this test relies on it
    // staying down after the kill.
    PrivateSoundServer& server = PrivateSoundServer::instance();
    ASSERT_TRUE(server.failure().isEmpty()) << server.failure().toStdString();

    PCMPlayer player;
    int completions = 0;
    player.start(24000, [&completions] { ++completions; });
    // Sound is queued before the kill, so the loss meets a player that still has work.
    player.enqueue(test::sinePCM(48000, 24000, 0.1));
    MicrophoneTap tap;
    std::vector<float> levels;
    tap.setOnLevel([&levels](float level) { levels.push_back(level); });
    tap.start(24000);
    auto decoder = std::make_shared<test::ScriptedRecognizer>();
    SpeechRecognizer recognizer(decoder);
    recognizer.start(QStringLiteral("en-US"));
    decoder->send(RecognizerBackend::Event::Kind::partial, QStringLiteral("so far"));

    server.kill();
    // Waits for more than zero completions, not for exactly one, so that a second call would show
    // up in the check below.
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return completions > 0 && !tap.isRunning() && recognizer.lastErrorMessage().has_value(); }));
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(player.isPlaying());
    // Ending an already lost stream by hand must not run its completion again.
    player.finish();
    player.stop();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(levels, std::vector<float>{0});
    // The dictation keeps its words and says that it was cut.
    const QString cut = Localization::shared().string(QStringLiteral("error.speech.audioCut"));
    EXPECT_EQ(recognizer.lastErrorMessage(), cut);
    // A final that arrives after the loss still replaces the partial: stop returns "so far heard",
    // not "so far".
    decoder->send(RecognizerBackend::Event::Kind::final, QStringLiteral("so far heard"));
    EXPECT_EQ(test::runTask(recognizer.stop()), QStringLiteral("so far heard"));
    EXPECT_EQ(recognizer.lastErrorMessage(), cut);

    // With no server at all, each says so.
    const QString missing = Localization::shared().string(QStringLiteral("error.speech.noSoundServer"));
    // Returns the message of the AppError thrown, or a text that matches no expected message, so a
    // start that wrongly succeeds fails the comparison legibly.
    const auto failure = [](const std::function<void()>& start) {
        try {
            start();
        } catch (const AppError& error) {
            return error.message();
        }
        return QStringLiteral("started without a server");
    };
    EXPECT_EQ(failure([&] { tap.start(24000); }), missing);
    EXPECT_FALSE(tap.isRunning());
    EXPECT_EQ(failure([&] { player.start(24000, [&completions] { ++completions; }); }), missing);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(failure([&] { recognizer.start(QStringLiteral("en-US")); }), missing);
    EXPECT_FALSE(recognizer.isRunning());
    player.stop();
    // The failed start was given a completion too; neither that failure nor the stop may call it,
    // so the count stays at 1.
    EXPECT_EQ(completions, 1);
}
