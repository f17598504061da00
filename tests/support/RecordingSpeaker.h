#pragma once

#include "voice/Speaker.h"

#include <QtCore/QStringList>

#include <functional>

namespace vorlex::test {

// A speaker that writes down what it is asked to say, in order: "speak: <text>",
// "speakAndWait: <text>", "begin", "sentence: <text>", "finish" and "stop". The waits report
// interrupted; whileSpeaking runs inside them, as if the user acted while the reply is heard.
class RecordingSpeaker final : public Speaker {
public:
    QStringList calls;
    QString lastLocale;
    // The voice the last speak asked for; none for the automatic choice.
    std::optional<QString> lastVoice;
    bool beginSucceeds = true;
    bool interrupted = false;
    std::function<void()> whileSpeaking;

    void stop() override { calls.push_back(QStringLiteral("stop")); }
    void speak(const QString& text, const QString& locale, const std::optional<QString>& voice = std::nullopt,
               Completion = {}) override
    {
        calls.push_back(QStringLiteral("speak: ") + text);
        lastLocale = locale;
        lastVoice = voice;
    }
    QCoro::Task<bool> speakAndWait(QString text, QString locale) override
    {
        calls.push_back(QStringLiteral("speakAndWait: ") + text);
        lastLocale = locale;
        if (whileSpeaking)
            whileSpeaking();
        co_return interrupted;
    }
    bool beginStreamedSpeech() override
    {
        calls.push_back(QStringLiteral("begin"));
        return beginSucceeds;
    }
    void speakStreamedSentence(const QString& sentence, const QString& locale) override
    {
        calls.push_back(QStringLiteral("sentence: ") + sentence);
        lastLocale = locale;
    }
    QCoro::Task<bool> finishStreamedSpeech() override
    {
        calls.push_back(QStringLiteral("finish"));
        if (whileSpeaking)
            whileSpeaking();
        co_return interrupted;
    }
};

} // namespace vorlex::test
