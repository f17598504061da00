#include "meetings/MeetingTranscriber.h"

#include "foundation/AppError.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "platform/audio/AudioFileWriter.h"
#include "support/RunTask.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <mutex>

namespace vorlex {
namespace {

using Speaker = TranscriptSegment::Speaker;

int logCount(const QString& text)
{
    flushLog();
    QFile log(Paths::logFile());
    return log.open(QIODevice::ReadOnly) ? int(QString::fromUtf8(log.readAll()).count(text)) : 0;
}

EngineSegment line(float start, float end, const char* text, float noSpeech = 0, float logprob = -0.2f, float ratio = 1.0f)
{
    return {start, end, QString::fromUtf8(text), logprob, ratio, noSpeech};
}

TEST(MeetingTranscriberTest, MakeSegmentsDropsInventionsShiftsTimesAndNamesSpeakers)
{
    const MeetingTranscriber::Part part{60.0,
                                        {{{line(3.0f, 4.0f, "  kept  \n"), line(0, 1, "a", 0.7f, -0.8f),
                                           line(0, 1, "b", 0.7f, -0.5f), line(0, 1, "c", 0, -0.2f, 2.5f),
                                           line(0, 1, "d", 0, -0.2f, 2.4f), line(0, 1, "e", 0.6f, -0.8f),
                                           line(0, 1, "   ")}}}};
    const MeetingTranscriber::Channel system{QString(), Speaker::others, 1.2};
    const QList<TranscriptSegment> made = MeetingTranscriber::makeSegments(part, system, std::nullopt);
    QStringList texts;
    for (const TranscriptSegment& s : made)
        texts.append(s.text);
    // 0.7 with −0.8 goes, with −0.5 stays; 2.5 goes whatever else; exactly 2.4 and 0.6 stay.
    EXPECT_EQ(texts, QStringList({QStringLiteral("kept"), QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("e")}));
    EXPECT_DOUBLE_EQ(made[0].start, 1.2 + 60 + 3.0);
    EXPECT_DOUBLE_EQ(made[0].end, 1.2 + 60 + 4.0);
    EXPECT_EQ(made[0].speaker, Speaker::others);
    EXPECT_FALSE(made[0].speakerIndex.has_value());

    // Spans in system-file time, before the offset; equal overlap goes to the earlier span.
    const MeetingTranscriber::Speakers speakers{{{0, 62.5, 63.5}, {1, 63.5, 64.5}, {2, 80, 90}}, {{1, QStringLiteral("Ayşe")}}};
    const MeetingTranscriber::Part spoken{60.0, {{{line(3.0f, 4.0f, "two spans"), line(3.5f, 5.0f, "second"),
                                                   line(10.0f, 11.0f, "nobody")}}}};
    const QList<TranscriptSegment> named = MeetingTranscriber::makeSegments(spoken, system, speakers);
    ASSERT_EQ(named.size(), 3);
    EXPECT_EQ(named[0].speakerIndex, 0);
    EXPECT_FALSE(named[0].speakerName.has_value());
    EXPECT_EQ(named[1].speakerIndex, 1);
    EXPECT_EQ(named[1].speakerName, QStringLiteral("Ayşe"));
    EXPECT_FALSE(named[2].speakerIndex.has_value());
    // The microphone is the user: never a speaker number.
    const QList<TranscriptSegment> mine
        = MeetingTranscriber::makeSegments(spoken, {QString(), Speaker::me, 0}, speakers);
    EXPECT_FALSE(mine[0].speakerIndex.has_value());
}

TEST(MeetingTranscriberTest, LanguageCodes)
{
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {QString(), std::nullopt}, {QStringLiteral("en-US"), QStringLiteral("en")}, {QStringLiteral("TR"), QStringLiteral("tr")}, {QStringLiteral("pt_BR"), QStringLiteral("pt")},
        {QStringLiteral("nb-NO"), QStringLiteral("no")},   {QStringLiteral("iw"), QStringLiteral("he")},    {QStringLiteral("in"), QStringLiteral("id")}, {QStringLiteral("ji"), QStringLiteral("yi")},
        {QStringLiteral("jv"), QStringLiteral("jw")},      {QStringLiteral("fil"), QStringLiteral("tl")},   {QStringLiteral("haw"), QStringLiteral("haw")}, {QStringLiteral("nn"), QStringLiteral("nn")},
        {QStringLiteral("xx-YY"), std::nullopt},
    };
    for (const auto& [setting, code] : cases)
        EXPECT_EQ(MeetingTranscriber::languageCode(setting), code) << setting.toStdString();
    EXPECT_TRUE(MeetingTranscriber::decodingOptions(std::nullopt).detectLanguage);
    EXPECT_FALSE(MeetingTranscriber::decodingOptions(QStringLiteral("en")).detectLanguage);
}

// What the engine was asked, and what it answers, set by each test.
struct Script {
    std::mutex lock;
    int loads = 0;
    std::optional<QString> failLoad;
    std::vector<QString> calls;
    std::function<std::vector<EngineResult>(const QString& file)> onFile = [](const QString&) {
        return std::vector<EngineResult>{{{line(0.5f, 1.5f, "mine")}}};
    };
    std::function<std::vector<EngineResult>(int call)> onSamples = [](int) {
        return std::vector<EngineResult>{{{line(0.2f, 0.4f, "theirs")}}};
    };
    int sampleCalls = 0;
};

class ScriptedEngine : public SpeechToTextEngine {
public:
    explicit ScriptedEngine(std::shared_ptr<Script> script) : m_script(std::move(script)) {}
    std::vector<EngineResult> transcribe(const QString& path, const DecodingOptions&) override
    {
        std::lock_guard guard(m_script->lock);
        m_script->calls.push_back(path);
        return m_script->onFile(path);
    }
    std::vector<float> loadAudio(const QString&, double start, double end) override
    {
        return std::vector<float>(size_t((end - start) * sampleRate));
    }
    std::vector<EngineResult> transcribe(std::span<const float>, const DecodingOptions&) override
    {
        std::lock_guard guard(m_script->lock);
        return m_script->onSamples(m_script->sampleCalls++);
    }

private:
    std::shared_ptr<Script> m_script;
};

SpeechToTextEngineFactory scripted(std::shared_ptr<Script> script)
{
    return [script](const QString&) -> std::unique_ptr<SpeechToTextEngine> {
        std::lock_guard guard(script->lock);
        ++script->loads;
        if (script->failLoad)
            throw AppError(*script->failLoad);
        return std::make_unique<ScriptedEngine>(script);
    };
}

// A system file with clicks at the given seconds: one speech range each when 3 s apart.
void writeSystem(const QUuid& id, std::vector<double> clicks, double seconds)
{
    AudioFileWriter writer({Meeting::systemFile(id), 48000, 2, 96000});
    std::vector<float> audio(size_t(seconds * 48000) * 2, 0.0f);
    for (const double at : clicks)
        for (size_t f = size_t(at * 48000); f < size_t(at * 48000) + 960; ++f)
            audio[2 * f] = audio[2 * f + 1] = (f % 2 ? 0.5f : -0.5f);
    writer.write(audio);
    writer.finish();
}

void writeMic(const QUuid& id)
{
    QFile mic(Meeting::micFile(id));
    ASSERT_TRUE(mic.open(QIODevice::WriteOnly));
    mic.write("the scripted engine does not read it");
}

MeetingTranscriber::Request request(const QUuid& id, double systemOffset = 0)
{
    MeetingTranscriber::Request r;
    r.meetingID = id;
    r.micOffset = 0.1;
    r.systemOffset = systemOffset;
    r.model = QStringLiteral("openai_whisper-base");
    return r;
}

TEST(MeetingTranscriberTest, AFailingRangeDropsItsWholeChannelAndWarns)
{
    const auto script = std::make_shared<Script>();
    script->onSamples = [](int call) {
        if (call == 2)
            throw AppError(QStringLiteral("the engine gave up"));
        return std::vector<EngineResult>{{{line(3.0f, 4.0f, "theirs")}}};
    };
    MeetingTranscriber transcriber(scripted(script));
    const QUuid id = QUuid::createUuid();
    writeMic(id);
    writeSystem(id, {2, 10, 20}, 25);

    const int failures = logCount(QStringLiteral("Toplantı kanalı yazıya dökülemedi (others): the engine gave up"));
    std::vector<double> progress;
    MeetingTranscriber::Request r = request(id, 1.2);
    r.progress = [&](double p) { progress.push_back(p); };
    const MeetingTranscriber::Result result = test::runTask(transcriber.transcribe(r));
    ASSERT_EQ(result.segments.size(), 1);
    EXPECT_EQ(result.segments[0].speaker, Speaker::me);
    EXPECT_DOUBLE_EQ(result.segments[0].start, 0.1 + 0.5);
    EXPECT_EQ(result.warning, QStringLiteral("the engine gave up"));
    EXPECT_EQ(progress, (std::vector<double>{0, 0.5, 1.0}));
    EXPECT_EQ(logCount(QStringLiteral("Toplantı kanalı yazıya dökülemedi (others): the engine gave up")), failures + 1);

    // Without the failure: one line a range, at offset + range start + engine time.
    script->onSamples = [](int) { return std::vector<EngineResult>{{{line(3.0f, 4.0f, "theirs")}}}; };
    const MeetingTranscriber::Result whole = test::runTask(transcriber.transcribe(request(id, 1.2)));
    ASSERT_EQ(whole.segments.size(), 4);
    EXPECT_FALSE(whole.warning.has_value());
    EXPECT_EQ(whole.segments[1].speaker, Speaker::others);
    EXPECT_NEAR(whole.segments[1].start, 1.2 + 1.5 + 3.0, 0.05 + 1e-9);
    EXPECT_NEAR(whole.segments[3].start, 1.2 + 19.5 + 3.0, 0.05 + 1e-9);
    // The same model: loaded once.
    EXPECT_EQ(script->loads, 1);
}

TEST(MeetingTranscriberTest, CallersAreServedOneAtATimeInTheirOrder)
{
    const auto script = std::make_shared<Script>();
    MeetingTranscriber transcriber(scripted(script));
    std::vector<QUuid> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(QUuid::createUuid());
        writeMic(ids.back());
    }
    std::vector<int> finished;
    const auto one = [&](int i) -> QCoro::Task<void> {
        co_await transcriber.transcribe(request(ids[size_t(i)]));
        finished.push_back(i);
    };
    auto a = one(0);
    auto b = one(1);
    auto c = one(2);
    ASSERT_TRUE(test::processEventsUntil([&] { return finished.size() == 3; }));
    EXPECT_EQ(finished, (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(script->calls.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(script->calls[i], Meeting::micFile(ids[i]));
}

TEST(MeetingTranscriberTest, FailuresOfTheModelAndTheFiles)
{
    const auto script = std::make_shared<Script>();
    script->failLoad = QStringLiteral("no model here");
    MeetingTranscriber transcriber(scripted(script));
    const QUuid id = QUuid::createUuid();
    writeMic(id);
    try {
        test::runTask(transcriber.transcribe(request(id)));
        ADD_FAILURE() << "a failed load transcribed";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(),
                  Localization::shared().format(QStringLiteral("meetings.error.modelLoad"), {QStringLiteral("no model here")}));
    }
    // A failed load is tried anew, and then both files missing is its own error.
    script->failLoad.reset();
    try {
        test::runTask(transcriber.transcribe(request(QUuid::createUuid())));
        ADD_FAILURE() << "no files transcribed";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), Localization::shared().string(QStringLiteral("meetings.error.audioMissing")));
    }
    EXPECT_EQ(script->loads, 2);

    // Every channel failed: the first error itself.
    script->onFile = [](const QString&) -> std::vector<EngineResult> { throw AppError(QStringLiteral("mic broke")); };
    try {
        test::runTask(transcriber.transcribe(request(id)));
        ADD_FAILURE() << "a failed channel transcribed";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("mic broke"));
    }
}

} // namespace
} // namespace vorlex
