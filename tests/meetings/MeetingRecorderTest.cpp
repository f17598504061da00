// The recorder on a private sound server: players are pacat processes on its null sink, the
// microphone is its pipe source, which delivers exactly what the test feeds.
#include "meetings/MeetingRecorder.h"

#include "foundation/AppError.h"
#include "foundation/Clock.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "meetings/Meeting.h"
#include "platform/audio/AudioOutput.h"
#include "support/DecodedAudio.h"
#include "support/ManualClock.h"
#include "support/PrivateNamespace.h"
#include "support/PrivateSoundServer.h"
#include "support/RunTask.h"
#include "support/SmallDisk.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace vorlex {
namespace {

using test::DecodedAudio;
using test::PrivateSoundServer;
using test::toneStrength;

// Expected messages are looked up by key, so the tests hold in whichever language is active.
QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

// The log's lines that hold text.
int logLines(const QString& text)
{
    // Counts occurrences over the whole file, not just those since the test began. A log that
    // cannot be opened counts as 0, so a caller can poll before the first line is written. Call
    // flushLog first, or recent lines may still be missing.
    QFile log(Paths::logFile());
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    return int(QString::fromUtf8(log.readAll()).count(text));
}

// Lets a test go on while a stop is pending. The pointers are used after the coroutine resumes, so
// what they point to must outlive it. done is set last: once it is true, the result is there.
QCoro::Task<void> stopInto(MeetingRecorder* recorder, std::optional<MeetingRecorder::Result>* result, bool* done)
{
    *result = co_await recorder->stop();
    *done = true;
}

// Gives each test its own recorder, a random meeting id and helpers for sound. The usual course is
// to start players, start the recorder, speak, wait for the players and stop; the files are read
// only after that.
class MeetingRecorderTest : public testing::Test {
protected:
    void SetUp() override
    {
        SetUpRecorder();
        ASSERT_TRUE(PrivateSoundServer::instance().failure().isEmpty())
            << PrivateSoundServer::instance().failure().toStdString();
    }

    // A player of a tone on the null sink. Through a shell, the way a browser plays from a
    // child process: the shell's id is the application's. late: the shell waits a moment
    // before it plays, so its stream appears after a start.
    std::unique_ptr<QProcess> play(double frequency, double seconds, bool late = false)
    {
        // Frequency and length are part of the name, so players of different tones in one test do
        // not overwrite each other's file.
        const QString file = dir.filePath(QStringLiteral("tone-%1-%2.raw").arg(frequency).arg(seconds));
        QFile raw(file);
        EXPECT_TRUE(raw.open(QIODevice::WriteOnly));
        // One channel of floats at 48 kHz: 1.5 seconds are 72,000 samples.
        const std::vector<float> tone = test::sine(frequency, 48000, 1, size_t(48000 * seconds));
        raw.write(reinterpret_cast<const char*>(tone.data()), qint64(tone.size() * sizeof(float)));
        raw.close();
        auto player = std::make_unique<QProcess>();
        // The closing true keeps the shell from replacing itself with pacat as its last command.
        // pacat thus stays a child, and the recorder has to find the stream through the process
        // tree.
        player->start(QStringLiteral("sh"),
                      {QStringLiteral("-c"), QString::fromLatin1(late ? "sleep 0.3; " : "") + QStringLiteral("pacat --playback --raw --format=float32le --rate=48000 "
                                                            "--channels=1 -d %1 '%2'; true")
                                                 .arg(QString::fromLatin1(PrivateSoundServer::sinkName), file)});
        // Only the shell has started here; the stream may not exist yet.
        EXPECT_TRUE(player->waitForStarted());
        return player;
    }

    // Runs the event loop while it waits, since a blocking wait would hold up the recorder's work
    // on this thread.
    static bool finished(const std::unique_ptr<QProcess>& player)
    {
        return test::processEventsUntil([&] { return player->state() == QProcess::NotRunning; });
    }

