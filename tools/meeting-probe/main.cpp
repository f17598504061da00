// meeting-probe: records a meeting with the program's own recorder, and transcribes one, for a
// check on a desktop.
//   meeting-probe record --seconds N [--app-pid P]...
//   meeting-probe transcribe <meeting id | mic file [system file]> [--language L] [--system-offset S]
// It writes both files into the meetings folder ($XDG_DATA_HOME/Vorlex/Meetings), prints their
// names, then a line for each fragment that reached a file ("fragment mic 3.0"), and at the end
// the recording's result. Without --app-pid, or when none of those processes runs, every program
// but this one is recorded.
// transcribe prints the transcript's lines with their times and sides ("[00:04] others: ..."):
// a meeting id takes its files and the offsets its recording kept beside them; files are
// transcribed as they are, the system file beginning --system-offset seconds in.
#include "foundation/AppError.h"
#include "foundation/Clock.h"
#include "meetings/Meeting.h"
#include "meetings/MeetingRecorder.h"
#include "meetings/MeetingTranscriber.h"
#include "meetings/RecordingMeta.h"
#include "platform/audio/SoundServerError.h"
#include "platform/audio/SystemAudioCapture.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>

#include <cstdio>
#include <mutex>

using namespace vorlex;

namespace {

std::mutex printing;

void say(const QString& line)
{
    const std::lock_guard guard(printing);
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

QCoro::Task<int> record(MeetingRecorder& recorder, std::vector<pid_t> pids, double seconds)
{
    const QUuid id = QUuid::createUuid();
    try {
        const MeetingRecorder::Content content{SystemAudioCapture::sinkCount()};
        co_await recorder.start(id, pids, content);
    } catch (const AppError& error) {
        std::fprintf(stderr, "meeting-probe: %s\n", qPrintable(error.message()));
        co_return 1;
    } catch (const SoundServerError& error) {
        std::fprintf(stderr, "meeting-probe: %s\n", qPrintable(error.text()));
        co_return 1;
    }
    say(QStringLiteral("recording mic %1").arg(Meeting::micFile(id)));
    say(QStringLiteral("recording system %1").arg(Meeting::systemFile(id)));
    co_await Clock::shared().sleep(std::chrono::milliseconds(qint64(seconds * 1000)));
    const std::optional<MeetingRecorder::Result> result = co_await recorder.stop();
    if (!result)
        co_return 1;
    say(QStringLiteral("stopped duration %1 s, mic offset %2 s, system offset %3 s, system audio %4%5")
            .arg(result->duration, 0, 'f', 2)
            .arg(result->micStartOffset, 0, 'f', 2)
            .arg(result->systemStartOffset, 0, 'f', 2)
            .arg(result->hasSystemAudio ? QStringLiteral("yes") : QStringLiteral("no"),
                 result->failureMessage ? QStringLiteral(", failure: ") + *result->failureMessage : QString()));
    try {
        RecordingMeta{result->micStartOffset, result->systemStartOffset, {}}.write(id);
    } catch (const AppError& error) {
        std::fprintf(stderr, "meeting-probe: %s\n", qPrintable(error.message()));
    }
    co_return 0;
}

QCoro::Task<int> transcribe(MeetingTranscriber::Request request)
{
    MeetingTranscriber transcriber;
    try {
        const MeetingTranscriber::Result result = co_await transcriber.transcribe(std::move(request));
        for (const TranscriptSegment& segment : result.segments)
            say(QStringLiteral("[%1] %2: %3")
                    .arg(formatDuration(segment.start),
                         segment.speaker == TranscriptSegment::Speaker::me ? QStringLiteral("me") : QStringLiteral("others"),
                         segment.text));
        if (result.warning)
            say(QStringLiteral("warning: ") + *result.warning);
        say(QStringLiteral("lines %1").arg(result.segments.size()));
    } catch (const AppError& error) {
        std::fprintf(stderr, "meeting-probe: %s\n", qPrintable(error.message()));
        co_return 1;
    }
    co_return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Records the microphone and a meeting application's sound into two m4a files.");
    parser.addHelpOption();
    parser.addPositionalArgument("command", "record, or transcribe with a meeting id or one or two files");
    parser.addOptions({
        {"seconds", "How long to record.", "N", "10"},
        {"app-pid", "A process of the meeting application (repeatable).", "P"},
        {"language", "The meeting's language (transcribe).", "L"},
        {"system-offset", "Seconds into the recording the system file began (transcribe, files).", "S", "0"},
    });
    parser.process(app);
    const QStringList arguments = parser.positionalArguments();
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("transcribe")) {
        if (arguments.size() < 2 || arguments.size() > 3)
            parser.showHelp(2);
        MeetingTranscriber::Request request;
        request.language = parser.value("language");
        request.model = MeetingTranscriber::models().front().id;
        const QUuid id = QUuid::fromString(arguments[1]);
        if (!id.isNull() && arguments.size() == 2) {
            request.meetingID = id;
            const RecordingMeta meta = RecordingMeta::read(id).value_or(RecordingMeta{});
            request.micOffset = meta.micStartOffset;
            request.systemOffset = meta.systemStartOffset;
        } else {
            bool offsetOk = false;
            request.systemOffset = parser.value("system-offset").toDouble(&offsetOk);
            if (!offsetOk)
                parser.showHelp(2);
            request.micPath = arguments[1];
            // A missing file is no channel: only the one given is transcribed.
            request.systemPath = arguments.size() == 3 ? arguments[2] : QString();
        }
        return QCoro::waitFor(transcribe(std::move(request)));
    }
    bool secondsOk = false;
    const double seconds = parser.value("seconds").toDouble(&secondsOk);
    if (arguments != QStringList{QStringLiteral("record")} || !secondsOk || seconds <= 0
        || seconds > 24 * 3600)
        parser.showHelp(2);
    std::vector<pid_t> pids;
    for (const QString& value : parser.values("app-pid")) {
        bool ok = false;
        const int pid = value.toInt(&ok);
        if (!ok || pid <= 0)
            parser.showHelp(2);
        pids.push_back(pid_t(pid));
    }

    MeetingRecorder recorder;
    recorder.onFragment = [](const QString& file, double length) {
        say(QStringLiteral("fragment %1 %2")
                .arg(file.endsWith(QStringLiteral("-mic.m4a")) ? QStringLiteral("mic") : QStringLiteral("system"))
                .arg(length, 0, 'f', 1));
    };
    return QCoro::waitFor(record(recorder, pids, seconds));
}
