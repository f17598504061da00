// The Pixtral image encoder and its projector against the float64 reference on a tiny
// Mistral 3 folder that write_model.py makes, the decoder fed the image's rows, the token
// layout and the preprocessing rule, and the bicubic resampling beside Pillow's.
#include "FamilyModel.h"
#include "ImageFixture.h"

#include "runtime/DecoderModel.h"
#include "runtime/ImagePixels.h"
#include "runtime/ImagePrompt.h"
#include "runtime/PixtralEncoder.h"
#include "runtime/RuntimeError.h"

#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace vorlex::runtime {
namespace {

// The ids of the tiny folder's image tokens, as its tokenizer names them.
std::optional<int32_t> imageTokenId(std::string_view token)
{
    static const std::map<std::string_view, int32_t> ids = {{"[IMG]", 256}, {"[IMG_BREAK]", 257}, {"[IMG_END]", 258}};
    const auto found = ids.find(token);
    return found == ids.end() ? std::nullopt : std::optional<int32_t>(found->second);
}

QString tinyVisionFolder()
{
    const QString folder = QDir(test::TemporaryHome::path()).filePath("mistral3");
    if (!QFile::exists(folder + "/config.json"))
        test::writeFamilyModel(folder, "mistral3");
    return folder;
}

struct TinyVision {
    QString folder = tinyVisionFolder();
    PixtralEncoder::Config config = PixtralEncoder::readConfig(folder, imageTokenId);
    std::unique_ptr<PixtralEncoder> encoder = PixtralEncoder::load(folder, config);
};

TEST(VisionTest, EncoderAndProjectorMatchTheReference)
{
    const TinyVision tiny;
    // 56 × 56 already fits: 4 × 4 patches of 14, 2 × 2 merged rows.
    const ImageTensor image = tiny.encoder->prepare(test::testImage(56, 56, 1));
    ASSERT_EQ(image.height, 56);
    ASSERT_EQ(image.width, 56);
    const std::vector<float> rows = tiny.encoder->encode(image);
    ASSERT_EQ(rows.size(), size_t(4 * tiny.encoder->outputWidth()));
    const QJsonObject expected = test::runModelReference({"--vision", tiny.folder, test::writeImage(image, "image.json")});
    EXPECT_LT(test::relativeError(rows, test::flat(expected["embeddings"].toArray())), 1e-4);

    // A wide image: rows and columns of patches differ, so a swap of the two rotary halves or
    // of the merge order shows.
    const ImageTensor wide = tiny.encoder->prepare(test::testImage(20, 56, 2));
    ASSERT_EQ(wide.height, 28);
    const std::vector<float> wideRows = tiny.encoder->encode(wide);
    const QJsonObject wideExpected = test::runModelReference({"--vision", tiny.folder, test::writeImage(wide, "wide.json")});
    EXPECT_LT(test::relativeError(wideRows, test::flat(wideExpected["embeddings"].toArray())), 1e-4);
}

TEST(VisionTest, TheDecoderTakesTheImageRowsInPlaceOfItsTokens)
{
    const TinyVision tiny;
    const auto model = DecoderModel::load(tiny.folder, ThreadPool::shared(), DecoderModel::usableMemory(), Precision::Exact);
    const ImageTensor image = tiny.encoder->prepare(test::testImage(56, 56, 3));
    const std::vector<int32_t> rendered = {1, 65, 256, 66, 67};
    const ImagePrompt prompt = ImagePrompt::expand(rendered, {image}, *tiny.encoder);
    ASSERT_EQ(prompt.tokens, (std::vector<int32_t>{1, 65, 256, 256, 257, 256, 256, 258, 66, 67}));
    const std::vector<float> rows = tiny.encoder->encode(image);
    std::vector<const float*> embeddings(prompt.tokens.size(), nullptr);
    int next = 0;
    for (size_t i = 0; i < prompt.tokens.size(); ++i) {
        if (prompt.tokens[i] == 256)
            embeddings[i] = rows.data() + size_t(next++) * size_t(model->config().hiddenSize);
    }
    QStringList ids;
    for (int32_t t : prompt.tokens)
        ids << QString::number(t);
    const QJsonObject expected = test::runModelReference({tiny.folder, ids.join(','), "0", test::writeImage(image, "image.json")});
    const QJsonArray logits = expected["logits"].toArray();
    ASSERT_EQ(logits.size(), qsizetype(prompt.tokens.size()));

    std::vector<float> out(size_t(model->config().vocabSize));
    KVCache batch = model->makeCache();
    model->forward(prompt.tokens, batch, out, {}, DecoderModel::kPrefillStep, embeddings);
    EXPECT_LT(test::relativeError(out, test::flat(QJsonArray{logits.last()})), 1e-4);
    // In steps of three, which split the image's run.
    KVCache stepped = model->makeCache();
    model->forward(prompt.tokens, stepped, out, {}, 3, embeddings);
    EXPECT_LT(test::relativeError(out, test::flat(QJsonArray{logits.last()})), 1e-4);

    EXPECT_THROW(model->forward(prompt.tokens, batch, out, {}, DecoderModel::kPrefillStep, std::span(embeddings).first(2)),
                 RuntimeError);
}

TEST(VisionTest, TokenLayoutAndPreparedSizes)
{
    PixtralEncoder::Config c;
    c.imageToken = 10;
    c.breakToken = 12;
    c.endToken = 13;
    const std::vector<std::pair<std::pair<int, int>, std::vector<int32_t>>> layouts = {
        {{1, 1}, {10, 13}},
        {{2, 3}, {10, 10, 10, 12, 10, 10, 10, 13}},
        {{3, 2}, {10, 10, 12, 10, 10, 12, 10, 10, 13}},
    };
    for (const auto& [grid, tokens] : layouts)
        EXPECT_EQ(PixtralEncoder::tokenLayout(grid.first, grid.second, c), tokens) << grid.first << "x" << grid.second;

    // Ministral 3's rule: longest side at most 1540, sides up to whole 28-pixel merges.
    c.patchSize = 14;
    c.imageSize = 1540;
    struct SizeCase {
        int height, width, preparedHeight, preparedWidth;
    };
    for (const SizeCase& s : std::vector<SizeCase>{{1024, 1024, 1036, 1036},
                                                   {3000, 1500, 1540, 784},
                                                   {1540, 1540, 1540, 1540},
                                                   {1, 5000, 28, 1540},
                                                   {30, 29, 56, 56}}) {
        const auto [h, w] = PixtralEncoder::preparedSize(s.height, s.width, c);
        EXPECT_EQ(h, s.preparedHeight) << s.height << "x" << s.width;
        EXPECT_EQ(w, s.preparedWidth) << s.height << "x" << s.width;
    }
    // The media settings' 1024 × 1024 image: 37 rows of 37 [IMG] and a break.
    const auto [h, w] = PixtralEncoder::preparedSize(1024, 1024, c);
    EXPECT_EQ(PixtralEncoder::tokenLayout(h / 28, w / 28, c).size(), size_t(37 * 38));

    // Two images of one size give the same tokens but other keys; the same image the same.
    const TinyVision tiny;
    const ImageTensor first = tiny.encoder->prepare(test::testImage(56, 56, 4));
    const ImageTensor second = tiny.encoder->prepare(test::testImage(56, 56, 5));
    const std::vector<int32_t> rendered = {1, 256, 2, 256};
    const ImagePrompt a = ImagePrompt::expand(rendered, {first, second}, *tiny.encoder);
    const ImagePrompt b = ImagePrompt::expand(rendered, {first, first}, *tiny.encoder);
    EXPECT_EQ(a.tokens, b.tokens);
    ASSERT_EQ(a.runs.size(), 2u);
    EXPECT_EQ(a.runs[1].begin, 8);
    EXPECT_EQ(std::vector<uint64_t>(a.keys.begin(), a.keys.begin() + 8), std::vector<uint64_t>(b.keys.begin(), b.keys.begin() + 8));
    EXPECT_NE(a.keys[8], b.keys[8]);
    EXPECT_EQ(b.keys[8], b.keys[1]);
    EXPECT_EQ(a.keys[0], 0u);
    EXPECT_THROW(ImagePrompt::expand(rendered, {first}, *tiny.encoder), RuntimeError);
}

TEST(VisionTest, BicubicResamplingMatchesPillowAndNormalises)
{
    const ImageTensor source = test::testImage(23, 37, 0);
    const QString path = test::writeImage(source, "source.json");
    // Up, down (where the filter widens) and both at once.
    for (const auto& [height, width] : std::vector<std::pair<int, int>>{{56, 56}, {10, 7}, {40, 12}}) {
        SCOPED_TRACE(std::to_string(height) + "x" + std::to_string(width));
        const ImageTensor resized = ImagePixels::resize(source, height, width);
        const QJsonObject expected
            = test::runModelReference({"--resize", path, QString::number(height), QString::number(width)});
        const std::vector<double> pixels = test::flat(expected["pixels"].toArray());
        ASSERT_EQ(pixels.size(), resized.pixels.size());
        double error = 0;
        for (size_t i = 0; i < pixels.size(); ++i)
            error = std::max(error, std::fabs(double(resized.pixels[i]) - pixels[i]));
        EXPECT_LT(error, 1e-2);
    }

    QImage grey(9, 5, QImage::Format_RGB32);
    grey.fill(qRgb(51, 102, 204));
    ImageTensor constant = ImagePixels::resize(ImagePixels::fromImage(grey), 14, 30);
    ImagePixels::normalise(constant, 1.0 / 255.0, {0.5, 0.5, 0.5}, {0.25, 0.5, 1.0});
    const size_t plane = 14 * 30;
    for (size_t i = 0; i < plane; ++i) {
        ASSERT_NEAR(constant.pixels[i], (0.2 - 0.5) / 0.25, 1e-5);
        ASSERT_NEAR(constant.pixels[plane + i], (0.4 - 0.5) / 0.5, 1e-5);
        ASSERT_NEAR(constant.pixels[2 * plane + i], 0.8 - 0.5, 1e-5);
    }
    EXPECT_THROW(ImagePixels::fromImage(QImage()), RuntimeError);

    // Resampled while read, as after reading whole.
    QImage pattern(37, 23, QImage::Format_ARGB32);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            pattern.setPixel(x, y, qRgba(x * 7, y * 11, (x * y) % 256, 128));
    EXPECT_EQ(ImagePixels::fromImage(pattern, QSize(20, 30)).pixels,
              ImagePixels::resize(ImagePixels::fromImage(pattern), 30, 20).pixels);
    EXPECT_EQ(ImagePixels::fromImage(pattern.convertToFormat(QImage::Format_RGB888)).pixels,
              ImagePixels::fromImage(pattern.convertToFormat(QImage::Format_RGB32)).pixels);
}

TEST(VisionTest, FoldersTheEncoderCannotReadFailNamingTheFault)
{
    const QString folder = tinyVisionFolder();
    const auto withConfig = [&](const QByteArray& from, const QByteArray& to) {
        const QString copy = QDir(test::TemporaryHome::path()).filePath("changed");
        QDir(copy).removeRecursively();
        QDir().mkpath(copy);
        for (const QString& name : QDir(folder).entryList(QDir::Files))
            QFile::copy(folder + "/" + name, copy + "/" + name);
        QFile config(copy + "/config.json");
        EXPECT_TRUE(config.open(QIODevice::ReadWrite));
        QByteArray text = config.readAll();
        EXPECT_TRUE(text.contains(from)) << from.toStdString();
        text.replace(from, to);
        config.resize(0);
        config.write(text);
        return copy;
    };
    const auto errorOf = [](auto&& fn) -> std::string {
        try {
            fn();
        } catch (const RuntimeError& e) {
            return e.what();
        }
        return "no error";
    };
    const QString siglip = withConfig("\"model_type\": \"pixtral\"", "\"model_type\": \"siglip\"");
    EXPECT_NE(errorOf([&] { PixtralEncoder::readConfig(siglip, imageTokenId); }).find("siglip"), std::string::npos);
    const QString wider = withConfig("\"hidden_size\": 32", "\"hidden_size\": 64, \"head_dim\": 32");
    EXPECT_NE(errorOf([&] { PixtralEncoder::load(wider, PixtralEncoder::readConfig(wider, imageTokenId)); })
                  .find("patch_conv.weight"),
              std::string::npos);
    const auto noBreak = [](std::string_view token) { return token == "[IMG]" ? std::optional<int32_t>(256) : std::nullopt; };
    EXPECT_NE(errorOf([&] { PixtralEncoder::readConfig(folder, noBreak); }).find("[IMG_BREAK]"), std::string::npos);
    const TinyVision tiny;
    EXPECT_NE(errorOf([&] { tiny.encoder->encode(test::testImage(50, 56, 0)); }).find("not prepared"), std::string::npos);
}

} // namespace
} // namespace vorlex::runtime