    // 1.5 s of a 300 Hz tone into the microphone, and the wait until its file's first fragment
    // is on disk: the rest of it has then reached the recorder.
    void speak()
    {
        // 72,000 samples at 48 kHz are the 1.5 seconds.
        PrivateSoundServer::instance().feed(test::sine(300, PrivateSoundServer::sourceRate, 1, 72000));
        // The counter is never reset, so a second call within a test would not wait. A failure
        // here returns from this method only, not from the test.
        ASSERT_TRUE(test::processEventsUntil([&] { return micFragments > 0; }));
    }

    void SetUpRecorder()
    {
        // The system track reports its fragments here too; the file's ending tells them apart. The
        // counter is atomic because the callback need not run on the thread that polls it.
        recorder.onFragment = [this](const QString& file, double) {
            if (file.endsWith(QStringLiteral("-mic.m4a")))
                ++micFragments;
        };
    }

    // For tests with a recording under way. An empty result is reported as a failure and replaced
    // by a default one, so that the test can go on to its other checks. Tests of an idle stop call
    // the recorder directly.
    MeetingRecorder::Result stop()
    {
        std::optional<MeetingRecorder::Result> result = test::runTask(recorder.stop());
        EXPECT_TRUE(result);
        return result.value_or(MeetingRecorder::Result{});
    }

