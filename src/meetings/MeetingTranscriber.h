#pragma once

#include "foundation/AsyncMutex.h"
#include "foundation/SerialQueue.h"
#include "meetings/Meeting.h"
#include "meetings/SpeechToTextEngine.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vorlex {

class SpeakerResolver;

// A name heard during the recording, seconds after its start.
struct SpeakerMark {
    double time = 0;
    QString name;

    bool operator==(const SpeakerMark&) const = default;
};

// Turns the two audio files of a recording into one transcript: the microphone file whole, the
// system file only where something is audible. Lines the engine most likely invented are
// dropped, both sides are put on the recording's time base, echoes of the other side in the
// microphone are removed. Transcriptions run one at a time in the order asked, on a queue of
// the transcriber's own; it never touches the meeting store.
class MeetingTranscriber {
public:
    struct Channel {
        QString path;
        TranscriptSegment::Speaker side = TranscriptSegment::Speaker::me;
        double offset = 0;
    };
    // What one engine call produced, at a start within the channel's file.
    struct Part {
        double rangeStart = 0;
        std::vector<EngineResult> results;
    };
    struct Span {
        int64_t speakerIndex = 0;
        double start = 0;
        double end = 0;
    };
    struct Speakers {
        std::vector<Span> spans;
        std::map<int64_t, QString> names;
    };
    struct Request {
        QUuid meetingID;
        // The meeting's files unless given (tools transcribe files from elsewhere).
        std::optional<QString> micPath;
        std::optional<QString> systemPath;
        double micOffset = 0;
        double systemOffset = 0;
        // The "meetingLanguage" setting as stored; empty is automatic.
        QString language;
        QString model;
        std::vector<SpeakerMark> speakerMarks;
        bool separateSpeakers = false;
        // Called on the transcriber's queue with the share of channels started.
        std::function<void(double)> progress;
    };
    struct Result {
        QList<TranscriptSegment> segments;
        // A channel failed while the whole succeeded.
        std::optional<QString> warning;
    };
    struct Model {
        QString id;
        QString label;
    };

    // speakerWindow: the length of the speaker resolver's windows (an hour; tests take less).
    explicit MeetingTranscriber(SpeechToTextEngineFactory factory = makeSpeechToTextEngine,
                                double speakerWindow = 3600);
    ~MeetingTranscriber();

    // Throws AppError: the model did not load, or neither file exists, or every channel failed.
    QCoro::Task<Result> transcribe(Request request);

    // The selectable models, labels in the interface language of the moment; the first is the
    // default.
    static std::vector<Model> models();
    // Whisper's code for a language setting ("pt-BR", "nb_NO", "fil"): its primary subtag,
    // lowercased, aliases mapped; none for automatic, and for a code Whisper lacks (logged).
    static std::optional<QString> languageCode(const QString& setting);
    static DecodingOptions decodingOptions(const std::optional<QString>& language);
    // The transcript lines of one part: invented ones dropped, moved onto the recording's time,
    // the other side's given the speaker that overlaps them most.
    static QList<TranscriptSegment> makeSegments(const Part& part, const Channel& channel,
                                                 const std::optional<Speakers>& speakers);

private:
    Result run(const Request& request);
    void loadModel(const QString& id);

    SpeechToTextEngineFactory m_factory;
    // Only touched on m_queue, behind m_gate.
    std::unique_ptr<SpeechToTextEngine> m_engine;
    std::optional<QString> m_loadedModel;
    std::unique_ptr<SpeakerResolver> m_speakerResolver;
    AsyncMutex m_gate;
    SerialQueue m_queue;
};

} // namespace vorlex
