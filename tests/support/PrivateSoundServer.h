#pragma once

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <span>

namespace vorlex::test {

// A pulseaudio daemon of the test executable's own, with a null sink and a pipe source as its
// defaults, reached through PULSE_SERVER. Register it once per executable with
// testing::AddGlobalTestEnvironment(new PrivateSoundServer) and reach it through instance().
// The pipe source delivers exactly the samples fed to it and nothing while none are, so a test
// feeds N frames and waits for the chunks that cover them.
class PrivateSoundServer : public testing::Environment {
public:
    static constexpr int sourceRate = 48000;
    static constexpr const char* sinkName = "vorlex_null";
    static constexpr const char* sourceName = "vorlex_pipe";
    static constexpr const char* monitorName = "vorlex_null.monitor";
    // A second pipe source, of 16-bit speech at the rate espeak-ng speaks.
    static constexpr int speechRate = 22050;
    static constexpr const char* speechSourceName = "vorlex_speech";

    PrivateSoundServer();
    ~PrivateSoundServer() override;

    static PrivateSoundServer& instance();

    void SetUp() override;
    void TearDown() override;

    // Empty once the server runs and a client has connected to it; else what went wrong.
    const QString& failure() const { return m_failure; }
    // What PULSE_SERVER takes to reach it.
    QString address() const;

    // Writes float mono samples at sourceRate into the pipe source.
    void feed(std::span<const float> samples);
    // Writes 16-bit signed little-endian mono PCM at speechRate into the speech source.
    void feedSpeech(const QByteArray& pcm);
    // Makes source the server's default source; false when the server did not do it.
    bool setDefaultSource(const char* source);
    // Ends the server at once, as a crash would.
    void kill();

private:
    void writeFifo(const QString& name, const char* bytes, size_t size);

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_failure;
};

} // namespace vorlex::test