    QTemporaryDir dir;
    MeetingRecorder recorder;
    std::atomic<int> micFragments = 0;
    const QUuid id = QUuid::createUuid();
};

// Two programs play at once and only one belongs to the meeting. Both wait 0.3 seconds first, so
// their streams are meant to turn up while the recording already runs.
TEST_F(MeetingRecorderTest, TheApplicationsSoundOnlyAndStreamsThatComeLater)
{
    auto application = play(440, 1.5, true);
    auto stranger = play(1000, 1.5, true);
    // The id is the shell's, while the sound comes from its child.
    test::runTask(recorder.start(id, {pid_t(application->processId())}, MeetingRecorder::Content{1}));
    speak();
    ASSERT_TRUE(finished(application) && finished(stranger));
    const MeetingRecorder::Result result = stop();
    EXPECT_EQ(result.meetingID, id);
    EXPECT_TRUE(result.hasSystemAudio);
    EXPECT_EQ(result.failureMessage, std::nullopt);
    EXPECT_GE(result.systemStartOffset, 0);
    EXPECT_FALSE(recorder.isRecording());

    const DecodedAudio system = DecodedAudio::read(Meeting::systemFile(id));
    ASSERT_TRUE(system.failure.isEmpty()) << system.failure.toStdString();
    // The track has its own format, stereo at 48 kHz, although the player sends one channel.
    EXPECT_EQ(system.sampleRate, 48000);
    EXPECT_EQ(system.channels, 2);
    const std::vector<float> left = system.channel(0);
    // Relative, so the check does not hang on the volume: the stranger's tone must be at least
    // twenty times weaker.
    EXPECT_GT(toneStrength(left, 48000, 440), 20 * toneStrength(left, 48000, 1000));
    EXPECT_GT(system.seconds(), 1.0);

    const DecodedAudio mic = DecodedAudio::read(Meeting::micFile(id));
    ASSERT_TRUE(mic.failure.isEmpty()) << mic.failure.toStdString();
    // The microphone's file keeps the rate and the single channel of its source.
    EXPECT_EQ(mic.sampleRate, PrivateSoundServer::sourceRate);
    EXPECT_EQ(mic.channels, 1);
    // All but the last unfinished capture block.
    EXPECT_NEAR(mic.seconds(), 1.5, 0.1);
    EXPECT_GT(toneStrength(mic.samples, mic.sampleRate, 300), 0.1);
}

// Three tones tell the programs apart: 440 Hz plays before the start, 1000 Hz begins after it, and
// 2000 Hz comes from this process.
TEST_F(MeetingRecorderTest, ByHandEveryProgramButThisOneIsTaken)
{
    auto before = play(440, 2.0);
    // The application's processes are gone: the same as a start by hand.
    test::runTask(recorder.start(id, {pid_t(999999)}, MeetingRecorder::Content{1}));
    auto later = play(1000, 1.0);
    // This program's own sound (speech, cues) stays out.
    AudioOutput own;
    // Set from the output's callback, which may come on another thread.
    std::atomic<bool> drained = false;
    own.start(48000, [&] { drained = true; }, [] {});
    QByteArray pcm;
    for (const float sample : test::sine(2000, 48000, 1, 48000)) {
        // Scales a float between -1 and 1 to 16 bits: 0.5 becomes 16383.
        const auto value = int16_t(sample * 32767);
        pcm.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    own.write(pcm);
    own.drain();
    ASSERT_TRUE(finished(before) && finished(later));
    // Stopping before the output has drained could cut off the very sound whose absence is
    // checked.
    ASSERT_TRUE(test::processEventsUntil([&] { return drained.load(); }));
    const MeetingRecorder::Result result = stop();
    ASSERT_TRUE(result.hasSystemAudio);
    const std::vector<float> left = DecodedAudio::read(Meeting::systemFile(id)).channel(0);
    // The 1000 Hz tone lasts half as long as the 440 Hz one and has the lower bound. This
    // program's tone must stay at least ten times below even that.
    EXPECT_GT(toneStrength(left, 48000, 440), 0.05);
    EXPECT_GT(toneStrength(left, 48000, 1000), 0.02);
    EXPECT_LT(toneStrength(left, 48000, 2000), 0.002);
}

// Here the process is alive but silent, unlike the missing one in the test above. The recorder
// must then not fall back to taking every program.
TEST_F(MeetingRecorderTest, AnApplicationThatPlaysNothingLeavesTheMicrophoneWhole)
{
    QProcess silent;
    silent.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(silent.waitForStarted());
    auto stranger = play(1000, 0.5);
    test::runTask(recorder.start(id, {pid_t(silent.processId())}, MeetingRecorder::Content{1}));
    speak();
    ASSERT_TRUE(finished(stranger));
    const MeetingRecorder::Result result = stop();
    // A QProcess must not be destroyed while its program still runs, so the kill is waited for.
    silent.kill();
    silent.waitForFinished();
    // Without any system sound there is no file and its offset stays 0, while the microphone still
    // has an offset of its own.
    EXPECT_FALSE(result.hasSystemAudio);
    EXPECT_EQ(result.systemStartOffset, 0);
    EXPECT_GT(result.micStartOffset, 0);
    EXPECT_FALSE(QFile::exists(Meeting::systemFile(id)));
    EXPECT_NEAR(DecodedAudio::read(Meeting::micFile(id)).seconds(), 1.5, 0.1);
}

// The recording runs in a separate probe program, because it has to die without a chance to finish
// its files.
TEST_F(MeetingRecorderTest, AKilledRecordingLeavesBothFilesReadable)
{
    // Plays for longer than the test needs, so the system track does not run dry; it is killed
    // below.
    auto application = play(440, 20.0);
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(VORLEX_MEETING_PROBE),
                {QStringLiteral("record"), QStringLiteral("--seconds"), QStringLiteral("60"), QStringLiteral("--app-pid"),
                 QString::number(application->processId())});
    QStringList lines;
    // Reads the complete lines that have arrived, keeps them in lines and counts the matches among
    // all kept so far. The count therefore never falls between polls, and a half-written line
    // waits for the next call.
    const auto linesStarting = [&](const QString& prefix) {
        while (probe.canReadLine())
            lines << QString::fromUtf8(probe.readLine()).trimmed();
        return int(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); }));
    };
    // The probe announces two files, the microphone's first and the system's second; the indexes
    // below rely on that order.
    ASSERT_TRUE(test::processEventsUntil([&] { return linesStarting(QStringLiteral("recording ")) == 2; }))
        << lines.join(u'\n').toStdString();
    // Takes everything from the third word on, so a path with blanks in it stays whole.
    const QString micPath = lines[0].section(u' ', 2);
    const QString systemPath = lines[1].section(u' ', 2);
    // 2.5 s of the microphone: two whole fragments reach the file, the rest is still buffered.
    PrivateSoundServer::instance().feed(test::sine(300, PrivateSoundServer::sourceRate, 1, 120000));
    ASSERT_TRUE(test::processEventsUntil([&] {
        return linesStarting(QStringLiteral("fragment system")) >= 3 && linesStarting(QStringLiteral("fragment mic")) >= 2;
    })) << lines.join(u'\n').toStdString();
    // On Unix this sends SIGKILL, which a program cannot catch, so no closing code runs in the
    // probe.
    probe.kill();
    probe.waitForFinished();
    application->kill();

    const DecodedAudio mic = DecodedAudio::read(micPath);
    ASSERT_TRUE(mic.failure.isEmpty()) << mic.failure.toStdString();
    // The lower bound is what the fragments on disk must give, the upper one all that was fed:
    // 120,000 samples at 48 kHz are 2.5 seconds.
    EXPECT_GE(mic.seconds(), 1.5);
    EXPECT_LE(mic.seconds(), 2.5);
    const DecodedAudio system = DecodedAudio::read(systemPath);
    ASSERT_TRUE(system.failure.isEmpty()) << system.failure.toStdString();
    // At least three system fragments were reported before the kill.
    EXPECT_GE(system.seconds(), 2.9);
    EXPECT_GT(toneStrength(system.channel(0), 48000, 440), 0.1);
}

