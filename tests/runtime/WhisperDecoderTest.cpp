#include "runtime/Tokenizer.h"
#include "runtime/whisper/WhisperDecoder.h"
#include "support/TestEnvironment.h"
#include "synthetic-model/SyntheticWhisper.h"

#include <gtest/gtest.h>

#include <map>

using namespace vorlex;
using namespace vorlex::runtime;
using T = tools::TinyWhisperTokens;

namespace {

constexpr int32_t ts(int step) { return T::firstTimestamp + step; } // <|step·0.02|>

// Logits from a script of the test: what it returns for (window, attempt, tokens sampled so
// far); the prompt's logits come from the same script with step −1.
struct Step {
    int window = 0;
    int attempt = 0;
    int step = 0; // −1: after the start of transcript, and the logits of the first token's step follow the prompt
    std::vector<int32_t> sampled;
};
using Script = std::function<std::map<int32_t, float>(const Step&)>;

class ScriptedLogits : public WhisperLogitsSource {
public:
    explicit ScriptedLogits(Script script) : m_script(std::move(script)) {}
    int vocabSize() const override { return T::size; }
    void beginWindow(std::span<const float>) override
    {
        ++m_window;
        m_attempt = -1;
        m_fed.clear();
    }
    void truncate(int length) override
    {
        ++m_attempt;
        m_fed.resize(size_t(std::min(length, int(m_fed.size()))));
    }
    void feed(int32_t token, std::span<float> logits) override
    {
        m_fed.push_back(token);
        fed.push_back(token);
        std::fill(logits.begin(), logits.end(), 0.0f);
        Step step{m_window, std::max(m_attempt, 0), int(m_fed.size()) - 3, {}};
        if (m_fed.size() >= 3)
            step.sampled.assign(m_fed.begin() + 3, m_fed.end());
        if (m_fed.size() == 1)
            step.step = -1;
        else if (m_fed.size() < 3)
            return;
        for (const auto& [id, value] : m_script(step))
            logits[size_t(id)] = value;
    }
    std::vector<int32_t> fed;
    int windows() const { return m_window + 1; }

private:
    Script m_script;
    int m_window = -1;
    int m_attempt = -1;
    std::vector<int32_t> m_fed;
};

// Strongly wants each token of plan in turn, then the end of text.
std::map<int32_t, float> following(const std::vector<int32_t>& plan, const Step& s)
{
    const size_t next = s.sampled.size();
    return {{next < plan.size() ? plan[next] : T::endOfText, 30.0f}};
}

class WhisperDecoding : public testing::Test {
protected:
    void SetUp() override
    {
        const QString folder = test::TemporaryHome::path() + QStringLiteral("/tokenizer");
        QDir().mkpath(folder);
        tools::writeWhisperTokenizer(folder);
        m_tokenizer = Tokenizer::load(folder);
    }

    std::vector<WhisperSegment> run(ScriptedLogits& source, double seconds, const WhisperDecodingOptions& options = {})
    {
        m_decoder = std::make_unique<WhisperDecoder>(source, WhisperTokens::from(*m_tokenizer),
                                                     [this](std::span<const int32_t> ids) { return m_tokenizer->decode(ids, true); }, 80);
        return m_decoder->transcribe(std::vector<float>(size_t(seconds * 16000), 0.0f), options);
    }

    std::unique_ptr<Tokenizer> m_tokenizer;
    std::unique_ptr<WhisperDecoder> m_decoder;
};

std::vector<int32_t> text(const char* s)
{
    std::vector<int32_t> ids;
    for (; *s; ++s)
        ids.push_back(static_cast<unsigned char>(*s));
    return ids;
}

std::vector<int32_t> joined(std::initializer_list<std::vector<int32_t>> parts)
{
    std::vector<int32_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

TEST_F(WhisperDecoding, TimestampsComeInPairsNeverGoBackAndAreForcedByTheirSummedProbability)
{
    // What the script would like at each step, against what the rules allow.
    ScriptedLogits source([](const Step& s) -> std::map<int32_t, float> {
        switch (s.step) {
        case 0: return {{'H', 9}, {T::noTimestamps, 20}, {ts(10), 5}}; // text first, <|notimestamps|>: a timestamp
        case 1: return {{'i', 9}};
        case 2: return {{ts(60), 5}};                                 // closes the pair
        case 3: return {{ts(20), 9}, {ts(60), 8}, {'x', 2}};           // back in time: the closing one again opens
        case 4: return {{ts(70), 9}, {'Y', 1}};                       // a third timestamp in a row: text
        case 5: return {{'o', 9}, {35, 12}};                          // 35 is suppressed by the configuration
        // Each timestamp below the one text token, together far above it: a timestamp, after
        // the opening one.
        case 6: return {{'!', 4}};
        default: return {{T::endOfText, 9}};
        }
    });
    WhisperDecodingOptions options;
    options.suppressTokens = {35};
    // Scripted logits this flat are improbable text: only the greedy attempt is of interest.
    options.fallbackCount = 0;
    const auto segments = run(source, 5, options);
    const auto& attempts = m_decoder->lastAttempts();
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts[0].tokens, (std::vector<int32_t>{ts(10), 'i', ts(60), ts(60), 'Y', 'o', ts(61)}));
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].text, "i");
    EXPECT_DOUBLE_EQ(segments[0].start, 0.2);
    EXPECT_DOUBLE_EQ(segments[0].end, 1.2);
    EXPECT_EQ(segments[1].text, "Yo");
    EXPECT_DOUBLE_EQ(segments[1].start, 1.2);
    EXPECT_DOUBLE_EQ(segments[1].end, 1.22);
}

