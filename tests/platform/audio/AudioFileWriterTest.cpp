/*
 * Writes sine tones through AudioFileWriter, reads the files back with DecodedAudio and compares
 * format, length and tone. The parameterized test covers a whole write and finish; the others
 * cover a killed writer, a file cut short and the errors. The killed case needs two tests and two
 * processes: the parent starts this executable with a filter for the child test, passes the file
 * name in the environment and follows its progress over stdout.
 */
#include "platform/audio/AudioFileWriter.h"

#include "foundation/AppError.h"
#include "support/DecodedAudio.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>

#include <cstdio>
#include <unistd.h>

namespace vorlex {
namespace {

using test::DecodedAudio;
using test::sine;
using test::toneStrength;

struct Format {
    int rate;
    int channels;
    int64_t bitRate;
};

// Each test gets a temporary folder of its own, removed with the fixture. The TEST_F tests share
// this class but have no parameter, so they must not call GetParam().
class AudioFileWriterTest : public testing::TestWithParam<Format> {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

// The microphone's formats (the source's own rate and channels) and the system track's.
TEST_P(AudioFileWriterTest, ReadsBackWhatWasWritten)
{
    const Format format = GetParam();
    AudioFileWriter writer({path("a.m4a"), format.rate, format.channels, format.bitRate});
    int fragments = 0;
    writer.onFragment = [&](double) { ++fragments; };
    // 2.5 s in uneven pieces, as capture delivers them.
    const size_t total = size_t(format.rate) * 5 / 2;
    for (size_t done = 0; done < total;) {
        // At 48000 Hz the total is 120000 frames: 154 pieces of 777 and a last one of 342.
        const size_t step = std::min<size_t>(777, total - done);
        writer.write(sine(440, format.rate, format.channels, step, done));
        done += step;
    }
    writer.finish();
    // Two whole one-second fragments and one for the remaining half second, so the count is read
    // only after finish().
    EXPECT_EQ(fragments, 3);

    const DecodedAudio audio = DecodedAudio::read(path("a.m4a"));
    ASSERT_TRUE(audio.failure.isEmpty()) << audio.failure.toStdString();
    EXPECT_EQ(audio.sampleRate, format.rate);
    EXPECT_EQ(audio.channels, format.channels);
    // The encoder's priming and its last frame's padding add at most two frames.
    EXPECT_NEAR(audio.seconds(), 2.5, 2048.0 / format.rate);
    // With two channels this is the second one, so a writer that filled only the first would fail
    // here.
    const std::vector<float> last = audio.channel(audio.channels - 1);
    EXPECT_GT(toneStrength(last, format.rate, 440), 0.2);
    EXPECT_LT(toneStrength(last, format.rate, 1000), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioFileWriterTest,
                         testing::Values(Format{48000, 2, 96000}, Format{48000, 1, 64000}, Format{44100, 2, 64000},
                                         Format{16000, 1, 64000}));

// The writer of the test below, in a process of its own: this executable started again with
// VORLEX_KILLED_WRITER naming the file. It reports each fragment, then that all was written,
// and waits to be killed.
TEST(AudioFileWriterChild, WritesUntilKilled)
{
    const QString file = qEnvironmentVariable("VORLEX_KILLED_WRITER");
    // In an ordinary run the variable is not set, and skipping keeps the test out of the endless
    // wait below.
    if (file.isEmpty())
        GTEST_SKIP() << "only as the child of AKilledWriterLeavesItsFlushedFragments";
    AudioFileWriter writer({file, 48000, 2, 96000});
    // Stdout is a pipe here and therefore buffered: without the flush the parent would not see the
    // lines in time, and the kill would lose them.
    writer.onFragment = [](double) { std::fputs("fragment\n", stdout), std::fflush(stdout); };
    // 3.6 s: three whole fragments, and most of a fourth that never reaches the disk.
    for (size_t done = 0; done < 48000 * 36 / 10; done += 4800)
        writer.write(sine(440, 48000, 2, 4800, done));
    // By now 172800 frames have gone to write(), in 36 pieces of 4800. finish() is left out on
    // purpose of the scenario: the file must be readable without it.
    std::fputs("written\n", stdout);
    std::fflush(stdout);
    for (;;)
        ::pause();
}

TEST_F(AudioFileWriterTest, AKilledWriterLeavesItsFlushedFragments)
{
    const QString file = path("killed.m4a");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VORLEX_KILLED_WRITER"), file);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=AudioFileWriterChild.WritesUntilKilled")});
    QStringList lines;
    // The wait ends with a false return after 60 seconds of silence or when the child exits. The
    // test framework's own output lands in the list too, so lines are matched whole.
    while (!lines.contains(QStringLiteral("written")) && child.waitForReadyRead(60000))
        while (child.canReadLine())
            lines << QString::fromUtf8(child.readLine()).trimmed();
    // kill() sends SIGKILL, so no destructor in the child can complete the file; waiting for the
    // exit makes sure nothing writes to it while it is read.
    child.kill();
    child.waitForFinished();
    ASSERT_TRUE(lines.contains(QStringLiteral("written"))) << lines.join(u' ').toStdString();
    EXPECT_EQ(lines.count(QStringLiteral("fragment")), 3);

    const DecodedAudio audio = DecodedAudio::read(file);
    ASSERT_TRUE(audio.failure.isEmpty()) << audio.failure.toStdString();
    EXPECT_GE(audio.seconds(), 3.0 - 2048.0 / 48000);
    EXPECT_LE(audio.seconds(), 3.6);
    EXPECT_GT(toneStrength(audio.channel(0), 48000, 440), 0.2);
}

TEST_F(AudioFileWriterTest, ACopyCutInsideAFragmentDecodesUpToTheCut)
{
    {
        // The inner scope destroys the writer before the file is read.
        AudioFileWriter writer({path("whole.m4a"), 48000, 1, 64000});
        writer.write(sine(440, 48000, 1, 48000 * 4));
        writer.finish();
    }
    QFile whole(path("whole.m4a"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // Half-way through the third second's fragment.
    QFile cut(path("cut.m4a"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Five eighths of four seconds is 2.5 s, provided the fragments are of about equal size. Two
    // fragments are then whole, which gives the bounds of 2 and 3 seconds below.
    cut.write(bytes.left(bytes.size() * 5 / 8));
    cut.close();

    const DecodedAudio audio = DecodedAudio::read(path("cut.m4a"));
    ASSERT_TRUE(audio.failure.isEmpty()) << audio.failure.toStdString();
    EXPECT_GE(audio.seconds(), 2.0);
    EXPECT_LT(audio.seconds(), 3.0);
}

TEST_F(AudioFileWriterTest, ErrorsCarryTheReason)
{
    EXPECT_THROW(AudioFileWriter({path("missing/folder/a.m4a"), 48000, 2, 96000}), AppError);
    EXPECT_THROW(AudioFileWriter({path("b.m4a"), 0, 2, 96000}), AppError);
    // Opening succeeds here; the error comes from the order of calls, as write() after finish()
    // throws.
    AudioFileWriter writer({path("c.m4a"), 48000, 1, 64000});
    writer.finish();
    EXPECT_THROW(writer.write(sine(440, 48000, 1, 100)), AppError);
}

} // namespace
} // namespace vorlex