// Each failed start must leave the recorder idle, so the same recorder is used again for the next
// step.
TEST_F(MeetingRecorderTest, FailuresLeaveNothingRunning)
{
    EXPECT_EQ(test::runTask(recorder.stop()), std::nullopt) << "stop while idle";

    // The system side cannot open its file after the microphone started.
    ASSERT_TRUE(QDir().mkpath(Meeting::systemFile(id) + QStringLiteral("/x")));
    // The microphone is already running at this point, so the start has to undo it as well as
    // throw.
    EXPECT_THROW(test::runTask(recorder.start(id, {}, MeetingRecorder::Content{1})), AppError);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(QFile::exists(Meeting::micFile(id))) << "the microphone file is deleted";
    EXPECT_EQ(recorder.currentMeetingID(), std::nullopt);
    EXPECT_EQ(recorder.startedAt(), std::nullopt);

    // No output at all.
    try {
        // Caught by hand instead of with EXPECT_THROW because the message is compared too.
        test::runTask(recorder.start(id, {}, MeetingRecorder::Content{0}));
        ADD_FAILURE() << "started without an output";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), text("error.screen.notFound"));
    }

    // A fresh id, since the directory made above still blocks the system file of id.
    const QUuid other = QUuid::createUuid();
    test::runTask(recorder.start(other, {}, MeetingRecorder::Content{1}));
    try {
        test::runTask(recorder.start(QUuid::createUuid(), {}, MeetingRecorder::Content{1}));
        ADD_FAILURE() << "a second start";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), text("error.meeting.alreadyRecording"));
    }
    EXPECT_EQ(recorder.currentMeetingID(), other) << "the running recording is untouched";
    EXPECT_TRUE(test::runTask(recorder.stop()));
    EXPECT_EQ(test::runTask(recorder.stop()), std::nullopt) << "a second stop";
}

