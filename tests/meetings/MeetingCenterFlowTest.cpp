#include "foundation/AppError.h"
#include "foundation/AppSettings.h"
#include "foundation/Clock.h"
#include "foundation/JSONValue.h"
#include "foundation/SettingsStore.h"
#include "llm/ClaudeClient.h"
#include "meetings/MeetingCenter.h"
#include "meetings/RecordingMeta.h"
#include "platform/audio/AudioFileWriter.h"
#include "support/ManualClock.h"
#include "support/PrivateKeyring.h"
#include "support/ProviderTestServer.h"
#include "support/RunTask.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <mutex>

using namespace vorlex;
using namespace vorlex::test;

namespace {

const QDateTime flowStart = QDateTime(QDate(2025, 3, 4), QTime(9, 30), Qt::UTC);

ScriptedResponse summaryReply()
{
    const JSONValue body = JSONValue::object(
        {{"id", "msg_1"}, {"type", "message"}, {"role", "assistant"}, {"model", "m"},
         {"content", JSONValue::array({JSONValue::object(
                         {{"type", "text"}, {"text", R"({"overview":"Short.","actionItems":[{"text":"Send"}]})"}})})},
         {"stop_reason", "end_turn"}});
    return ScriptedResponse::json(200, QByteArray::fromStdString(body.jsonString()));
}

// The microphone's answer, set by each case; the system file gets one line a speech range.
struct Lines {
    std::mutex lock;
    std::optional<QString> micFailure;
    bool micSpeaks = true;
    // Runs inside the transcription, as a user acting meanwhile would.
    std::function<void()> during;
};

class FlowEngine : public SpeechToTextEngine {
public:
    explicit FlowEngine(std::shared_ptr<Lines> lines) : m_lines(std::move(lines)) {}
    std::vector<EngineResult> transcribe(const QString&, const DecodingOptions&) override
    {
        std::lock_guard guard(m_lines->lock);
        if (m_lines->during)
            m_lines->during();
        if (m_lines->micFailure)
            throw AppError(*m_lines->micFailure);
        if (!m_lines->micSpeaks)
            return {};
        return {{{{1.0f, 2.0f, QStringLiteral("mine"), -0.1f, 1.0f, 0}}}};
    }
    std::vector<float> loadAudio(const QString&, double start, double end) override
    {
        return std::vector<float>(size_t((end - start) * sampleRate));
    }
    std::vector<EngineResult> transcribe(std::span<const float>, const DecodingOptions&) override
    {
        return {{{{0.5f, 0.6f, QStringLiteral("theirs"), -0.1f, 1.0f, 0}}}};
    }

private:
    std::shared_ptr<Lines> m_lines;
};

void writeAudio(const QUuid& id, bool system)
{
    QFile mic(Meeting::micFile(id));
    ASSERT_TRUE(mic.open(QIODevice::WriteOnly));
    mic.write("read by the scripted engine only");
    mic.close();
    if (!system)
        return;
    // One click at 2 s: one speech range from 1.5 s.
    AudioFileWriter writer({Meeting::systemFile(id), 48000, 2, 96000});
    std::vector<float> audio(size_t(48000) * 2 * 4, 0.0f);
    for (size_t f = 2 * 48000; f < 2 * 48000 + 960; ++f)
        audio[2 * f] = audio[2 * f + 1] = (f % 2 ? 0.5f : -0.5f);
    writer.write(audio);
    writer.finish();
}

struct FlowCase {
    const char* name;
    bool autoSummarize = true;
    int64_t retentionDays = 7;
    bool micSpeaks = true;
    std::optional<QString> micFailure;
    bool systemFile = false;
    bool deletedMidway = false;

    MeetingState state = MeetingState::ready;
    bool summarized = false;
    bool audioKept = true;
    std::optional<QString> errorMessage;
    size_t segments = 1;
};

class MeetingCenterFlowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(PrivateKeyring::failure, nullptr) << PrivateKeyring::failure;
        SettingsStore::shared().set(QStringLiteral("analyticsEnabled"), JSONValue(false));
        SettingsStore::shared().set(ClaudeClient::kEndpointSetting, JSONValue(server.url().toString()));
        ASSERT_TRUE(AppSettings::shared().setAPIKey(AIProvider::claude, QStringLiteral("sk-ant-test")));
        clock.setNow(flowStart.addSecs(3600));
        Clock::setShared(&clock);
    }
    void TearDown() override
    {
        SettingsStore::shared().set(QStringLiteral("meetingAutoSummarize"), JSONValue(true));
        SettingsStore::shared().set(QStringLiteral("meetingAudioRetentionDays"), JSONValue(7));
        MeetingStore::drain();
        Clock::setShared(nullptr);
    }

    Meeting stored(const QUuid& id)
    {
        Meeting m;
        m.id = id;
        m.title = QStringLiteral("Plan");
        m.startedAt = flowStart;
        m.endedAt = flowStart.addSecs(60);
        m.state = MeetingState::failed;
        m.errorMessage = QStringLiteral("an earlier failure");
        return m;
    }

    ManualClock clock;
    ProviderTestServer server;
    std::shared_ptr<Lines> lines = std::make_shared<Lines>();
};

} // namespace