TEST_F(WhisperDecoding, FallsBackToSamplingWhenTheTextRepeatsOrIsImprobable)
{
    const std::vector<int32_t> repeated = joined({{ts(0)}, text("la la la la la la la la la la la la la la la la"), {ts(100)}});
    const std::vector<int32_t> good = joined({{ts(0)}, text("hello there"), {ts(100)}});
    struct Case {
        const char* what;
        Script script;
        size_t attempts;
    };
    const Case cases[] = {
        {"repetition", [&](const Step& s) { return following(s.attempt == 0 ? repeated : good, s); }, 2},
        // Every token about as likely as any other: an average far below −1.
        {"low probability", [&](const Step& s) {
             // The first step's logits follow the prompt, the same for every attempt.
             return s.attempt < 2 && !s.sampled.empty()
                        ? std::map<int32_t, float>{{good[std::min(s.sampled.size(), good.size() - 1)], 0.5f}}
                        : following(good, s);
         }, 3},
        {"never good enough", [&](const Step& s) { return following(repeated, s); }, 6},
    };
    for (const Case& c : cases) {
        ScriptedLogits source(c.script);
        const auto segments = run(source, 3);
        const auto& attempts = m_decoder->lastAttempts();
        ASSERT_EQ(attempts.size(), c.attempts) << c.what;
        for (size_t i = 0; i < attempts.size(); ++i)
            EXPECT_FLOAT_EQ(attempts[i].temperature, 0.2f * float(i)) << c.what;
        ASSERT_EQ(segments.size(), 1u) << c.what;
        if (c.attempts < 6) {
            EXPECT_EQ(segments[0].text, "hello there") << c.what;
            EXPECT_GT(segments[0].avgLogprob, -1.0f) << c.what;
        } else {
            EXPECT_GT(segments[0].compressionRatio, 2.4f) << c.what;
        }
    }
    EXPECT_GT(WhisperDecoder::compressionRatio("la la la la la la la la la la la la la la la la"), 2.4f);
    EXPECT_LT(WhisperDecoder::compressionRatio("hello there"), 2.4f);
}

TEST_F(WhisperDecoding, PassesOverSilenceAndAdvancesToTheLastTimestamp)
{
    // Window 0 (0–30 s): "one" in a closed pair, then "cut" left open at 10 s: the next
    // window starts there. Window 1 (10–40 s): the model takes it for silence. Window 2
    // (40–45 s): "two".
    ScriptedLogits source([](const Step& s) -> std::map<int32_t, float> {
        if (s.window == 1)
            return s.step < 0 ? std::map<int32_t, float>{{T::noSpeech, 12}} : std::map<int32_t, float>{{'z', 0.1f}};
        if (s.window == 0)
            return following(joined({{ts(0)}, text("one"), {ts(500), ts(500)}, text("cut")}), s);
        return following(joined({{ts(0)}, text("two"), {ts(100)}}), s);
    });
    const auto segments = run(source, 45);
    EXPECT_EQ(source.windows(), 3);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].text, "one");
    EXPECT_DOUBLE_EQ(segments[0].end, 10.0);
    EXPECT_EQ(segments[1].text, "two");
    EXPECT_DOUBLE_EQ(segments[1].start, 40.0);
    EXPECT_DOUBLE_EQ(segments[1].end, 42.0);
    EXPECT_LT(segments[1].noSpeechProb, 0.01f);
}

TEST(WhisperTokens, FindsTheNoSpeechTokenUnderItsOlderName)
{
    const QString folder = test::TemporaryHome::path() + QStringLiteral("/older");
    QDir().mkpath(folder);
    tools::writeWhisperTokenizer(folder, "<|nocaptions|>");
    const WhisperTokens tokens = WhisperTokens::from(*Tokenizer::load(folder));
    EXPECT_EQ(tokens.noSpeech, T::noSpeech);
    ASSERT_EQ(tokens.languages.size(), 4u);
    EXPECT_EQ(tokens.languages[2].code, "tr");
    EXPECT_EQ(tokens.lastTimestamp(), T::size - 1);
}

TEST_F(WhisperDecoding, ChoosesTheLanguageAndStopsAtTheTokenLimit)
{
    const int32_t turkish = T::firstLanguage + 2, german = T::firstLanguage + 1;
    // After the start of transcript: a text token above every language; among them Turkish.
    // Then text that never ends and never repeats.
    const Script script = [&](const Step& s) -> std::map<int32_t, float> {
        if (s.step < 0)
            return {{'a', 20}, {turkish, 5}, {german, 4}};
        if (s.sampled.empty())
            return {{ts(0), 20}};
        return {{int32_t('a' + (s.sampled.size() * 7) % 26), 20}};
    };
    ScriptedLogits detected(script);
    run(detected, 2);
    ASSERT_GE(detected.fed.size(), 3u);
    EXPECT_EQ(detected.fed[1], turkish);
    EXPECT_EQ(detected.fed[2], T::transcribe);
    EXPECT_EQ(m_decoder->lastAttempts().back().tokens.size(), 224u);

    ScriptedLogits given(script);
    WhisperDecodingOptions options;
    options.language = "de";
    run(given, 2, options);
    EXPECT_EQ(given.fed[1], german);
}