// The first tone is recorded from one input and the second from another, and both must end up in
// one file at the first input's rate.
TEST_F(MeetingRecorderTest, AMovedMicrophoneGoesOnInTheSameFile)
{
    test::runTask(recorder.start(id, {}, MeetingRecorder::Content{1}));
    speak();
    // The user picks another input: the server moves the stream and converts its 16-bit
    // 22,050 Hz audio to the file's format.
    PrivateSoundServer& server = PrivateSoundServer::instance();
    ASSERT_TRUE(server.setDefaultSource(PrivateSoundServer::speechSourceName));
    // The log line is the sign that the move is done. Feeding the second tone earlier could put it
    // before the change. The log is flushed on each poll so that the line reaches the file.
    ASSERT_TRUE(test::processEventsUntil([] {
        flushLog();
        return logLines(QStringLiteral("Ses aygıtı değişti; mikrofon tap'i yeniden kuruldu")) == 1;
    }));
    QByteArray speech;
    // Twice the rate is 2 seconds of sound, here 44,100 samples in 16 bits.
    for (const float sample : test::sine(600, PrivateSoundServer::speechRate, 1, PrivateSoundServer::speechRate * 2)) {
        const auto value = int16_t(sample * 32767);
        speech.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    server.feedSpeech(speech);
    // 1.5 and 2 seconds make 3.5 in all, enough for three fragments.
    ASSERT_TRUE(test::processEventsUntil([&] { return micFragments >= 3; }));
    const MeetingRecorder::Result result = stop();
    // The sound server is shared between tests, so its default input is put back.
    ASSERT_TRUE(server.setDefaultSource(PrivateSoundServer::sourceName));
    EXPECT_EQ(result.failureMessage, std::nullopt);
    const DecodedAudio mic = DecodedAudio::read(Meeting::micFile(id));
    EXPECT_EQ(mic.sampleRate, PrivateSoundServer::sourceRate);
    EXPECT_GE(mic.seconds(), 3.0);
    // The first second must hold the 300 Hz tone. The later span starts at sample 96,000, the
    // second from 2 to 3, which lies past the 1.5 seconds of that tone.
    const std::span<const float> first(mic.samples.data(), 48000);
    const std::span<const float> later(mic.samples.data() + 48000 * 2, 48000);
    EXPECT_GT(toneStrength(first, 48000, 300), 0.1);
    EXPECT_GT(toneStrength(later, 48000, 600), 0.1);
}

TEST_F(MeetingRecorderTest, AMicrophoneThatGoesAwayIsPickedUpAgainFromTheNewDefault)
{
    // An input of its own that the test can unplug: the server then ends the stream on it.
    const auto pactl = [](const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("pactl"), arguments);
        process.waitForFinished();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };
    // pactl prints the index of the loaded module, which unload-module needs below.
    const QString module = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                                  QStringLiteral("source_name=vorlex_unplugged"), QStringLiteral("rate=48000"),
                                  QStringLiteral("channels=1")});
    ASSERT_FALSE(module.isEmpty());
    PrivateSoundServer& server = PrivateSoundServer::instance();
    // Made the default before the start, so the recorder opens this input.
    ASSERT_TRUE(server.setDefaultSource("vorlex_unplugged"));
    test::runTask(recorder.start(id, {}, MeetingRecorder::Content{1}));
    pactl({QStringLiteral("unload-module"), module});
    ASSERT_TRUE(test::processEventsUntil([] {
        flushLog();
        return logLines(QStringLiteral("Ses aygıtı değişti; mikrofon tap'i yeniden kuruldu")) == 1;
    }));
    // Chosen only after the recorder has logged its recovery, and it also puts back the default
    // that other tests expect.
    ASSERT_TRUE(server.setDefaultSource(PrivateSoundServer::sourceName));
    speak();
    const MeetingRecorder::Result result = stop();
    EXPECT_EQ(result.failureMessage, std::nullopt);
    const DecodedAudio mic = DecodedAudio::read(Meeting::micFile(id));
    ASSERT_TRUE(mic.failure.isEmpty()) << mic.failure.toStdString();
    // The last second of the file: what came from the null source before it is silence, so the
    // tone can only be from the new input.
    EXPECT_GT(toneStrength(std::span<const float>(mic.samples).last(48000), 48000, 300), 0.1)
        << "the same file goes on with the new input";
}

