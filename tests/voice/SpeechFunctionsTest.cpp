/*
 * Checks three independent functions of the voice code on fixed inputs: blanks in a transcript,
 * the level of a block of samples, and the engine chosen for a setting. No recogniser runs and no
 * state passes between the tests.
 */
#include "voice/AudioLevel.h"
#include "voice/SpeechEngineChoice.h"
#include "voice/Transcript.h"
#include "support/QtPrinters.h"

#include <cmath>
#include <vector>

using namespace vorlex;

TEST(SpeechFunctions, NormalizeTranscriptLeavesOneBlankBetweenWords)
{
    EXPECT_EQ(normalizeTranscript(QStringLiteral("  hello \n\tworld  ")), QStringLiteral("hello world"));
    EXPECT_EQ(normalizeTranscript(QStringLiteral("\r\n one\u00a0 two \u2003three\n")), QStringLiteral("one two three"));
    EXPECT_EQ(normalizeTranscript(QStringLiteral(" \n ")), QString());
}

TEST(SpeechFunctions, AudioLevelReadsDecibelsFromMinusFiftyToFullScale)
{
    struct Case {
        const char* name;
        std::vector<float> samples;
        float level;
    };
    const float tenth = 0.1f;
    std::vector<float> alternating(512);
    for (size_t i = 0; i < alternating.size(); ++i)
        alternating[i] = i % 2 == 0 ? tenth : -tenth;
    // The level is (dB + 50) / 50, held between 0 and 1. An rms of 0.1 is -20 dB, so 30 / 50 =
    // 0.6; the alternating signs show that squares are averaged, as the plain mean is 0.
    // 0.00316228 is -50 dB and gives 0; 2.0 is about +6 dB and stops at 1.
    const Case cases[] = {
        {"empty", {}, 0},
        {"silence", std::vector<float>(512, 0.0f), 0},
        {"full scale", std::vector<float>(512, -1.0f), 1},
        {"rms 0.1", alternating, 0.6f},
        {"-50 dBFS", std::vector<float>(512, 0.00316228f), 0},
        {"above full scale", std::vector<float>(512, 2.0f), 1},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(audioLevel(c.samples), c.level, 1e-4) << c.name;
}

TEST(SpeechFunctions, EngineChoiceTakesOnlyExactValuesAndCloudOnlyWithAKey)
{
    // The test's session bus has no Secret Service, so no OpenAI key is stored.
    struct Case {
        const char* value;
        SpeechEngineChoice choice;
    };
    // Matching is case-sensitive, and an unknown or empty value falls back to automatic, as does
    // "cloud" without a key.
    const Case cases[] = {
        {"automatic", SpeechEngineChoice::automatic},
        {"analyzer", SpeechEngineChoice::analyzer},
        {"classic", SpeechEngineChoice::classic},
        {"cloud", SpeechEngineChoice::automatic},
        {"Cloud", SpeechEngineChoice::automatic},
        {"Classic", SpeechEngineChoice::automatic},
        {"", SpeechEngineChoice::automatic},
        {"whisper", SpeechEngineChoice::automatic},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engineChoice(QString::fromLatin1(c.value)), c.choice) << c.value;
}
