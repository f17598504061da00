/*
 * Checks how raw PCM becomes a WAV file and how the recorder gathers it. The first test reads the
 * header of makeWAV field by field at fixed offsets; the other two append chunks to a PCMRecorder
 * and inspect what finish returns: the file, its duration and whether audio was dropped. finish
 * and reset both empty the recorder, so one object can serve several recordings in a row.
 */
#include "voice/PCMRecorder.h"
#include "support/QtPrinters.h"

#include <QtCore/QtEndian>

using namespace vorlex;

namespace {

// The fields are read as little-endian whatever the machine, at byte offsets from the start of the
// file.
quint32 field32(const QByteArray& wav, int offset) { return qFromLittleEndian<quint32>(wav.constData() + offset); }
quint16 field16(const QByteArray& wav, int offset) { return qFromLittleEndian<quint16>(wav.constData() + offset); }

} // namespace

TEST(PCMRecorder, MakeWAVWritesTheCanonicalHeaderBeforeThePCM)
{
    struct Case {
        int bytes;
        int channels;
        int bits;
        double rate;
        quint32 byteRate;
        quint16 blockAlign;
    };
    // The second case has a fractional rate, which is cut to 24000: 24000 frames of 2 channels of
    // 2 bytes give 96000 bytes a second. The third has no audio and still gets a full header.
    const Case cases[] = {
        {32000, 1, 16, 16000, 32000, 2},
        {4800, 2, 16, 24000.9, 96000, 4},
        {0, 1, 8, 8000, 8000, 1},
    };
    for (const Case& c : cases) {
        QByteArray pcm(c.bytes, '\0');
        for (int i = 0; i < c.bytes; ++i)
            pcm[i] = char(i * 7);
        const QByteArray wav = makeWAV(pcm, c.channels, c.bits, c.rate);
        ASSERT_EQ(wav.size(), 44 + c.bytes);
        EXPECT_EQ(wav.left(4), "RIFF");
        // The size field leaves out itself and the four bytes before it: 44 - 8 = 36, plus the
        // audio.
        EXPECT_EQ(field32(wav, 4), quint32(c.bytes + 36));
        EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
        EXPECT_EQ(field32(wav, 16), 16u);
        EXPECT_EQ(field16(wav, 20), 1u);
        EXPECT_EQ(field16(wav, 22), quint16(c.channels));
        EXPECT_EQ(field32(wav, 24), quint32(c.rate));
        EXPECT_EQ(field32(wav, 28), c.byteRate);
        EXPECT_EQ(field16(wav, 32), c.blockAlign);
        EXPECT_EQ(field16(wav, 34), quint16(c.bits));
        EXPECT_EQ(wav.mid(36, 4), "data");
        EXPECT_EQ(field32(wav, 40), quint32(c.bytes));
        EXPECT_EQ(wav.mid(44), pcm);
    }
}

TEST(PCMRecorder, FinishGivesTheRecordingAndLeavesTheRecorderEmpty)
{
    PCMRecorder recorder;
    recorder.append(QByteArray(12000, 'a'));
    recorder.append(QByteArray(20000, 'b'));
    const auto recording = recorder.finish(16000);
    EXPECT_EQ(recording.wav.size(), 44 + 32000);
    EXPECT_EQ(field32(recording.wav, 40), 32000u);
    EXPECT_EQ(recording.wav.mid(44, 12000), QByteArray(12000, 'a'));
    EXPECT_FALSE(recording.truncated);
    // 32000 bytes are 16000 samples of 2 bytes, which last 1 s at 16000 Hz.
    EXPECT_DOUBLE_EQ(recording.duration, 1.0);

    const auto empty = recorder.finish(16000);
    EXPECT_EQ(empty.wav.size(), 44);
    EXPECT_FALSE(empty.truncated);
    EXPECT_DOUBLE_EQ(empty.duration, 0);
}

TEST(PCMRecorder, TakesTheChunkThatCrossesTheCapWholeAndDropsTheNext)
{
    PCMRecorder recorder;
    // One byte short of 20 million is still below the cap, so the next 4096 bytes are taken whole,
    // giving 20,004,095. The third chunk then finds the recorder full and sets truncated.
    recorder.append(QByteArray(19'999'999, '\0'));
    recorder.append(QByteArray(4096, '\1'));
    recorder.append(QByteArray(4096, '\2'));
    const auto recording = recorder.finish(16000);
    EXPECT_EQ(recording.wav.size(), 44 + 20'004'095);
    EXPECT_EQ(recording.wav.right(4096), QByteArray(4096, '\1'));
    EXPECT_TRUE(recording.truncated);

    // finish and reset both start over below the cap.
    recorder.append(QByteArray(20'000'000, '\0'));
    recorder.append(QByteArray(2, '\3'));
    // The reset must clear both the audio and the truncated mark, or the two bytes that follow
    // would be refused or flagged.
    recorder.reset();
    recorder.append(QByteArray(2, '\4'));
    const auto afterReset = recorder.finish(16000);
    EXPECT_EQ(afterReset.wav.mid(44), QByteArray(2, '\4'));
    EXPECT_FALSE(afterReset.truncated);
}