TEST_F(MeetingRecorderTest, AFullDiskFailsBothTracksAndTheMicrophoneSpeaks)
{
    // The small disk is mounted over the audio directory, so the body runs only where the helper
    // says the test has its own namespace.
    if (!test::inPrivateNamespace({QStringLiteral("-rm")}))
        return;
    test::SmallDisk disk(Meeting::audioDirectory(), 1024 * 1024);
    auto application = play(440, 3.0);
    test::runTask(recorder.start(id, {}, MeetingRecorder::Content{1}));
    // Filled after the start, so both files open normally and it is the later writes that fail.
    disk.fill();
    // Three and a half seconds: three fragments that find no room.
    PrivateSoundServer::instance().feed(test::sine(300, PrivateSoundServer::sourceRate, 1, 48000 * 7 / 2));
    ASSERT_TRUE(finished(application));
    // The two tracks fail on their own and in no fixed order, so both errors are awaited before
    // the stop.
    ASSERT_TRUE(test::processEventsUntil([&] { return recorder.micWriteError() && recorder.lastErrorMessage(); }));
    const MeetingRecorder::Result result = stop();
    ASSERT_TRUE(recorder.micWriteError());
    EXPECT_TRUE(recorder.micWriteError()->contains(QStringLiteral("No space left on device")));
    EXPECT_EQ(result.failureMessage, Localization::shared().format(QStringLiteral("error.meeting.writeFailed"),
                                                                   {QVariant(*recorder.micWriteError())}))
        << "the microphone's error wins over the system track's";
    // Formatting the message with an empty detail gives its fixed beginning; the system's own
    // error text follows it.
    EXPECT_TRUE(recorder.lastErrorMessage()->startsWith(
        Localization::shared().format(QStringLiteral("error.meeting.streamBroken"), {QVariant(QString())})))
        << recorder.lastErrorMessage()->toStdString();
    flushLog();
    EXPECT_EQ(logLines(QStringLiteral("Mikrofon kaydı yazılamadı: ")), 1) << "one line for all of them";
}

// The time limit is measured on the shared clock, so the test moves through five seconds without
// waiting for them.
TEST_F(MeetingRecorderTest, AStopGivesAHungSystemFileFiveSecondsOfTheClock)
{
    test::ManualClock clock;
    Clock::setShared(&clock);
    test::runTask(recorder.start(id, {}, MeetingRecorder::Content{1}));
    // The system queue is held, as by a finish that never returns.
    std::promise<void> release;
    // A shared future can be copied into the posted task, which a plain future cannot.
    std::shared_future<void> released = release.get_future().share();
    recorder.systemQueue().post([released] { released.wait(); });

    std::optional<MeetingRecorder::Result> result;
    bool done = false;
    // The task object is kept so that the stop stays pending while the clock is moved by hand.
    QCoro::Task<void> stopping = stopInto(&recorder, &result, &done);
    clock.advance(std::chrono::milliseconds(4900));
    // Gives a stop that ended too early the chance to set done; at 4.9 seconds it must still wait.
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    // Reaches exactly 5000 milliseconds, and the stop must now give up on the system file.
    clock.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(test::processEventsUntil([&] { return done; }));
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->hasSystemAudio);
    // The timeout is reported through the same message as a failed write, with its own text as the
    // detail.
    EXPECT_EQ(result->failureMessage,
              Localization::shared().format(QStringLiteral("error.meeting.writeFailed"),
                                            {QVariant(text("error.meeting.finishTimedOut"))}));
    EXPECT_FALSE(recorder.isRecording());
    // Frees the queue before the recorder is destroyed at the end of the test.
    release.set_value();
    // The clock is a local variable, so the shared pointer must not outlast this function.
    Clock::setShared(nullptr);
}

} // namespace
} // namespace vorlex
