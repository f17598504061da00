// Capture from the private server's pipe source, which delivers exactly what the test feeds.
#include "foundation/AppError.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "voice/AudioSignals.h"
#include "voice/MicrophoneTap.h"
#include "platform/audio/Resampler.h"
#include "support/PrivateSoundServer.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QtCore/QFile>

#include <cmath>
#include <mutex>

using namespace vorlex;
using test::PrivateSoundServer;

namespace {

class MicrophoneTapTest : public testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test waits for audio
    // from a server that never came up.
    void SetUp() override { ASSERT_TRUE(server().failure().isEmpty()) << server().failure().toStdString(); }

    static PrivateSoundServer& server() { return PrivateSoundServer::instance(); }
};

// The chunks as the capture thread delivers them.
struct Chunks {
    // Guards chunks, which the capture thread appends to while the test thread reads.
    std::mutex lock;
    std::vector<QByteArray> chunks;

    void add(const QByteArray& chunk)
    {
        std::lock_guard guard(lock);
        chunks.push_back(chunk);
    }
    // Hands out a copy made under the lock, so the caller can walk it while further chunks arrive.
    std::vector<QByteArray> taken()
    {
        std::lock_guard guard(lock);
        return chunks;
    }
};

// The rms of 16-bit samples, full scale 1.
double rms(const QByteArray& pcm)
{
    const auto* samples = reinterpret_cast<const int16_t*>(pcm.constData());
    const qsizetype count = pcm.size() / 2;
    // Summed as double: the square of a 16-bit sample reaches 2^30, so an int sum could overflow
    // after two loud samples.
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    // No samples gives 0 and not a division by zero. An rms of 3276.8 in sample units comes out as
    // 0.1.
    return count == 0 ? 0 : std::sqrt(sum / double(count)) / 32768;
}

// The log has to be flushed first, or lines still buffered would be missing from the file. A file
// that cannot be opened reads as empty.
QByteArray logContents()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST_F(MicrophoneTapTest, DeliversTheSourceAtTheAskedRateWithOneLevelABlock)
{
    MicrophoneTap tap;
    // Shared with the callback, which holds its own reference, so the chunks live as long as
    // either side needs them.
    auto chunks = std::make_shared<Chunks>();
    std::vector<float> levels;
    tap.start(24000);
    // A start while running must change nothing; the single log line counted at the end of the
    // test proves it.
    tap.start(24000);
    ASSERT_TRUE(tap.isRunning());
    tap.setOnChunk([chunks](const QByteArray& chunk) { chunks->add(chunk); });
    tap.setOnLevel([&levels](float level) { levels.push_back(level); });

    constexpr int fed = 2 * PrivateSoundServer::sourceRate;
    // Integer division: two seconds of input rarely end on a block boundary, and the frames left
    // over produce neither a chunk nor a level.
    constexpr size_t blocks = fed / AudioInput::blockFrames;
    server().feed(test::sine(fed, PrivateSoundServer::sourceRate, 0.1));
    ASSERT_TRUE(test::processEventsUntil([&] { return levels.size() >= blocks; })) << levels.size() << " levels";

    // One chunk for each full block of input; the last, partial block waits for more input.
    // The converter releases its output in steps of its own, so chunks vary around half a block.
    const std::vector<QByteArray> taken = chunks->taken();
    ASSERT_EQ(taken.size(), blocks);
    QByteArray output;
    for (const QByteArray& chunk : taken) {
        EXPECT_EQ(chunk.size() % 2, 0);
        EXPECT_GE(chunk.size() / 2, AudioInput::blockFrames / 4);
        EXPECT_LE(chunk.size() / 2, AudioInput::blockFrames);
        output += chunk;
    }
    // Exactly what one converter makes of the same blocks, so its history ran on from block
    // to block, and short of the input's length only by what the converter still holds.
    const std::vector<float> input = test::sine(fed, PrivateSoundServer::sourceRate, 0.1);
    // The converter carries state between calls, so the reference must get the same samples in the
    // same block sizes for the bytes to match.
    auto reference = Resampler::create(PrivateSoundServer::sourceRate, 24000);
    QByteArray expected;
    for (size_t i = 0; i < blocks; ++i) {
        std::vector<int16_t> out(2048);
        const auto frames = reference->process(
            std::span<const float>(input).subspan(i * AudioInput::blockFrames, AudioInput::blockFrames), out);
        expected.append(reinterpret_cast<const char*>(out.data()), qsizetype(*frames * 2));
    }
    EXPECT_TRUE(output == expected) << output.size() << " bytes, " << expected.size() << " expected";
    // 48000 Hz to 24000 Hz halves the frame count, so each input block is worth half a block of
    // output.
    const qsizetype halfBlocks = qsizetype(blocks) * AudioInput::blockFrames / 2;
    EXPECT_LE(output.size() / 2, halfBlocks);
    EXPECT_GE(output.size() / 2, halfBlocks - AudioInput::blockFrames / 2);
    // mid counts bytes: blockFrames bytes are blockFrames / 2 samples, the output of about one
    // input block. Skipping them keeps the converter's onset out of the measurement.
    EXPECT_NEAR(rms(output.mid(AudioInput::blockFrames)), 0.1, 0.002);
    for (const float level : levels)
        EXPECT_NEAR(level, 0.6, 0.01);

    // The first stop reports one closing level of 0, so a meter falls back to rest; the second
    // stop finds nothing running and reports nothing.
    tap.stop();
    EXPECT_FALSE(tap.isRunning());
    ASSERT_EQ(levels.size(), blocks + 1);
    EXPECT_EQ(levels.back(), 0);
    tap.stop();
    EXPECT_EQ(levels.size(), blocks + 1);
    EXPECT_EQ(logContents().count("Bulut ses girişi: 48000 Hz → 24000 Hz"), 1);
}

