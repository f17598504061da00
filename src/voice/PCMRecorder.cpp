#include "voice/PCMRecorder.h"

#include <QtCore/QtEndian>

#include <limits>

namespace vorlex {
namespace {

void put32(QByteArray& out, quint64 value)
{
    Q_ASSERT(value <= std::numeric_limits<quint32>::max());
    char bytes[4];
    qToLittleEndian(quint32(value), bytes);
    out.append(bytes, 4);
}

void put16(QByteArray& out, quint64 value)
{
    Q_ASSERT(value <= std::numeric_limits<quint16>::max());
    char bytes[2];
    qToLittleEndian(quint16(value), bytes);
    out.append(bytes, 2);
}

} // namespace

void PCMRecorder::append(const QByteArray& chunk)
{
    std::lock_guard lock(m_lock);
    if (m_buffer.size() >= m_cap) {
        m_truncated = true;
        return;
    }
    m_buffer.append(chunk);
}

void PCMRecorder::reset()
{
    std::lock_guard lock(m_lock);
    m_buffer.clear();
    m_truncated = false;
}

PCMRecorder::Recording PCMRecorder::finish(double sampleRate)
{
    QByteArray pcm;
    bool truncated = false;
    {
        std::lock_guard lock(m_lock);
        std::swap(pcm, m_buffer);
        std::swap(truncated, m_truncated);
    }
    const double duration = sampleRate > 0 ? double(pcm.size()) / (2 * sampleRate) : 0;
    return {makeWAV(pcm, 1, 16, sampleRate), truncated, duration};
}

QByteArray makeWAV(const QByteArray& pcm, int channels, int bitsPerSample, double sampleRate)
{
    const quint64 rate = sampleRate > 0 ? quint64(sampleRate) : 0;
    const auto size = quint64(pcm.size());
    QByteArray out;
    out.reserve(44 + pcm.size());
    out.append("RIFF");
    put32(out, size + 36);
    out.append("WAVE");
    out.append("fmt ");
    put32(out, 16);
    put16(out, 1);
    put16(out, quint64(channels));
    put32(out, rate);
    put32(out, rate * quint64(channels) * quint64(bitsPerSample) / 8);
    put16(out, quint64(channels) * quint64(bitsPerSample) / 8);
    put16(out, quint64(bitsPerSample));
    out.append("data");
    put32(out, size);
    out.append(pcm);
    return out;
}

} // namespace vorlex
