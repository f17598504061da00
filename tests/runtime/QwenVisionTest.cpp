// Qwen3-VL's text side: its folder's text model against a Qwen3 folder of the same weights,
// the interleaved multimodal rotary positions, the position table of a prompt with images on
// a grid, the cache's position after an image, and image and DeepStack rows against the
// float64 reference (qwen3_reference.py --rows).
#include "FamilyModel.h"

#include "runtime/DecoderModel.h"
#include "runtime/ImagePrompt.h"
#include "runtime/QwenVisionEncoder.h"
#include "runtime/RotaryPositions.h"
#include "runtime/RuntimeError.h"

#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

namespace vorlex::runtime {
namespace {

std::vector<int32_t> prompt(int length)
{
    std::vector<int32_t> tokens;
    for (int i = 0; i < length; ++i)
        tokens.push_back(int32_t((i * 37 + 11) % 256));
    return tokens;
}

TEST(QwenVisionTest, TextThroughAVisionFolderEqualsQwen3BitForBit)
{
    const QString plainFolder = QDir(test::TemporaryHome::path()).filePath("qwen3");
    const QString visionFolder = QDir(test::TemporaryHome::path()).filePath("qwen3_vl");
    test::writeFamilyModel(plainFolder, "qwen3");
    test::writeFamilyModel(visionFolder, "qwen3_vl");
    const auto plain = DecoderModel::load(plainFolder);
    const auto vision = DecoderModel::load(visionFolder);
    EXPECT_TRUE(vision->config().hasVision);
    EXPECT_EQ(vision->config().deepstackLayers, 1);
    EXPECT_EQ(vision->config().rotary.sections, (std::array<int, 3>{2, 3, 3}));
    const std::vector<int32_t> tokens = prompt(20);
    std::vector<float> a(size_t(plain->config().vocabSize)), b(a.size());
    KVCache plainCache = plain->makeCache(), visionCache = vision->makeCache();
    plain->forward(std::span(tokens).first(16), plainCache, a);
    vision->forward(std::span(tokens).first(16), visionCache, b);
    EXPECT_EQ(a, b);
    for (size_t i = 16; i < tokens.size(); ++i) {
        plain->forward(std::span(tokens).subspan(i, 1), plainCache, a);
        vision->forward(std::span(tokens).subspan(i, 1), visionCache, b);
        EXPECT_EQ(a, b) << "token " << i;
    }
}

// Of 8 frequencies with sections [2, 3, 3]: 1, 4, 7 turn with the row, 2 and 5 with the column
// (8 is past 3·3), the rest with the time; of 64 with [24, 20, 20], 59 still with the column
// but 61 with the time.
TEST(QwenVisionTest, InterleavedSectionsGiveEachFrequencyItsAxis)
{
    struct Case {
        std::array<int, 3> sections;
        int headDim;
        std::vector<int> axes; // per frequency, 0 time, 1 row, 2 column; -1: not checked
    };
    const std::vector<Case> cases = {
        {{2, 3, 3}, 16, {0, 1, 2, 0, 1, 2, 0, 1}},
        {{24, 20, 20}, 128, [] {
             std::vector<int> axes(64, -1);
             axes[0] = 0, axes[1] = 1, axes[2] = 2, axes[58] = 1, axes[59] = 2, axes[60] = 0, axes[61] = 0, axes[62] = 0;
             return axes;
         }()},
    };
    const RotaryPosition position{5, 11, 17};
    for (const Case& c : cases) {
        RotaryScaling scaling;
        scaling.sections = c.sections;
        const RotaryPositions rotary(scaling, 5000000.0, c.headDim);
        std::vector<float> cosines(size_t(c.headDim / 2)), sines(cosines.size());
        rotary.angles(position, cosines.data(), sines.data());
        const int axes[3] = {position.time, position.row, position.column};
        for (size_t i = 0; i < c.axes.size(); ++i) {
            if (c.axes[i] < 0)
                continue;
            const double angle = axes[c.axes[i]] * rotary.inverseFrequencies()[i];
            EXPECT_FLOAT_EQ(cosines[i], float(std::cos(angle))) << "frequency " << i;
            EXPECT_FLOAT_EQ(sines[i], float(std::sin(angle))) << "frequency " << i;
        }
        // Text: all three equal gives the one-position angles exactly.
        std::vector<float> textCos(cosines.size()), textSin(cosines.size());
        rotary.angles(RotaryPosition{9, 9, 9}, cosines.data(), sines.data());
        rotary.angles(9, textCos.data(), textSin.data());
        EXPECT_EQ(cosines, textCos);
        EXPECT_EQ(sines, textSin);
    }
}

// An encoder of Qwen's layout in the prompt: an image of h × w pixels is a grid of h × w pads.
class GridEncoder : public VisionEncoder {
public:
    int32_t placeholderToken() const override { return 9; }
    int32_t embeddingToken() const override { return 9; }
    int outputWidth() const override { return 64; }
    ImageTensor prepare(const ImageTensor& rgb) const override { return rgb; }
    std::vector<int32_t> tokens(const ImageTensor& image) const override
    {
        return std::vector<int32_t>(size_t(image.height) * size_t(image.width), 9);
    }
    std::optional<std::pair<int, int>> tokenGrid(const ImageTensor& image) const override
    {
        return std::pair(image.height, image.width);
    }
    std::vector<float> encode(const ImageTensor&, const CancelToken&) const override { return {}; }
};

ImageTensor image(int height, int width, float value)
{
    return {height, width, std::vector<float>(3 * size_t(height) * size_t(width), value)};
}

TEST(QwenVisionTest, PromptPositionsLayImagesOnTheirGridAndTextGoesOnAfterTheLargest)
{
    const GridEncoder encoder;
    // [text ×2, image 2×3, text, image 1×1, text ×2]
    const std::vector<int32_t> rendered = {1, 2, 9, 3, 9, 4, 5};
    const ImagePrompt p = ImagePrompt::expand(rendered, {image(2, 3, 0), image(1, 1, 1)}, encoder);
    const std::vector<std::array<int, 3>> expected = {
        {0, 0, 0}, {1, 1, 1},                                                  // text
        {2, 2, 2}, {2, 2, 3}, {2, 2, 4}, {2, 3, 2}, {2, 3, 3}, {2, 3, 4},      // the 2×3 image at 2
        {5, 5, 5},                                                             // 2 + max(2, 3)
        {6, 6, 6},                                                             // the 1×1 image
        {7, 7, 7}, {8, 8, 8},
    };
    ASSERT_EQ(p.positions.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const RotaryPosition& at = p.positions[i];
        EXPECT_EQ((std::array<int, 3>{at.time, at.row, at.column}), expected[i]) << "token " << i;
    }
}

// The cache keeps the position after each token: a token decoded after an image goes on from
// past the image's grid, also after the cache was cut back into the image.
TEST(QwenVisionTest, DecodingAfterAnImageGoesOnFromTheCachedPosition)
{
    const QString folder = QDir(test::TemporaryHome::path()).filePath("qwen3_vl");
    test::writeFamilyModel(folder, "qwen3_vl");
    // The exact path, which the float64 reference bounds at 1e-4.
    const auto model = DecoderModel::load(folder, ThreadPool::shared(), DecoderModel::usableMemory(), Precision::Exact);
    const GridEncoder encoder;
    const std::vector<int32_t> rendered = {1, 2, 9, 3, 4};
    const ImagePrompt p = ImagePrompt::expand(rendered, {image(2, 3, 0)}, encoder);
    std::vector<float> explicitly(size_t(model->config().vocabSize)), decoded(explicitly.size());

    KVCache whole = model->makeCache();
    model->forward(p.tokens, whole, explicitly, {}, DecoderModel::kPrefillStep, {}, p.positions);
    KVCache stepped = model->makeCache();
    model->forward(std::span(p.tokens).first(p.tokens.size() - 2), stepped, decoded, {}, DecoderModel::kPrefillStep, {},
                   std::span(p.positions).first(p.tokens.size() - 2));
    EXPECT_EQ(stepped.nextPosition(), 5);
    for (size_t i = p.tokens.size() - 2; i < p.tokens.size(); ++i)
        model->forward(std::span(p.tokens).subspan(i, 1), stepped, decoded);
    double error = 0, scale = 1;
    for (size_t i = 0; i < decoded.size(); ++i) {
        error = std::max(error, double(std::fabs(decoded[i] - explicitly[i])));
        scale = std::max(scale, double(std::fabs(explicitly[i])));
    }
    EXPECT_LT(error / scale, 1e-5);

    // Cut back to the image's fourth token, (2, 3, 2): the next position is 4.
    stepped.truncate(6);
    EXPECT_EQ(stepped.nextPosition(), 4);

    EXPECT_THROW(model->forward(p.tokens, whole, explicitly, {}, DecoderModel::kPrefillStep, {},
                                std::span(p.positions).first(2)),
                 RuntimeError);
}

// Image rows with DeepStack rows after them, on their grid's positions, against the float64
// reference: the batch, and the image split across two steps.
TEST(QwenVisionTest, ImageRowsOnTheirGridAndTheirDeepStackRowsMatchTheReference)
{
    const QString folder = QDir(test::TemporaryHome::path()).filePath("qwen3_vl");
    test::writeFamilyModel(folder, "qwen3_vl");
    // The exact path, which the float64 reference bounds at 1e-4.
    const auto model = DecoderModel::load(folder, ThreadPool::shared(), DecoderModel::usableMemory(), Precision::Exact);
    const int hidden = model->config().hiddenSize;
    const GridEncoder encoder;
    const std::vector<int32_t> rendered = {1, 2, 9, 3, 4, 5};
    const ImagePrompt p = ImagePrompt::expand(rendered, {image(2, 3, 0)}, encoder);
    const size_t width = size_t(1 + model->config().deepstackLayers) * size_t(hidden);
    std::vector<float> rows(6 * width);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = float(std::sin(double(i) * 0.37) * 0.5);
    std::vector<const float*> embeddings(p.tokens.size(), nullptr);
    QJsonArray rowsJson, positionsJson, ids;
    for (size_t i = 0, next = 0; i < p.tokens.size(); ++i) {
        ids << p.tokens[i];
        positionsJson << QJsonArray{p.positions[i].time, p.positions[i].row, p.positions[i].column};
        if (p.tokens[i] != 9)
            continue;
        embeddings[i] = rows.data() + next * width;
        QJsonArray row;
        for (size_t j = 0; j < width; ++j)
            row << double(rows[next * width + j]);
        rowsJson << row;
        ++next;
    }
    QStringList tokenText;
    for (int32_t t : p.tokens)
        tokenText << QString::number(t);
    QFile file(QDir(test::TemporaryHome::path()).filePath("rows.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"image_token", 9}, {"rows", rowsJson}, {"positions", positionsJson}}).toJson());
    file.close();
    const QJsonArray expected
        = test::runModelReference({"--rows", folder, tokenText.join(','), file.fileName()})["logits"].toArray();
    ASSERT_EQ(expected.size(), qsizetype(p.tokens.size()));
    const auto relativeError = [&](const std::vector<float>& got) {
        const QJsonArray last = expected.last().toArray();
        double error = 0, scale = 1;
        for (qsizetype i = 0; i < last.size(); ++i) {
            error = std::max(error, std::fabs(double(got[size_t(i)]) - last[i].toDouble()));
            scale = std::max(scale, std::fabs(last[i].toDouble()));
        }
        return error / scale;
    };
    for (int step : {DecoderModel::kPrefillStep, 5}) {
        SCOPED_TRACE(step);
        KVCache cache = model->makeCache();
        std::vector<float> logits(size_t(model->config().vocabSize));
        model->forward(p.tokens, cache, logits, {}, step, embeddings, p.positions);
        EXPECT_LT(relativeError(logits), 1e-4);
    }
}

TEST(QwenVisionTest, ThePositionTableInterpolatesWithCornersOnCorners)
{
    // Two channels that bilinear interpolation keeps exactly: 10·row + column and row·column.
    std::vector<float> table;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            table.insert(table.end(), {float(10 * r + c), float(r * c)});
    for (const auto& [rows, columns] : std::vector<std::pair<int, int>>{{2, 2}, {3, 3}, {5, 4}, {1, 3}}) {
        SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(columns));
        const std::vector<float> out = QwenVisionEncoder::interpolatePositions(table, 3, 2, rows, columns);
        ASSERT_EQ(out.size(), size_t(rows * columns * 2));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const double y = rows == 1 ? 0.0 : 2.0 * r / (rows - 1), x = columns == 1 ? 0.0 : 2.0 * c / (columns - 1);
                const float* at = out.data() + size_t(r * columns + c) * 2;
                EXPECT_NEAR(at[0], 10 * y + x, 1e-5) << r << "," << c;
                EXPECT_NEAR(at[1], y * x, 1e-5) << r << "," << c;
            }
        if (rows == 3 && columns == 3)
            EXPECT_EQ(out, table);
    }
}

TEST(QwenVisionTest, ImagesArePreparedToWholeMergedPatchesWithinThePixelLimits)
{
    QwenVisionEncoder::Config c;
    c.minPixels = 65536;
    c.maxPixels = 16777216;
    struct Case {
        int height, width, preparedHeight, preparedWidth;
    };
    for (const Case& s : std::vector<Case>{{1024, 1024, 1024, 1024},
                                           {1000, 500, 992, 512},
                                           {100, 100, 256, 256},   // raised to the least area
                                           {20000, 10000, 5792, 2880}}) { // lowered to the most
        const auto [h, w] = QwenVisionEncoder::preparedSize(s.height, s.width, c);
        EXPECT_EQ(h, s.preparedHeight) << s.height << "x" << s.width;
        EXPECT_EQ(w, s.preparedWidth) << s.height << "x" << s.width;
        EXPECT_LE(int64_t(h) * w, c.maxPixels);
        EXPECT_GE(int64_t(h) * w, c.minPixels);
    }
}

// Smooth and edged parts in each channel, values in [0, 255].
ImageTensor testImage(int height, int width, int seed)
{
    ImageTensor out{height, width, std::vector<float>(3 * size_t(height) * size_t(width))};
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out.pixels[(size_t(c) * size_t(height) + size_t(y)) * size_t(width) + size_t(x)]
                    = float(c == 0 ? (y * 7 + x * 3 + seed) % 256 : c == 1 ? (x * x + seed) % 256 : 128 + 60 * std::sin(x / 3.0 + y));
    return out;
}

// The encoder and both mergers against the float64 reference, on a square image and a wide
// one (rows and columns of patches differ, so a swap of the rotary halves or of the merge
// order shows); then the image's turn through the decoder.
TEST(QwenVisionTest, EncoderRowsMatchTheReference)
{
    const QString folder = QDir(test::TemporaryHome::path()).filePath("qwen3_vl");
    test::writeFamilyModel(folder, "qwen3_vl");
    const auto config = QwenVisionEncoder::readConfig(folder);
    EXPECT_EQ(config.deepstackLayers, std::vector<int>{0});
    EXPECT_EQ(config.imageToken, 260);
    const auto encoder = QwenVisionEncoder::load(folder, config);
    for (const auto& [height, width] : std::vector<std::pair<int, int>>{{16, 16}, {8, 32}}) {
        SCOPED_TRACE(std::to_string(height) + "x" + std::to_string(width));
        const ImageTensor prepared = encoder->prepare(testImage(height, width, height));
        ASSERT_EQ(prepared.height, height);
        ASSERT_EQ(prepared.width, width);
        const std::vector<float> rows = encoder->encode(prepared);
        ASSERT_EQ(rows.size(), size_t(height / 8) * size_t(width / 8) * size_t(encoder->outputWidth()));
        QJsonArray pixels;
        for (float v : prepared.pixels)
            pixels << double(v);
        QFile file(QDir(test::TemporaryHome::path()).filePath("image.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{"height", height}, {"width", width}, {"pixels", pixels}}).toJson());
        file.close();
        const QJsonArray expected = test::runModelReference({"--qwen-vision", folder, file.fileName()})["rows"].toArray();
        double error = 0, scale = 1;
        size_t i = 0;
        for (const QJsonValue& row : expected)
            for (const QJsonValue& v : row.toArray()) {
                error = std::max(error, std::fabs(double(rows[i++]) - v.toDouble()));
                scale = std::max(scale, std::fabs(v.toDouble()));
            }
        EXPECT_EQ(i, rows.size());
        EXPECT_LT(error / scale, 1e-4);
    }
}

} // namespace
} // namespace vorlex::runtime
