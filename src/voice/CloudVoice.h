#pragma once

#include "foundation/AIProvider.h"
#include "foundation/CancelToken.h"
#include "llm/HTTPSession.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <optional>
#include <vector>

namespace vorlex {

// The cloud text-to-speech voices and the one call that speaks a text with one of them. A voice
// id is "openai:" or "gemini:" followed by the voice name; the same id is what "voiceIdentifier"
// holds when the user picked a cloud voice for replies. Audio is 16-bit signed mono PCM at
// 24,000 Hz, handed on while the reply still arrives.
class CloudVoice {
public:
    struct Entry {
        QString id;
        QString name;
        AIProvider provider;

        bool operator==(const Entry&) const = default;
    };

    using ChunkHandler = std::function<void(const QByteArray&)>;

    static constexpr double sampleRate = 24000;
    // 0.1 s of audio: playback can begin after the first of them.
    static constexpr qsizetype chunkBytes = 4800;

    // The provider a voice id names: exactly "openai" or "gemini" before its first ":".
    static std::optional<AIProvider> provider(const QString& id);
    // What follows the first ":" (it may hold more of them); empty when nothing does.
    static QString voiceName(const QString& id);
    // The fixed voices of one provider in their table order, the default first; empty for a
    // provider without voices.
    static std::vector<Entry> voices(AIProvider provider);
    // The voices of every provider whose API key is stored, OpenAI's first.
    static std::vector<Entry> voices();

    // Speaks text with the voice, handing each chunk to onChunk in order on the calling
    // coroutine, all before it returns. A chunk may share the bytes of a larger read and then
    // has no '\0' after its end, as with QByteArray::fromRawData. Returning means the reply was complete. Throws AppError
    // with the user text, CancelledError, or the transfer's URLError unchanged.
    static QCoro::Task<void> synthesize(QString text, QString voiceID, ChunkHandler onChunk, CancelToken token = {});

    // The two provider requests behind synthesize, for a caller that holds the key already.
    static QCoro::Task<void> openAISpeech(QString text, QString voice, QString key, ChunkHandler onChunk,
                                          CancelToken token = {});
    static QCoro::Task<void> geminiSpeech(QString text, QString voice, QString key, ChunkHandler onChunk,
                                          CancelToken token = {});

    // What every speech request shares: 60 s for the next data, 120 s for the whole reply.
    static HTTPSession httpSession();
};

} // namespace vorlex
