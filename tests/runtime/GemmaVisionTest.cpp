// Gemma 4's image encoder and its image prompts against the float64 reference on a tiny folder
// that write_model.py makes, the image's run seeing all of itself, and the preprocessing rule.
#include "FamilyModel.h"
#include "ImageFixture.h"

#include "runtime/DecoderModel.h"
#include "runtime/GemmaVisionEncoder.h"
#include "runtime/ImagePrompt.h"
#include "runtime/RuntimeError.h"

#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace vorlex::runtime {
namespace {

// Without the tokenizer's names, the image tokens are the config's.
std::optional<int32_t> noToken(std::string_view) { return std::nullopt; }

// The members are initialised in the order they are declared, and each later one reads folder or
// config, so that order must be kept.
struct TinyGemmaVision {
    QString folder = [] {
        const QString path = QDir(test::TemporaryHome::path()).filePath("gemma4_vision");
        // config.json stands for a complete folder: when it is there, the folder is used again and
        // the Python writer is not run for each test.
        if (!QFile::exists(path + "/config.json"))
            test::writeFamilyModel(path, "gemma4_vision");
        return path;
    }();
    GemmaVisionEncoder::Config config = GemmaVisionEncoder::readConfig(folder, noToken);
    std::unique_ptr<GemmaVisionEncoder> encoder = GemmaVisionEncoder::load(folder, config);
    std::unique_ptr<DecoderModel> model
        = DecoderModel::load(folder, ThreadPool::shared(), DecoderModel::usableMemory(), Precision::Exact);
};

// The embedding rows of prompt: the encoder's rows at its image tokens, in order.
std::vector<const float*> imageEmbeddings(const std::vector<int32_t>& prompt, const std::vector<float>& rows, int width,
                                          int32_t imageToken)
{
    // Text positions stay null. The other entries point into rows, which must stay alive and
    // unresized while they are in use. Only image tokens advance next, so in {2, 5, 256, 257, 257,
    // 257, 257, 258} position 3 gets row 0 and position 6 row 3.
    std::vector<const float*> embeddings(prompt.size(), nullptr);
    size_t next = 0;
    for (size_t i = 0; i < prompt.size(); ++i) {
        if (prompt[i] == imageToken)
            embeddings[i] = rows.data() + next++ * size_t(width);
    }
    return embeddings;
}

TEST(GemmaVisionTest, EncoderAndAnImagePromptMatchTheReference)
{
    const TinyGemmaVision tiny;
    // 24 × 24 already fits: 6 × 6 patches of 4, 2 × 2 pooled blocks.
    const ImageTensor image = tiny.encoder->prepare(test::testImage(24, 24, 1));
    // The size is unchanged, so the first pixel is still the one testImage made: (0 · 7 + 0 · 3 +
    // 1) % 256 = 1 for seed 1, the value that the check on the pixel range starts from.
    ASSERT_EQ(image.height, 24);
    ASSERT_EQ(image.width, 24);
    // Pixels enter as 2x − 1.
    EXPECT_FLOAT_EQ(image.pixels[0], float(1 * 2.0 / 255.0 - 1.0));
    const std::vector<float> rows = tiny.encoder->encode(image);
    const QString pixels = test::writeImage(image, "gemma_image.json");
    // The script gets the prepared pixels, not the raw ones, so this compares the encoders alone
    // and no difference in preprocessing can enter.
    const QJsonObject expected = test::runModelReference({"--vision", tiny.folder, pixels});
    EXPECT_LT(test::relativeError(rows, test::flat(expected["rows"].toArray())), 1e-4);

    // The single 257 stands for the whole image. It expands to one 257 for each of the 2 × 2
    // pooled blocks, with 256 before them and 258 after them.
    const std::vector<int32_t> rendered = {2, 5, 257, 7, 9};
    const ImagePrompt prompt = ImagePrompt::expand(rendered, {image}, *tiny.encoder);
    ASSERT_EQ(prompt.tokens, (std::vector<int32_t>{2, 5, 256, 257, 257, 257, 257, 258, 7, 9}));
    const auto embeddings = imageEmbeddings(prompt.tokens, rows, tiny.model->config().hiddenSize, 257);
    QStringList ids;
    for (int32_t t : prompt.tokens)
        ids << QString::number(t);
    const QJsonObject logits = test::runModelReference({"--image", pixels, tiny.folder, ids.join(','), "0"});
    // forward is given room for one row of vocabSize logits, so only the reference's last position
    // is compared.
    const QJsonArray last{logits["logits"].toArray().last()};
    std::vector<float> out(size_t(tiny.model->config().vocabSize));
    // In one step, and in steps of two, which would cut the image's run.
    for (const int step : {DecoderModel::kPrefillStep, 2}) {
        // Each step size starts with a cache of its own, or the second run would continue after
        // the first one's tokens.
        KVCache cache = tiny.model->makeCache();
        tiny.model->forward(prompt.tokens, cache, out, {}, step, embeddings);
        EXPECT_LT(test::relativeError(out, test::flat(last)), 1e-4) << "steps of " << step;
    }
}

TEST(GemmaVisionTest, TheFirstImageTokenSeesTheLastOnesRowButTextBeforeItDoesNot)
{
    const TinyGemmaVision tiny;
    const ImageTensor image = tiny.encoder->prepare(test::testImage(24, 24, 2));
    std::vector<float> rows = tiny.encoder->encode(image);
    const ImagePrompt prompt = ImagePrompt::expand(std::vector<int32_t>{2, 5, 257, 7}, {image}, *tiny.encoder);
    const int hidden = tiny.model->config().hiddenSize;
    std::vector<float> out(size_t(tiny.model->config().vocabSize));
    // Layer 1's key rows follow layer 0's attention; position 3 is the first image token.
    const auto keysAfter = [&](const std::vector<float>& imageRows) {
        KVCache cache = tiny.model->makeCache();
        tiny.model->forward(prompt.tokens, cache, out, {}, DecoderModel::kPrefillStep,
                            imageEmbeddings(prompt.tokens, imageRows, hidden, 257));
        // The prompt is {2, 5, 256, 257, 257, 257, 257, 258, 7}. Bytes 2 · row to 4 · row are the
        // keys of positions 2 and 3: the 256 just before the run and the first 257.
        const size_t row = cache.rowBytes(1);
        const auto& keys = cache.keys(1, 0);
        return std::vector<unsigned char>(keys.begin() + ptrdiff_t(2 * row), keys.begin() + ptrdiff_t(4 * row));
    };
    // These keys must be taken before rows is changed in place below.
    const std::vector<unsigned char> before = keysAfter(rows);
    // The last image token's row alone changes.
    for (int j = 0; j < hidden; ++j)
        rows[size_t(3 * hidden + j)] += 0.5f;
    const std::vector<unsigned char> after = keysAfter(rows);
    // The first half belongs to position 2, which must not change by a single byte, and the second
    // half to position 3, which must.
    const size_t row = before.size() / 2;
    EXPECT_EQ(std::memcmp(before.data(), after.data(), row), 0) << "<|image> before the run sees only the past";
    EXPECT_NE(std::memcmp(before.data() + row, after.data() + row, row), 0) << "the first image token sees the last";
}

TEST(GemmaVisionTest, PreparedSizesFillTheSoftTokensInWholeBlocks)
{
    // preparedSize needs only these three numbers, so no folder is written. A block is 16 · 3 = 48
    // pixels a side.
    GemmaVisionEncoder::Config c;
    c.patchSize = 16;
    c.pooling = 3;
    c.maxSoftTokens = 280;
    // The expected sizes agree with scaling to the area of 280 blocks and rounding each side down
    // to whole blocks: 512 × 2048 becomes about 401 × 1606, hence 384 × 1584. In the last row the
    // height would round to nothing, so it is held at one block and the width at 280.
    const struct {
        int height, width, preparedHeight, preparedWidth;
    } sizes[] = {
        {1024, 1024, 768, 768}, // 16 × 16 = 256 tokens
        {512, 2048, 384, 1584}, // 8 × 33
        {24, 24, 768, 768},     // raised
        {10, 100000, 48, 280 * 48}, // one row of blocks, as many as allowed
    };
    for (const auto& s : sizes) {
        const auto [h, w] = GemmaVisionEncoder::preparedSize(s.height, s.width, c);
        EXPECT_EQ(h, s.preparedHeight) << s.height << "x" << s.width;
        EXPECT_EQ(w, s.preparedWidth) << s.height << "x" << s.width;
        EXPECT_LE((h / 48) * (w / 48), c.maxSoftTokens);
    }
}

TEST(GemmaVisionTest, FoldersTheEncoderCannotTakeAndUnpreparedImagesFailNamingTheFault)
{
    const TinyGemmaVision tiny;
    // This test overwrites config.json, so it needs a folder of its own: the one in
    // TinyGemmaVision is shared with the other tests.
    const QString broken = QDir(test::TemporaryHome::path()).filePath("gemma4_vision_broken");
    test::writeFamilyModel(broken, "gemma4_vision");
    QFile config(broken + "/config.json");
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QJsonObject top = QJsonDocument::fromJson(config.readAll()).object();
    config.close();
    // Each variant is a copy of the valid config with one change, so the error can only come from
    // that change. As noToken finds no token by name, removing boi_token_id leaves nothing to take
    // the begin marker from.
    QJsonObject withoutBegin = top, tooManyTokens = top, vision = top["vision_config"].toObject();
    withoutBegin.remove("boi_token_id");
    // More than one prefill step takes.
    vision["max_soft_tokens"] = DecoderModel::kPrefillStep + 1;
    tooManyTokens["vision_config"] = vision;
    for (const auto& [changed, named] : {std::pair{withoutBegin, "<|image>"}, std::pair{tooManyTokens, "max_soft_tokens"}}) {
        // The same file is written for each variant. Truncating it keeps the end of a longer
        // earlier config from staying behind a shorter one.
        ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(QJsonDocument(changed).toJson());
        config.close();
        try {
            GemmaVisionEncoder::readConfig(broken, noToken);
            ADD_FAILURE() << "loaded, though its fault was to name " << named;
        } catch (const RuntimeError& e) {
            EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
        }
    }
    // An image whose sides are not whole blocks was not prepared for the encoder.
    EXPECT_THROW(tiny.encoder->encode(test::testImage(20, 24, 3)), RuntimeError);
}

} // namespace
} // namespace vorlex::runtime
