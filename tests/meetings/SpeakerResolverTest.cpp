#include "meetings/SpeakerResolver.h"

#include "foundation/AppError.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "meetings/SpeakerNameSampler.h"
#include "platform/audio/AudioFileWriter.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace vorlex {
namespace {

int resolverLogLines(const QString& text)
{
    flushLog();
    QFile log(Paths::logFile());
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    return int(QString::fromUtf8(log.readAll()).count(text));
}

const QString unmatchedLine = QStringLiteral("Konuşmacı isimleri eşleştirilemedi");
const QString summaryLine = QStringLiteral("Konuşmacı ayrımı:");

// A unit vector in the plane whose first coordinate is c, its norm exactly 1 in float.
std::vector<float> unitWithFirst(float c)
{
    float s = std::sqrt(1.0f - c * c);
    while (std::sqrt(c * c + s * s) > 1.0f)
        s = std::nextafter(s, 0.0f);
    while (std::sqrt(c * c + s * s) < 1.0f)
        s = std::nextafter(s, 1.0f);
    return {c, s};
}

TEST(SpeakerResolverTest, MatchAcrossWindows)
{
    static_assert(1.0f - 0.55f == 0.45f);
    const std::vector<float> known = {1.0f, 0.0f};
    struct Case {
        const char* name;
        std::vector<int64_t> local;
        SpeakerResolver::Centroids window;
        SpeakerResolver::Centroids running;
        int64_t next;
        std::map<int64_t, int64_t> expected;
        int64_t nextAfter;
    };
    const std::vector<Case> cases = {
        {"first window numbered in order of id", {3, 7, 9}, {{3, {1, 0}}, {7, {0, 1}}, {9, {1, 1}}}, {}, 0,
         {{3, 0}, {7, 1}, {9, 2}}, 3},
        {"the float nearest 0.45 joins", {4}, {{4, unitWithFirst(0.55f)}}, {{0, known}}, 1, {{4, 0}}, 1},
        {"a hair further does not", {4}, {{4, unitWithFirst(std::nextafter(0.55f, 0.0f))}}, {{0, known}}, 1,
         {{4, 1}}, 2},
        {"another length does not", {4}, {{4, {1, 0, 0}}}, {{0, known}}, 1, {{4, 1}}, 2},
        {"no centroid of its own gets a new index", {4}, {}, {{0, known}}, 1, {{4, 1}}, 2},
        {"a zero vector gets a new index", {4}, {{4, {0, 0}}}, {{0, known}}, 1, {{4, 1}}, 2},
        // Both are near 0; the nearer takes it, the other its next candidate.
        {"the nearer of two takes the known speaker", {1, 2}, {{1, unitWithFirst(0.8f)}, {2, unitWithFirst(0.9f)}},
         {{0, known}, {5, unitWithFirst(0.7f)}}, 6, {{1, 5}, {2, 0}}, 6},
        {"the other gets a new index without a second candidate", {1, 2},
         {{1, unitWithFirst(0.8f)}, {2, unitWithFirst(0.9f)}}, {{0, known}}, 6, {{1, 6}, {2, 0}}, 7},
        {"equal distances: the lower local id", {1, 2}, {{1, {1, 0}}, {2, {1, 0}}}, {{0, known}}, 3,
         {{1, 0}, {2, 3}}, 4},
    };
    for (const Case& c : cases) {
        int64_t next = c.next;
        EXPECT_EQ(SpeakerResolver::matchAcrossWindows(c.local, c.window, c.running, next), c.expected) << c.name;
        EXPECT_EQ(next, c.nextAfter) << c.name;
    }
}

TEST(SpeakerResolverTest, AssignNames)
{
    using Span = SpeakerResolver::Span;
    const auto numbered = [](int p) { return QStringLiteral("Speaker %1").arg(p); };
    struct Case {
        const char* name;
        std::vector<Span> spans;
        std::vector<SpeakerMark> marks;
        double offset;
        std::map<int64_t, QString> expected;
        bool logged;
    };
    const std::vector<Span> three = {{2, 0, 10}, {5, 10, 20}, {7, 20, 30}};
    const std::vector<Case> cases = {
        {"votes only for 5", three, {{15, QStringLiteral("Dana")}}, 0,
         {{2, numbered(1)}, {5, QStringLiteral("Dana")}, {7, numbered(3)}}, false},
        {"the offset moves marks onto the file", three, {{35, QStringLiteral("Dana")}}, 20,
         {{2, numbered(1)}, {5, QStringLiteral("Dana")}, {7, numbered(3)}}, false},
        {"most votes win", {{0, 0, 10}},
         {{2, QStringLiteral("B")}, {4, QStringLiteral("A")}, {6, QStringLiteral("A")}}, 0,
         {{0, QStringLiteral("A")}}, false},
        // [t − 1.5, t + 0.5] = [10, 12] touches the span's end only.
        {"a mark just touching a span", {{0, 0, 10}}, {{11.5, QStringLiteral("Dana")}}, 0, {{0, numbered(1)}}, true},
        // [9, 11] overlaps both by 1 s.
        {"equal overlaps: the earlier span", {{1, 0, 10}, {0, 10, 20}}, {{10.5, QStringLiteral("Dana")}}, 0,
         {{0, numbered(1)}, {1, QStringLiteral("Dana")}}, false},
        {"marks that miss", three, {{100, QStringLiteral("Dana")}}, 0,
         {{2, numbered(1)}, {5, numbered(2)}, {7, numbered(3)}}, true},
        {"no marks", three, {}, 0, {{2, numbered(1)}, {5, numbered(2)}, {7, numbered(3)}}, false},
    };
    for (const Case& c : cases) {
        const int before = resolverLogLines(unmatchedLine);
        EXPECT_EQ(SpeakerResolver::assignNames(c.spans, c.marks, c.offset), c.expected) << c.name;
        EXPECT_EQ(resolverLogLines(unmatchedLine) - before, c.logged ? 1 : 0) << c.name;
    }
}

TEST(SpeakerResolverTest, SpeakerNameFromLabels)
{
    const QString sixty(60, QLatin1Char('a'));
    const QString sixtyOne(61, QLatin1Char('a'));
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {QStringLiteral("Dana Lee is speaking"), QStringLiteral("Dana Lee")},
        {QStringLiteral("DANA LEE IS SPEAKING"), QStringLiteral("DANA LEE")},
        {QStringLiteral("Dana Lee, active speaker, muted"), QStringLiteral("Dana Lee")},
        {QStringLiteral("Deniz konuşuyor"), QStringLiteral("Deniz")},
        {QStringLiteral("Deniz: is talking"), QStringLiteral("Deniz")},
        // The blank the hyphen's trim uncovers stays.
        {QStringLiteral("Deniz - is talking"), QStringLiteral("Deniz ")},
        {QStringLiteral("Dana Lee (You) is speaking"), QStringLiteral("Dana Lee")},
        {QStringLiteral("Ayşe (siz), aktif konuşmacı"), QStringLiteral("Ayşe")},
        {QStringLiteral("(you) is speaking"), std::nullopt},
        {QStringLiteral("J is speaking"), std::nullopt},
        // A phrase whose name is too short gives way to a later phrase of the same label.
        {QStringLiteral("J is speaking, Deniz is talking"), QStringLiteral("J is speaking, Deniz")},
        {sixty + QStringLiteral(" is speaking"), sixty},
        {sixtyOne + QStringLiteral(" is speaking"), std::nullopt},
        {QStringLiteral("Dana Lee"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& [label, name] : cases)
        EXPECT_EQ(SpeakerNameSampler::speakerName(label), name) << label.toStdString();
}

// An engine that answers each call with the next scripted result and notes what it was given.
class ScriptedEngine : public DiarizationEngine {
public:
    explicit ScriptedEngine(std::vector<DiarizationResult> script)
        : DiarizationEngine(Config{}), m_script(std::move(script))
    {
    }
    DiarizationResult diarize(std::span<const float> samples) override
    {
        given.push_back(samples.size());
        return m_script.at(given.size() - 1);
    }
    std::vector<size_t> given;

private:
    std::vector<DiarizationResult> m_script;
};

struct ScriptedResolver {
    explicit ScriptedResolver(double window, std::vector<DiarizationResult> script)
        : resolver(window, [this, script](const DiarizationEngine::Config&) {
            auto made = std::make_unique<ScriptedEngine>(script);
            engine = made.get();
            return made;
        })
    {
    }
    ScriptedEngine* engine = nullptr;
    SpeakerResolver resolver;
};

// Seconds of quiet 16 kHz mono audio in an m4a file.
QString quietFile(const QTemporaryDir& dir, double seconds)
{
    const QString path = dir.filePath(QStringLiteral("system.m4a"));
    AudioFileWriter writer({path, 16000, 1, 64000});
    writer.write(std::vector<float>(size_t(seconds * 16000), 0.0f));
    writer.finish();
    return path;
}

TEST(SpeakerResolverTest, OnlyMultiSpeakerSegmentsGiveNothing)
{
    QTemporaryDir dir;
    const QString path = quietFile(dir, 2);
    ScriptedResolver scripted(3600, {{{{{0, 1}, 0.0f, 1.0f}, {{}, 1.0f, 2.0f}}, {}}});
    const int before = resolverLogLines(summaryLine);
    const int unmatched = resolverLogLines(unmatchedLine);
    const MeetingTranscriber::Speakers speakers =
        scripted.resolver.resolve(path, {{0.5, QStringLiteral("Dana")}}, 0);
    EXPECT_TRUE(speakers.spans.empty());
    EXPECT_TRUE(speakers.names.empty());
    EXPECT_EQ(resolverLogLines(summaryLine), before);
    EXPECT_EQ(resolverLogLines(unmatchedLine), unmatched);
}

TEST(SpeakerResolverTest, WindowsDoNotOverlapAndJoinSpeakersByCentroid)
{
    QTemporaryDir dir;
    // AAC counts whole frames of 1024 samples: 2.5 s becomes 2.56 s.
    const QString path = quietFile(dir, 2.5);
    const double duration = SpeakerResolver::audioDuration(path);
    ASSERT_NEAR(duration, 2.56, 0.001);
    const std::vector<float> a = {1, 0}, b = {0, 1};
    ScriptedResolver scripted(1.0, {
        {{{{7}, 0.1f, 0.4f}, {{9}, 0.5f, 0.9f}, {{7, 9}, 0.6f, 0.7f}}, {{7, a}, {9, b}}},
        // The same two voices under other ids, and a new one.
        {{{{1}, 0.0f, 0.5f}, {{2}, 0.5f, 0.8f}, {{3}, 0.8f, 1.0f}}, {{1, b}, {2, {1, 1}}, {3, a}}},
        {{{{0}, 0.0f, 0.5f}}, {{0, b}}},
    });
    const MeetingTranscriber::Speakers speakers = scripted.resolver.resolve(path, {}, 0);
    ASSERT_NE(scripted.engine, nullptr);
    ASSERT_EQ(scripted.engine->given.size(), 3u);
    EXPECT_NEAR(double(scripted.engine->given[0]), 16000, 2);
    EXPECT_NEAR(double(scripted.engine->given[1]), 16000, 2);
    EXPECT_NEAR(double(scripted.engine->given[2]), 0.56 * 16000, 2);
    const std::vector<std::tuple<int64_t, double, double>> expected = {
        {0, 0.1, 0.4}, {1, 0.5, 0.9}, {1, 1.0, 1.5}, {2, 1.5, 1.8}, {0, 1.8, 2.0}, {1, 2.0, 2.5},
    };
    ASSERT_EQ(speakers.spans.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(speakers.spans[i].speakerIndex, std::get<0>(expected[i])) << i;
        EXPECT_NEAR(speakers.spans[i].start, std::get<1>(expected[i]), 1e-6) << i;
        EXPECT_NEAR(speakers.spans[i].end, std::get<2>(expected[i]), 1e-6) << i;
    }
    EXPECT_EQ(speakers.names.size(), 3u);
}

TEST(SpeakerResolverTest, AFailedLoadIsTriedAgain)
{
    int attempts = 0;
    SpeakerResolver resolver(3600, [&](const DiarizationEngine::Config& config) -> std::unique_ptr<DiarizationEngine> {
        if (++attempts == 1)
            throw AppError(QStringLiteral("no FFT"));
        return std::make_unique<DiarizationEngine>(config);
    });
    try {
        resolver.loadModel();
        ADD_FAILURE() << "loaded";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("The speaker diarisation model could not be loaded: no FFT"));
    }
    DiarizationEngine& engine = resolver.loadModel();
    EXPECT_EQ(&resolver.loadModel(), &engine);
    EXPECT_EQ(attempts, 2);
}

} // namespace
} // namespace vorlex
