#include "PythonReference.h"
#include "runtime/Tokenizer.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

#include <map>

using namespace vorlex;
using namespace vorlex::runtime;

namespace {

// Texts whose encodings are checked against the reference implementation and round-tripped.
const std::vector<std::string> kTexts = {
    "Hello world",
    "Hello, World! How's it going? I'M fine, they'll see, we've won, you'd know.",
    "Çağrı İstanbul'da ılık bir günü seviyor; şöyle dedi: \"Öğle yemeği hazır mı?\"",
    "日本語のテキストと中文文本，还有한국어 문장도 있습니다。",
    "مرحبا بالعالم، كيف حالك اليوم؟ ١٢٣",
    "Emoji: 😀🎉 family 👨‍👩‍👧‍👦 flag 🇹🇷 skin 👍🏽 heart ❤️",
    "def f(x):\n    return {'a': [1, 2, 3], \"b\": x ** 2}  # comment\n\tif x != 0: pass\n",
    "int main() { std::vector<int> v{1,2,3}; for (auto& i : v) i <<= 2; }",
    "spaces:     four   three  two\n\n\nnewlines\r\nwindows \t tabs\u00a0nbsp\u3000wide   ",
    "   leading and trailing   ",
    "Numbers 1234567890 3.14159 -42 1e10 0x1F 10,000,000 ٣٤٥",
    "<|im_start|>user\nhi<|im_end|><think>x</think><|begin_of_text|><|eot_id|>",
    "Combining: e\u0301 (e + acute) and \u00e9 and A\u030a and \u212b",
    "Mixed: naïve café résumé Ελληνικά русский текст עִבְרִית हिन्दी ไทย",
    "",
    " ",
    "\n",
    "a",
    "!!!???...,,,;;;:::'''\"\"\"",
    // White space as the hubs' engines see it: U+180E is none since Unicode 6.3, U+0085 is.
    "a\u180eb  \u180e c x\u0085y \u2028 z\u200b w \x1c\x1d\x1e\x1f q",
    // Contractions match without regard to case, long s included.
    "\u017Ft I\u017F it's IT'S we'RE",
    // U+FEFF is a character here, not a byte-order mark: alone, leading and after an added token.
    "\uFEFF",
    "\uFEFFHello",
    "<|im_start|>\uFEFFuser<|eot_id|>\uFEFF x",
};

class RealTokenizer : public testing::TestWithParam<const char*> {};

// Each folder's tokenizer, loaded once for the tests of this file: a vocabulary of 262,144
// tokens takes seconds under the sanitizers.
const Tokenizer& loaded(const QString& folder)
{
    static std::map<QString, std::unique_ptr<Tokenizer>> tokenizers;
    std::unique_ptr<Tokenizer>& tokenizer = tokenizers[folder];
    if (!tokenizer)
        tokenizer = Tokenizer::load(folder);
    return *tokenizer;
}

} // namespace

TEST_P(RealTokenizer, EncodesLikeTheReferenceAndRoundTrips)
{
    VORLEX_REQUIRE_TOKENIZER_DATA(folder, QString::fromUtf8(GetParam()));
    const Tokenizer* tokenizer = &loaded(folder);
    std::vector<std::string> texts = kTexts;
    texts.push_back(std::string(20000, ' ') + "x" + std::string(5000, '\n'));
    const QJsonArray expected = test::referenceTokenIds(folder, texts);
    ASSERT_EQ(expected.size(), static_cast<qsizetype>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].substr(0, 60));
        const std::vector<int32_t> ids = tokenizer->encode(texts[i], false);
        EXPECT_EQ(ids, test::tokenIds(expected[static_cast<qsizetype>(i)].toArray()));
        // Decoding gives the text back, except that the normaliser composes characters.
        const std::string decoded = tokenizer->decode(ids);
        if (texts[i].find("Combining") == std::string::npos)
            EXPECT_EQ(decoded, texts[i]);
        else
            EXPECT_EQ(tokenizer->encode(decoded, false), ids);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, RealTokenizer, testing::Values("qwen3", "llama3", "gemma3", "gptoss"));

