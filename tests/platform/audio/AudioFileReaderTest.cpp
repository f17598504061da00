#include "platform/audio/AudioFileReader.h"

#include "foundation/AppError.h"
#include "platform/audio/AudioFileWriter.h"
#include "support/DecodedAudio.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace vorlex {
namespace {

using test::toneStrength;

constexpr int rate = 48000;

// 4 s of stereo silence with a 1 kHz tone of amplitude 0.5 from 1 s to 2 s.
QString writeTone(const QString& path)
{
    AudioFileWriter writer({path, rate, 2, 128000});
    std::vector<float> silence(size_t(rate) * 2, 0.0f);
    writer.write(silence);
    writer.write(test::sine(1000, rate, 2, rate));
    writer.write(silence);
    writer.write(silence);
    writer.finish();
    return path;
}

size_t firstLoud(std::span<const float> samples, float level)
{
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > level)
            return i;
    return samples.size();
}

class AudioFileReaderTest : public testing::Test {
protected:
    QTemporaryDir dir;
    QString tone = writeTone(dir.filePath(QStringLiteral("tone.m4a")));
};

TEST_F(AudioFileReaderTest, ReadsBlocksFromTimeZeroWithoutThePriming)
{
    AudioFileReader reader(tone);
    ASSERT_EQ(reader.sampleRate(), rate);
    ASSERT_EQ(reader.channels(), 2);
    std::vector<float> left;
    int blocks = 0;
    for (auto block = reader.read(rate); !block.empty(); block = reader.read(rate)) {
        ASSERT_EQ(block.size(), 2u);
        EXPECT_LE(block[0].size(), size_t(rate));
        left.insert(left.end(), block[0].begin(), block[0].end());
        ++blocks;
    }
    // The last frame's padding may add up to one frame; the priming adds nothing.
    EXPECT_GE(left.size(), size_t(4 * rate));
    EXPECT_LE(left.size(), size_t(4 * rate + 1024));
    EXPECT_GE(blocks, 4);
    // With the priming left in, the tone would start 21 ms late.
    EXPECT_NEAR(double(firstLoud(left, 0.1f)), rate, 48);
}

TEST_F(AudioFileReaderTest, LoadsARangeAsMonoAtTheEngineRate)
{
    AudioFileReader reader(tone);
    // Later first, then earlier: each load seeks on its own.
    const std::vector<float> inside = reader.loadRange(1.25, 1.75, 16000);
    EXPECT_NEAR(double(inside.size()), 8000, 16);
    // Both channels summed: a sine of amplitude 1, twice one channel's.
    EXPECT_GT(toneStrength(inside, 16000, 1000), 0.45);

    const std::vector<float> onset = reader.loadRange(0.9, 1.1, 16000);
    EXPECT_NEAR(double(firstLoud(onset, 0.2f)), 1600, 32);

    const std::vector<float> before = reader.loadRange(0.2, 0.6, 16000);
    EXPECT_LT(toneStrength(before, 16000, 1000), 0.01);

    // Past the end: cut short.
    EXPECT_LT(reader.loadRange(3.5, 9.0, 16000).size(), size_t(16000 * 0.6));
}

TEST_F(AudioFileReaderTest, ATornFileEndsWhereItWasCut)
{
    QFile whole(tone);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QFile torn(dir.filePath(QStringLiteral("torn.m4a")));
    ASSERT_TRUE(torn.open(QIODevice::WriteOnly));
    // Inside the last fragment's packets, as a killed recording leaves it.
    const qsizetype mdat = bytes.lastIndexOf("mdat") - 4;
    ASSERT_GT(mdat, 0);
    const auto* size = reinterpret_cast<const uchar*>(bytes.constData() + mdat);
    const qsizetype length = (size[0] << 24) | (size[1] << 16) | (size[2] << 8) | size[3];
    torn.write(bytes.left(mdat + 8 + (length - 8) / 2));
    torn.close();

    AudioFileReader reader(torn.fileName());
    size_t frames = 0;
    for (auto block = reader.read(rate); !block.empty(); block = reader.read(rate))
        frames += block[0].size();
    EXPECT_GT(frames, size_t(3 * rate));
    EXPECT_LT(frames, size_t(4 * rate));

    AudioFileReader again(torn.fileName());
    EXPECT_GT(toneStrength(again.loadRange(1.25, 1.75, 16000), 16000, 1000), 0.45);
}

TEST_F(AudioFileReaderTest, AFileThatIsNotAudioThrows)
{
    EXPECT_THROW(AudioFileReader(dir.filePath(QStringLiteral("missing.m4a"))), AppError);
    QFile text(dir.filePath(QStringLiteral("text.m4a")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not audio at all");
    text.close();
    EXPECT_THROW(AudioFileReader(text.fileName()), AppError);
}

} // namespace
} // namespace vorlex