TEST_F(MeetingCenterFlowTest, TranscribesStoresSummarisesAndKeepsOrDropsTheAudio)
{
    const std::vector<FlowCase> cases = {
        {.name = "automatic summary", .summarized = true},
        {.name = "no automatic summary", .autoSummarize = false},
        {.name = "no segments: no summary request", .micSpeaks = false, .segments = 0},
        {.name = "retention 0", .retentionDays = 0, .summarized = true, .audioKept = false},
        {.name = "retention −3", .retentionDays = -3, .summarized = true, .audioKept = false},
        {.name = "retention 0 after a failure", .retentionDays = 0, .micFailure = QStringLiteral("mic broke"),
         .state = MeetingState::failed, .errorMessage = QStringLiteral("mic broke"), .segments = 0},
        // The other side still spoke: the failed track becomes the meeting's note.
        {.name = "a note", .autoSummarize = false, .micFailure = QStringLiteral("mic broke"), .systemFile = true,
         .errorMessage = QStringLiteral("mic broke")},
        {.name = "deleted midway", .deletedMidway = true},
    };
    MeetingCenter center(std::make_shared<LLMClientSet>(std::chrono::seconds(600), std::chrono::seconds(900)), nullptr,
                         [this](const QString&) { return std::make_unique<FlowEngine>(lines); });
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = QUuid::createUuid();
        center.store().insert(stored(id));
        writeAudio(id, c.systemFile);
        SettingsStore::shared().set(QStringLiteral("meetingAutoSummarize"), JSONValue(c.autoSummarize));
        SettingsStore::shared().set(QStringLiteral("meetingAudioRetentionDays"), JSONValue(c.retentionDays));
        lines->micSpeaks = c.micSpeaks;
        lines->micFailure = c.micFailure;
        lines->during = c.deletedMidway ? std::function<void()>([&center, id] {
            QMetaObject::invokeMethod(
                &center, [&center, id] { center.store().deleteMeeting(id); }, Qt::BlockingQueuedConnection);
        })
                                        : std::function<void()>();
        const size_t requests = server.requests().size();
        if (c.summarized)
            server.enqueue(summaryReply());

        runTask(center.transcribe(id));
        EXPECT_EQ(center.transcriptionProgress(), 0.0);
        EXPECT_EQ(server.requests().size(), requests + (c.summarized ? 1 : 0));
        const std::optional<Meeting> after = center.store().meeting(id);
        if (c.deletedMidway) {
            EXPECT_FALSE(after.has_value());
            continue;
        }
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(after->state, c.state);
        EXPECT_EQ(after->segments.size(), c.segments);
        EXPECT_EQ(after->summary.has_value(), c.summarized);
        EXPECT_EQ(after->audioRetained, c.audioKept);
        EXPECT_EQ(QFile::exists(Meeting::micFile(id)), c.audioKept);
        EXPECT_EQ(after->errorMessage, c.errorMessage);
        if (c.state == MeetingState::failed)
            EXPECT_EQ(center.lastErrorMessage(), c.errorMessage);
    }
}

TEST_F(MeetingCenterFlowTest, ARetryUsesItsOwnOffsetsAndAudioGoesWithItsMetaFile)
{
    MeetingCenter center(std::make_shared<LLMClientSet>(std::chrono::seconds(600), std::chrono::seconds(900)), nullptr,
                         [this](const QString&) { return std::make_unique<FlowEngine>(lines); });
    SettingsStore::shared().set(QStringLiteral("meetingAutoSummarize"), JSONValue(false));
    const QUuid id = QUuid::createUuid();
    center.store().insert(stored(id));
    writeAudio(id, true);
    const RecordingMeta meta{0.25, 90.0, {{95.0, QStringLiteral("Ayşe")}}};
    meta.write(id);
    EXPECT_EQ(RecordingMeta::read(id), meta);

    runTask(center.transcribe(id));
    const Meeting after = *center.store().meeting(id);
    ASSERT_EQ(after.segments.size(), 2u);
    // The mic line at 0.25 + 1.0, the other side's at 90 + 1.5 + 0.5: in that order.
    EXPECT_DOUBLE_EQ(after.segments[0].start, 1.25);
    EXPECT_NEAR(after.segments[1].start, 92.0, 0.05 + 1e-9);
    EXPECT_FALSE(after.errorMessage.has_value());

    // Without its meta file a retry takes both offsets as 0.
    QFile::remove(Meeting::metaFile(id));
    runTask(center.transcribe(id));
    EXPECT_NEAR(center.store().meeting(id)->segments[1].start, 2.0, 0.05 + 1e-9);

    meta.write(id);
    center.store().deleteAudio(id);
    EXPECT_FALSE(QFile::exists(Meeting::metaFile(id)));
    EXPECT_FALSE(QFile::exists(Meeting::systemFile(id)));
    // Audio gone: a retry does nothing.
    runTask(center.transcribe(id));
    EXPECT_EQ(center.store().meeting(id)->state, MeetingState::ready);
}