TEST(RealTokenizer, KnownIdsAndSpecialTokensOfQwen3)
{
    VORLEX_REQUIRE_TOKENIZER_DATA(folder, QStringLiteral("qwen3"));
    const Tokenizer* tokenizer = &loaded(folder);
    // Published ids of the Qwen2/Qwen3 vocabulary.
    EXPECT_EQ(tokenizer->encode("Hello world"), (std::vector<int32_t>{9707, 1879}));
    EXPECT_EQ(tokenizer->encode("\uFEFF", false), (std::vector<int32_t>{3225}));
    EXPECT_EQ(tokenizer->encode("<|im_start|>user\nHi<|im_end|>", false),
              (std::vector<int32_t>{151644, 872, 198, 13048, 151645}));
    EXPECT_EQ(tokenizer->bosToken(), std::nullopt);
    EXPECT_EQ(tokenizer->eosToken(), "<|im_end|>");
    EXPECT_EQ(tokenizer->unknownToken(), std::nullopt);
    EXPECT_EQ(tokenizer->tokenToId("<|im_end|>"), 151645);
    EXPECT_EQ(tokenizer->tokenToId("Ġworld"), 1879);
    EXPECT_EQ(tokenizer->tokenToId("no such token"), std::nullopt);
    EXPECT_EQ(tokenizer->idToToken(1879), "Ġworld");
    EXPECT_EQ(tokenizer->idToToken(151667), "<think>");
    EXPECT_EQ(tokenizer->idToToken(-1), std::nullopt);
    EXPECT_EQ(tokenizer->idToToken(99999999), std::nullopt);

    // Special tokens go when asked; added tokens that are not special stay.
    const std::vector<int32_t> ids = tokenizer->encode("<|im_start|>assistant\n<think>\nok\n</think>\n\nDone<|im_end|>", false);
    EXPECT_EQ(tokenizer->decode(ids, true), "assistant\n<think>\nok\n</think>\n\nDone");
    // A character split across tokens decodes whole; a cut-off one becomes U+FFFD.
    const std::vector<int32_t> emoji = tokenizer->encode("🫠", false);
    ASSERT_GT(emoji.size(), 1u);
    EXPECT_EQ(tokenizer->decode(emoji), "🫠");
    EXPECT_EQ(tokenizer->decode(std::vector<int32_t>(emoji.begin(), emoji.end() - 1)), "\xEF\xBF\xBD");
    // Text that is not UTF-8 is encoded as its replacement.
    EXPECT_EQ(tokenizer->encode("a\xFF" "b", false), tokenizer->encode("a\xEF\xBF\xBD" "b", false));
}

TEST(RealTokenizer, KnownIdsOfLlama3)
{
    VORLEX_REQUIRE_TOKENIZER_DATA(folder, QStringLiteral("llama3"));
    const Tokenizer* tokenizer = &loaded(folder);
    EXPECT_EQ(tokenizer->encode("Hello world", false), (std::vector<int32_t>{9906, 1917}));
    EXPECT_EQ(tokenizer->bosToken(), "<|begin_of_text|>");
    EXPECT_EQ(tokenizer->eosToken(), "<|end_of_text|>");
    EXPECT_EQ(tokenizer->tokenToId("<|eot_id|>"), 128009);
    EXPECT_EQ(tokenizer->decode(std::vector<int32_t>{128000, 9906, 128009}, true), "Hello");
}

TEST(RealTokenizer, KnownIdsAndByteFallbackOfGemma3)
{
    VORLEX_REQUIRE_TOKENIZER_DATA(folder, QStringLiteral("gemma3"));
    const Tokenizer* tokenizer = &loaded(folder);
    // Published ids of the Gemma 3 vocabulary.
    EXPECT_EQ(tokenizer->encode("Hello world"), (std::vector<int32_t>{2, 9259, 1902}));
    // A character the vocabulary lacks falls back to its UTF-8 bytes, and decodes whole again.
    const std::vector<int32_t> fallback = tokenizer->encode("\U0010FFFFx", false);
    EXPECT_EQ(fallback, (std::vector<int32_t>{482, 381, 429, 429, 236781}));
    EXPECT_EQ(tokenizer->decode(fallback), "\U0010FFFFx");
    EXPECT_EQ(tokenizer->decode(std::vector<int32_t>(fallback.begin(), fallback.begin() + 2)), "\xEF\xBF\xBD");
    EXPECT_EQ(tokenizer->idToToken(1902), "\u2581world");
    EXPECT_EQ(tokenizer->bosToken(), "<bos>");
    EXPECT_EQ(tokenizer->eosToken(), "<end_of_turn>");
    // Runs of spaces are tokens that are also added ones: they decode as spaces, not as "▁".
    EXPECT_EQ(tokenizer->decode(tokenizer->encode("a    b", false)), "a    b");
    // Written "▁" is the same token as a space, as in the hubs' tokenizer.
    EXPECT_EQ(tokenizer->encode("\u2581world", false), tokenizer->encode(" world", false));
    EXPECT_EQ(tokenizer->decode(std::vector<int32_t>{2, 9259, 1902, 1}, true), "Hello world");
}
