#pragma once

#include "support/PrivateSoundServer.h"

#include <QtCore/QByteArray>
#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vorlex::test {

// text as espeak-ng speaks it (voice en-us+m1 unless given, 160 words a minute, espeak-ng's
// default pitch 50 unless given): 16-bit mono PCM at PrivateSoundServer::speechRate, padded with
// silence to whole capture blocks of blockFrames, since the pipe source holds back a last part
// block. Empty when espeak-ng did not run.
inline QByteArray spokenAudio(const QString& text, int blockFrames, const QString& voice = QStringLiteral("en-us+m1"),
                              int pitch = 50)
{
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"),
                 {QStringLiteral("-v"), voice, QStringLiteral("-p"), QString::number(pitch), QStringLiteral("-s"),
                  QStringLiteral("160"), QStringLiteral("--stdout"), text});
    if (!espeak.waitForFinished(30000) || espeak.exitCode() != 0)
        return {};
    const QByteArray wav = espeak.readAllStandardOutput();
    // A streamed WAV: its sizes are placeholders, the samples run from the data chunk to the end.
    const qsizetype data = wav.indexOf("data");
    if (!wav.startsWith("RIFF") || data < 0 || data + 8 > wav.size())
        return {};
    QByteArray pcm = wav.mid(data + 8);
    pcm.truncate(pcm.size() / 2 * 2);
    const qsizetype block = qsizetype(blockFrames) * 2;
    pcm.append(QByteArray((block - pcm.size() % block) % block, '\0'));
    return pcm;
}

// The share of reference's words (as a multiset) that heard has too.
inline double wordOverlap(const QString& reference, const QString& heard)
{
    const QStringList expected = reference.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList left = heard.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    int matched = 0;
    for (const QString& word : expected) {
        if (left.removeOne(word))
            ++matched;
    }
    return expected.isEmpty() ? 0 : double(matched) / double(expected.size());
}

// Word error rate: the fewest words substituted, left out or put in that turn reference into
// heard, over reference's word count.
inline double wordErrorRate(const QString& reference, const QString& heard)
{
    const QStringList expected = reference.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList got = heard.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<qsizetype> row(size_t(got.size()) + 1);
    for (qsizetype j = 0; j <= got.size(); ++j)
        row[size_t(j)] = j;
    for (qsizetype i = 1; i <= expected.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= got.size(); ++j) {
            const qsizetype above = row[size_t(j)];
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1,
                                       diagonal + (expected[i - 1] == got[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return expected.isEmpty() ? 0 : double(row.back()) / double(expected.size());
}

} // namespace vorlex::test