TEST_F(MicrophoneTapTest, StopHandsOnTheLastOfTheAudioAsAFinalChunk)
{
    // Whole blocks, all captured before the stop: what the converter still holds of them
    // comes out at the stop, so the recording is as long as what was said.
    MicrophoneTap tap;
    // The final chunk is added during the stop, so the output is collected after it.
    auto chunks = std::make_shared<Chunks>();
    int levels = 0;
    tap.start(24000);
    tap.setOnChunk([chunks](const QByteArray& chunk) { chunks->add(chunk); });
    tap.setOnLevel([&levels](float) { ++levels; });
    constexpr int blocks = 12;
    const std::vector<float> input = test::sine(blocks * AudioInput::blockFrames, PrivateSoundServer::sourceRate, 0.1);
    server().feed(input);
    // One level arrives per captured block, so twelve levels mean that no input is still on its
    // way when the stop comes.
    ASSERT_TRUE(test::processEventsUntil([&] { return levels >= blocks; }));
    tap.stop();

    QByteArray output;
    for (const QByteArray& chunk : chunks->taken())
        output += chunk;
    auto reference = Resampler::create(PrivateSoundServer::sourceRate, 24000);
    std::vector<int16_t> out(8192);
    QByteArray expected;
    for (int i = 0; i < blocks; ++i) {
        const auto frames = reference->process(
            std::span<const float>(input).subspan(size_t(i) * AudioInput::blockFrames, AudioInput::blockFrames), out);
        expected.append(reinterpret_cast<const char*>(out.data()), qsizetype(*frames * 2));
    }
    // drain empties what process held back. Without it the reference would be shorter than the
    // recording by the converter's delay.
    const auto rest = reference->drain(out);
    expected.append(reinterpret_cast<const char*>(out.data()), qsizetype(*rest * 2));
    EXPECT_TRUE(output == expected) << output.size() << " bytes, " << expected.size() << " expected";
    // Twelve blocks at half the rate make six blocks' worth of frames; rounding in the converter
    // may cost or add up to two.
    EXPECT_NEAR(double(output.size() / 2), blocks * AudioInput::blockFrames / 2, 2);
}

TEST_F(MicrophoneTapTest, StartsAgainAfterStopWithTheChunkCallbackToSetAgain)
{
    MicrophoneTap tap;
    auto chunks = std::make_shared<Chunks>();
    const auto record = [chunks](const QByteArray& chunk) { chunks->add(chunk); };
    int levels = 0;
    // Set once before the first start: the level callback survives a stop, while the chunk
    // callback does not.
    tap.setOnLevel([&levels](float) { ++levels; });
    tap.start(16000);
    tap.setOnChunk(record);
    tap.stop();
    // The stop reported its own closing level, which must not count as a block of the second run.
    levels = 0;
    tap.start(16000);
    server().feed(test::sine(AudioInput::blockFrames, PrivateSoundServer::sourceRate, 0.1));
    // The level shows that the block was captured, so the empty list below means a dropped
    // callback and not audio that is still to come.
    ASSERT_TRUE(test::processEventsUntil([&] { return levels == 1; }));
    EXPECT_TRUE(chunks->taken().empty());

    tap.setOnChunk(record);
    server().feed(test::sine(AudioInput::blockFrames, PrivateSoundServer::sourceRate, 0.1));
    ASSERT_TRUE(test::processEventsUntil([&] { return levels == 2; }));
    const std::vector<QByteArray> taken = chunks->taken();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_GT(taken[0].size(), 0);
    tap.stop();
}

TEST_F(MicrophoneTapTest, AMonitorOfAnOutputIsNoInput)
{
    // The server is shared by the tests, so the default source has to be put back further down.
    ASSERT_TRUE(server().setDefaultSource(PrivateSoundServer::monitorName));
    MicrophoneTap tap;
    int levels = 0;
    tap.setOnLevel([&levels](float) { ++levels; });
    try {
        tap.start(24000);
        ADD_FAILURE() << "started on a monitor";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), Localization::shared().string(QStringLiteral("error.speech.noMicInput")));
    }
    EXPECT_FALSE(tap.isRunning());
    // Stopping a tap that never started reports no closing level, so the count stays 0.
    tap.stop();
    EXPECT_EQ(levels, 0);
    ASSERT_TRUE(server().setDefaultSource(PrivateSoundServer::sourceName));
    // The refused start left nothing behind that keeps the same tap from starting on a real
    // source.
    tap.start(24000);
    EXPECT_TRUE(tap.isRunning());
}

TEST_F(MicrophoneTapTest, ARateNoConverterTakesIsNoInput)
{
    MicrophoneTap tap;
    // NaN is false in every ordered comparison, so a plain check for rate <= 0 would let it
    // through.
    for (const double rate : {0.0, -24000.0, std::nan("")}) {
        EXPECT_THROW(tap.start(rate), AppError) << rate;
        EXPECT_FALSE(tap.isRunning());
    }
}
