/*
 * Holds the Whisper kernels and the log-mel front end against slow reference code written from the
 * definitions, mostly in double precision. A test draws seeded inputs, runs the kernel, recomputes
 * the result in plain loops and hands both to expectNear with a tolerance of its own. Where a
 * kernel has a pooled form and a single-row form, the single-row one is tied to the definition
 * first and the pooled one must then equal it exactly. Packed weights go through dequantizeRows
 * before the reference uses them, so the comparison measures the product and not the rounding of
 * the weights.
 */
#include "runtime/DType.h"
#include "runtime/Kernels.h"
#include "runtime/Multiplier.h"
#include "runtime/ThreadPool.h"
#include "runtime/whisper/LogMel.h"
#include "runtime/whisper/WhisperKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace vorlex::runtime;

namespace {

// The caller picks the seed, so a failing case repeats with the same numbers. Inputs of one test
// take different seeds: with equal ones, a kernel that swapped its weight and bias pointers would
// still give the expected result.
std::vector<float> randomValues(size_t n, unsigned seed, float spread = 1.0f)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-spread, spread);
    std::vector<float> values(n);
    for (float& v : values)
        v = uniform(generator);
    return values;
}

// The allowance is absolute near zero and relative for large values: a tolerance of 1e-5 permits
// 1e-5 around an expected 0 and 1e-4 around an expected 9. The assertions return from this helper
// only, so the calling test carries on after a mismatch.
void expectNear(const std::vector<float>& actual, const std::vector<double>& expected, double tolerance,
                const char* what)
{
    // Checked before the loop, which indexes both vectors with the same i.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i)
        ASSERT_NEAR(actual[i], expected[i], tolerance * (1.0 + std::fabs(expected[i]))) << what << " at " << i;
}

} // namespace

TEST(WhisperKernels, LayerNormAndGeluMatchTheirDefinitions)
{
    // 37 is no multiple of 4, 8 or 16, so a loop over vector registers has a remainder to handle.
    const int n = 37;
    const std::vector<float> x = randomValues(n, 1, 3.0f);
    const std::vector<float> weight = randomValues(n, 2), bias = randomValues(n, 3);
    std::vector<float> out(n);
    whisper::layerNorm(x.data(), weight.data(), bias.data(), out.data(), n);
    // The mean has to be complete before the second loop starts. The variance divides by n and not
    // n - 1, and the 1e-5 is added to it under the square root.
    double mean = 0, variance = 0;
    for (float v : x)
        mean += v / n;
    for (float v : x)
        variance += (v - mean) * (v - mean) / n;
    std::vector<double> expected(n);
    for (int i = 0; i < n; ++i)
        expected[size_t(i)] = (x[size_t(i)] - mean) / std::sqrt(variance + 1e-5) * weight[size_t(i)] + bias[size_t(i)];
    expectNear(out, expected, 1e-5, "layer norm");

    // The kernel works in place; the copy leaves x as the input of the reference and of the norm
    // further down.
    std::vector<float> g = x;
    whisper::gelu(g.data(), g.size());
    // The exact form with the error function. The tanh approximation differs by more than the 1e-6
    // allowed below.
    for (int i = 0; i < n; ++i)
        expected[size_t(i)] = 0.5 * x[size_t(i)] * (1.0 + std::erf(x[size_t(i)] / std::sqrt(2.0)));
    expectNear(g, expected, 1e-6, "gelu");

    // Over rows on the pool: GELU after a bias, and a block's output and bias added to the
    // residual stream before the next norm, each against the single-row forms above.
    ThreadPool pool(3);
    // 41 is prime, so the rows never divide into equal shares of more than one row.
    const int rows = 41;
    std::vector<float> many = randomValues(size_t(rows) * n, 4, 3.0f);
    // Copied before geluRows overwrites many in place.
    std::vector<float> geluExpected = many;
    for (int r = 0; r < rows; ++r) {
        float* row = geluExpected.data() + size_t(r) * n;
        for (int i = 0; i < n; ++i)
            row[i] += bias[size_t(i)];
        whisper::gelu(row, n);
    }
    // From here on many holds the activated values, which then serve as the block's output in the
    // residual step.
    whisper::geluRows(pool, many.data(), rows, n, bias.data());
    ASSERT_EQ(many, geluExpected);
    // Both start from the same numbers: summed is advanced by the plain loop, residual by the
    // kernel.
    std::vector<float> residual = randomValues(size_t(rows) * n, 5), summed = residual;
    std::vector<float> normed(many.size()), normedExpected(many.size());
    for (int r = 0; r < rows; ++r) {
        const size_t at = size_t(r) * n;
        // The output and its bias are added to each other first and their sum then goes to the
        // residual. Float addition depends on that order, and the exact comparison below would
        // notice another one.
        for (int i = 0; i < n; ++i)
            summed[at + size_t(i)] += many[at + size_t(i)] + weight[size_t(i)];
        whisper::layerNorm(summed.data() + at, bias.data(), x.data(), normedExpected.data() + at, n);
    }
    // The vectors from the first part are reused in new roles: weight is the bias added to the
    // block's output, bias the scale of the norm and x its shift. The residual is updated in place
    // while the normed rows go to a buffer of their own.
    whisper::residualNormRows(pool, residual.data(), many.data(), weight.data(), bias.data(), x.data(), normed.data(),
                              rows, n);
    ASSERT_EQ(residual, summed);
    ASSERT_EQ(normed, normedExpected);
}

TEST(WhisperKernels, ConvolutionAndGeluMatchAPlainLoopAtBothStrides)
{
    ThreadPool pool(3);
    Multiplier multiply(pool);
    // Three different sizes, so that a kernel mixing up length, channels and outputs cannot pass
    // by luck.
    const int length = 41, channels = 5, outChannels = 7;
    const std::vector<float> input = randomValues(size_t(length) * channels, 4);
    const std::vector<float> weights = randomValues(size_t(outChannels) * channels * 3, 5);
    const std::vector<float> bias = randomValues(outChannels, 6);
    // The matrix holds a pointer to the weights, which therefore have to outlive it. A row is one
    // output's filter laid flat, channel by channel with three taps each: 5 * 3 = 15 columns here.
    WeightMatrix w;
    w.rows = outChannels;
    w.cols = channels * 3;
    w.data = weights.data();
    for (int stride : {1, 2}) {
        // Sizes the output and bounds the reference loop alike, so both cover the same frames.
        const int outLength = whisper::convolutionLength(length, stride);
        std::vector<float> out(size_t(outLength) * outChannels);
        Buffer scratch;
        whisper::convolution(multiply, pool, w, bias.data(), input.data(), length, channels, stride, out.data(), scratch);
        std::vector<double> expected(out.size());
        for (int t = 0; t < outLength; ++t)
            for (int o = 0; o < outChannels; ++o) {
                double sum = bias[size_t(o)];
                for (int c = 0; c < channels; ++c)
                    for (int k = 0; k < 3; ++k) {
                        // The three taps are centred on frame t * stride. At t = 0 the first tap
                        // falls on frame -1 and is skipped, which is the same as padding with
                        // zeros. With stride 2, t = 20 reads frames 39 and 40 and skips 41.
                        const int at = t * stride + k - 1;
                        if (at >= 0 && at < length)
                            sum += double(weights[size_t((o * channels + c) * 3 + k)]) * input[size_t(at * channels + c)];
                    }
                // The kernel applies GELU itself, so the reference does it on the finished sum,
                // bias included.
                expected[size_t(t * outChannels + o)] = 0.5 * sum * (1.0 + std::erf(sum / std::sqrt(2.0)));
            }
        expectNear(out, expected, 1e-5, stride == 1 ? "stride 1" : "stride 2");
    }
}

TEST(WhisperKernels, AttentionMatchesSoftmaxOverEveryKey)
{
    ThreadPool pool(3);
    // Heads of one vector register, of five (more than the four the decoder's sums of values
    // keep at a time), and of a width no vector divides; of four and three AVX-512 vectors,
    // with keys that fill no whole panel.
    for (const auto& [heads, headDim] :
         {std::pair{3, 8}, std::pair{2, 40}, std::pair{2, 12}, std::pair{2, 64}, std::pair{1, 48}}) {
        SCOPED_TRACE("head width " + std::to_string(headDim));
        // For 3 heads of 8 a row is 29 wide. The last five columns belong to no head: out starts
        // at zero there and so does the reference, so a kernel that writes anything else into them
        // fails.
        const int stride = heads * headDim + 5; // rows wider than the heads
        const int keyCount = 150;
        const std::vector<float> keys = randomValues(size_t(keyCount) * stride, 7, 2.0f);
        const std::vector<float> values = randomValues(size_t(keyCount) * stride, 8);
        // A single query and more than one block of them.
        for (int queryCount : {1, 300}) {
            // The bias goes into the queries given, in place; the reference takes them biased.
            std::vector<float> queries = randomValues(size_t(queryCount) * stride, 9, 2.0f);
            // One entry for each column of the heads; the five spare columns get no bias.
            const std::vector<float> queryBias = randomValues(size_t(heads) * headDim, 16);
            std::vector<float> out(size_t(queryCount) * stride, 0.0f);
            // Taken before the call, as the kernel may change the queries it is given.
            std::vector<float> biased = queries;
            for (int q = 0; q < queryCount; ++q)
                for (size_t c = 0; c < queryBias.size(); ++c)
                    biased[size_t(q * stride) + c] += queryBias[c];
            whisper::attention(pool, queries.data(), queryBias.data(), queryCount, keys.data(), values.data(),
                               keyCount, heads, headDim, stride, out.data());
            // Puts the reference's own biased values in place of whatever the kernel left. The
            // loops below and attendHead, which takes no bias, both read them from here.
            queries = biased;
            std::vector<double> expected(out.size(), 0.0);
            for (int q = 0; q < queryCount; ++q)
                for (int h = 0; h < heads; ++h) {
                    std::vector<double> scores(keyCount);
                    // Subtracting the highest score leaves the softmax unchanged and makes the
                    // largest exponential 1, so none can overflow. The start of -1e300 lies below
                    // any score these inputs produce.
                    double top = -1e300, sum = 0;
                    for (int j = 0; j < keyCount; ++j) {
                        double dot = 0;
                        for (int i = 0; i < headDim; ++i)
                            dot += double(queries[size_t(q * stride + h * headDim + i)]) * keys[size_t(j * stride + h * headDim + i)];
                        scores[size_t(j)] = dot / std::sqrt(double(headDim));
                        top = std::max(top, scores[size_t(j)]);
                    }
                    // Replaces each score by its exponential and sums them in one go. The division
                    // by the sum waits until the next loop, when the sum is complete.
                    for (double& s : scores)
                        sum += (s = std::exp(s - top));
                    for (int j = 0; j < keyCount; ++j)
                        for (int i = 0; i < headDim; ++i)
                            expected[size_t(q * stride + h * headDim + i)] +=
                                scores[size_t(j)] / sum * values[size_t(j * stride + h * headDim + i)];
                }
            expectNear(out, expected, 1e-4, queryCount == 1 ? "one query" : "many queries");
            // attendHead takes a single query, so only the case with one row of queries goes on to
            // it.
            if (queryCount > 1)
                continue;
            // The decoder's: head by head, over the rows as they are (its own keys) and over the
            // same keys and values rearranged head-major (a window's).
            std::vector<float> packedKeys(size_t(keyCount) * heads * headDim), packedValues(packedKeys.size());
            // Drops the five spare columns, as headMajor is given no row stride: rows become heads
            // * headDim wide, 24 instead of 29 for 3 heads of 8.
            for (int j = 0; j < keyCount; ++j)
                for (int c = 0; c < heads * headDim; ++c) {
                    packedKeys[size_t(j * heads * headDim + c)] = keys[size_t(j * stride + c)];
                    packedValues[size_t(j * heads * headDim + c)] = values[size_t(j * stride + c)];
                }
            // Afterwards a head's keys lie together, headDim apart, and head h begins at h *
            // keyCount * headDim.
            const std::vector<float> headKeys = whisper::headMajor(packedKeys.data(), keyCount, heads, headDim);
            const std::vector<float> headValues = whisper::headMajor(packedValues.data(), keyCount, heads, headDim);
            // scores is working space with room for one score per key, handed to each call in
            // turn.
            std::vector<float> rowWise(size_t(heads) * headDim), headWise(rowWise.size()), scores(keyCount);
            for (int h = 0; h < heads; ++h) {
                // For head 1 of 3 heads of 8, column is 8 and block is 1 * 150 * 8 = 1200.
                const size_t column = size_t(h) * headDim, block = size_t(h) * keyCount * headDim;
                // The argument after headDim is the distance from one key to the next: the full
                // row stride here, headDim alone in the head-major call below. Both calls read the
                // same stretch of the query.
                whisper::attendHead(queries.data() + column, keys.data() + column, values.data() + column, keyCount,
                                    headDim, stride, scores.data(), rowWise.data() + column);
                whisper::attendHead(queries.data() + column, headKeys.data() + block, headValues.data() + block, keyCount,
                                    headDim, headDim, scores.data(), headWise.data() + column);
            }
            // With one query, expected is a single row of stride entries; the heads fill its front
            // and the spare columns are cut off.
            const std::vector<double> firstRow(expected.begin(), expected.begin() + ptrdiff_t(rowWise.size()));
            expectNear(rowWise, firstRow, 1e-4, "one head over rows");
            expectNear(headWise, firstRow, 1e-4, "one head over head-major keys");
        }
    }
}

// The encoder's products against plain loops over the rows dequantised: rows that fill no whole
// panel, columns in more than one packed pass, tokens split in blocks of no whole step; dense
// halves and 4-bit groups.
TEST(WhisperKernels, EncoderProductsMatchPlainLoops)
{
    ThreadPool pool(3);
    Multiplier multiply(pool);
    // 1088 columns make 17 groups of 64, so the 4-bit rows need 70 * 17 = 1190 scales and as many
    // biases.
    const int rows = 70, cols = 1088, tokens = 131;
    const std::vector<float> dense = randomValues(size_t(rows) * cols, 20);
    std::vector<uint16_t> halves(dense.size());
    for (size_t i = 0; i < dense.size(); ++i)
        halves[i] = floatToF16(dense[i]);
    std::mt19937 generator(21);
    // Eight 4-bit codes fit in one word, hence the division by 8. Random bits are always valid
    // codes, so no range has to be kept.
    std::vector<uint32_t> words(size_t(rows) * cols / 8);
    for (uint32_t& word : words)
        word = generator();
    const std::vector<float> scales = randomValues(size_t(rows) * cols / 64, 22, 0.1f);
    const std::vector<float> biases = randomValues(scales.size(), 23);
    // Both matrices only point into the vectors above, which must stay alive and unresized until
    // the last product is done.
    WeightMatrix half, grouped;
    half.rows = grouped.rows = rows;
    half.cols = grouped.cols = cols;
    half.type = DType::F16;
    half.data = halves.data();
    grouped.type = DType::U32;
    grouped.data = words.data();
    grouped.bits = 4;
    grouped.groupSize = 64;
    grouped.scales = scales.data();
    grouped.biases = biases.data();
    const std::vector<float> x = randomValues(size_t(tokens) * cols, 24);
    // One row per token and one column per weight row: the value for token t and row r is at t *
    // rows + r.
    std::vector<float> first(size_t(tokens) * rows), second(first.size());
    // Two products in one pass, as the encoder's queries, keys and values run; float sums of a
    // thousand terms of either sign.
    whisper::encoderProducts(multiply, pool, {{&half, first.data()}, {&grouped, second.data()}}, x.data(), tokens);
    // Each layout is unpacked to floats and multiplied plainly. The half-precision reference thus
    // starts from the rounded halves and not from dense.
    for (const auto& [w, out] : {std::pair{&half, &first}, std::pair{&grouped, &second}}) {
        std::vector<float> weights(size_t(rows) * cols);
        kernels::dequantizeRows(*w, 0, rows, weights.data());
        std::vector<double> expected(out->size());
        for (int t = 0; t < tokens; ++t)
            for (int r = 0; r < rows; ++r) {
                double sum = 0;
                for (int c = 0; c < cols; ++c)
                    sum += double(weights[size_t(r) * cols + size_t(c)]) * x[size_t(t) * cols + size_t(c)];
                expected[size_t(t) * rows + size_t(r)] = sum;
            }
        expectNear(*out, expected, 1e-4, w == &half ? "halves" : "4-bit groups");
    }

    // The first again with a bias and GELU after, as the MLP's first layer takes them: in the
    // last of the packed passes, over the panel that the rows fill in part as well.
    const std::vector<float> bias = randomValues(size_t(rows), 25);
    // Compared with the float product checked above instead of a fresh sum, so this step isolates
    // the bias and the GELU and can use a tighter tolerance.
    std::vector<float> activated(first.size());
    whisper::encoderProductGelu(multiply, pool, {&half, activated.data()}, bias.data(), x.data(), tokens);
    std::vector<double> expected(first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        // The remainder picks the output within a token: with 70 rows, i = 71 is output 1 of token
        // 1 and takes bias[1].
        const double v = double(first[i]) + bias[i % size_t(rows)];
        expected[i] = 0.5 * v * (1.0 + std::erf(v / std::sqrt(2.0)));
    }
    expectNear(activated, expected, 1e-5, "with bias and GELU");
}

// A block of columns of every weight layout, against the rows dequantised and plain loops.
TEST(WhisperKernels, ColumnBlockProductsAddTheirShareInEveryLayout)
{
    const int rows = 37, cols = 128;
    const std::vector<float> dense = randomValues(size_t(rows) * cols, 10);
    // 128 columns in groups of 64 give two scales and two biases per row.
    std::vector<float> scales = randomValues(size_t(rows) * 2, 11, 0.1f), biases = randomValues(size_t(rows) * 2, 12);
    std::mt19937 generator(13);
    // Sized for 8-bit codes, four to a word. The 4-bit layout packs eight to a word and uses only
    // the first half of the same words.
    std::vector<uint32_t> words(size_t(rows) * cols / 4);
    for (uint32_t& word : words)
        word = generator();
    std::vector<uint16_t> halves(dense.size()), brains(dense.size());
    for (size_t i = 0; i < dense.size(); ++i) {
        halves[i] = floatToF16(dense[i]);
        brains[i] = floatToBf16(dense[i]);
    }
    // In order: plain floats, F16, BF16, 4-bit groups and 8-bit groups. The first keeps the
    // default type, and the quantised two share their words, scales and biases.
    std::vector<WeightMatrix> layouts(5);
    for (WeightMatrix& w : layouts) {
        w.rows = rows;
        w.cols = cols;
    }
    layouts[0].data = dense.data();
    layouts[1].type = DType::F16;
    layouts[1].data = halves.data();
    layouts[2].type = DType::BF16;
    layouts[2].data = brains.data();
    for (int bits : {4, 8}) {
        WeightMatrix& w = layouts[bits == 4 ? 3 : 4];
        w.type = DType::U32;
        w.data = words.data();
        w.bits = bits;
        w.groupSize = 64;
        w.scales = scales.data();
        w.biases = biases.data();
    }
    // Long enough for the widest block. Its entries count from the start of the block, so for {5,
    // 70} v[0] meets column 5.
    const std::vector<float> v = randomValues(cols, 14);
    // A head's width, and a block that ends in the middle of a vector and of a group.
    const std::pair<int, int> blocks[] = {{64, 128}, {5, 70}};
    for (const WeightMatrix& w : layouts) {
        std::vector<float> weights(size_t(rows) * cols);
        kernels::dequantizeRows(w, 0, rows, weights.data());
        for (const auto& [begin, end] : blocks) {
            // Starts from random values and not zeros, so a kernel that overwrites y instead of
            // adding to it fails. The reference copies them before the call.
            std::vector<float> y = randomValues(rows, 15);
            std::vector<double> expected(y.begin(), y.end());
            for (int r = 0; r < rows; ++r)
                for (int c = begin; c < end; ++c)
                    expected[size_t(r)] += double(weights[size_t(r) * cols + size_t(c)]) * v[size_t(c - begin)];
            whisper::addColumnProduct(w, begin, end, v.data(), y.data());
            SCOPED_TRACE(std::string(dtypeName(w.type)) + " " + std::to_string(w.bits) + " bits");
            expectNear(y, expected, 1e-5, "column block");
        }
    }
}

namespace {

// The front end in double precision from its definition: a direct DFT of every frame.
std::vector<double> referenceLogMel(const std::vector<float>& samples, int bins)
{
    const int n = LogMel::kFftSize, hop = LogMel::kHop, frames = LogMel::kFrames, window = LogMel::kWindowSamples;
    // Half a frame of room on either side of the window, which centres frame 0 on the first
    // sample. Samples beyond the window are dropped, and a shorter signal is followed by silence.
    std::vector<double> audio(size_t(window) + n, 0.0);
    for (size_t i = 0; i < samples.size() && i < size_t(window); ++i)
        audio[i + n / 2] = samples[i];
    // Mirrors the signal around its first and last sample without repeating them: the value one
    // place before the start equals the one just after it.
    for (int i = 1; i <= n / 2; ++i) {
        audio[size_t(n / 2 - i)] = audio[size_t(n / 2 + i)];
        audio[size_t(n / 2 + window - 1 + i)] = audio[size_t(n / 2 + window - 1 - i)];
    }
    // Linear below 1000 Hz and logarithmic above. Both branches meet at mel 15, as 3 * 1000 / 200
    // = 15, and toHertz is the inverse.
    const auto toMel = [](double f) { return f < 1000 ? 3 * f / 200 : 15 + std::log(f / 1000) * 27 / std::log(6.4); };
    const auto toHertz = [](double m) { return m < 15 ? 200 * m / 3 : 1000 * std::exp((m - 15) * std::log(6.4) / 27); };
    // Evenly spaced in mel from 0 to 8000 Hz. Filter m rises from edge m to m + 1 and falls to m +
    // 2, hence two more edges than bins.
    std::vector<double> edges(size_t(bins) + 2);
    for (int i = 0; i < bins + 2; ++i)
        edges[size_t(i)] = toHertz(toMel(8000) * i / (bins + 1));
    std::vector<double> mel(size_t(bins) * frames);
    std::vector<double> power(n / 2 + 1);
    // Frames past the audio's end are alike: one of them stands for all (the direct DFT is slow).
    const int distinct = std::min(frames, int(samples.size()) / hop + 3);
    std::vector<double> filters(size_t(bins) * (n / 2 + 1));
    for (int m = 0; m < bins; ++m)
        for (int k = 0; k <= n / 2; ++k) {
            // The DFT's bins are taken to be 40 Hz apart, as with frames of 400 samples at 16000
            // Hz. The factor 2 / (upper - lower) gives triangles of different width the same area.
            const double f = k * 40.0, lower = edges[size_t(m)], centre = edges[size_t(m) + 1], upper = edges[size_t(m) + 2];
            filters[size_t(m * (n / 2 + 1) + k)] =
                std::max(0.0, std::min((f - lower) / (centre - lower), (upper - f) / (upper - centre))) * 2 / (upper - lower);
        }
    for (int t = 0; t < frames; ++t) {
        if (t >= distinct) {
            // Copies the last frame computed, so distinct must reach far enough for that frame to
            // contain silence only. With a hop of 160, 8000 samples give 53, and frame 52 is
            // centred on sample 8320.
            for (int m = 0; m < bins; ++m)
                mel[size_t(m) * frames + size_t(t)] = mel[size_t(m) * frames + size_t(distinct - 1)];
            continue;
        }
        {
            for (int k = 0; k <= n / 2; ++k) {
                double re = 0, im = 0;
                for (int j = 0; j < n; ++j) {
                    // The window divides by n and not n - 1, the periodic form of Hann.
                    const double x = audio[size_t(t * hop + j)] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * j / n));
                    re += x * std::cos(2 * std::numbers::pi * k * j / n);
                    im -= x * std::sin(2 * std::numbers::pi * k * j / n);
                }
                power[size_t(k)] = re * re + im * im;
            }
        }
        for (int m = 0; m < bins; ++m) {
            double sum = 0;
            for (int k = 0; k <= n / 2; ++k)
                sum += filters[size_t(m * (n / 2 + 1) + k)] * power[size_t(k)];
            // The lower limit keeps the logarithm finite: silence gives -10.
            mel[size_t(m) * frames + size_t(t)] = std::log10(std::max(sum, 1e-10));
        }
    }
    // Needs the maximum over the whole spectrogram, so it can only follow the frame loop. With a
    // maximum of 2 the floor is -6, and the results run from -0.5 to 1.5.
    const double floor = *std::max_element(mel.begin(), mel.end()) - 8;
    for (double& v : mel)
        v = (std::max(v, floor) + 4) / 4;
    return mel;
}

} // namespace

TEST(WhisperKernels, LogMelMatchesADirectDftOnNoiseAndAChirp)
{
    std::vector<float> chirp(8000);
    // The frequency is the derivative of the phase, 100 + 14800 * t, which reaches 7500 Hz at t =
    // 0.5.
    for (size_t i = 0; i < chirp.size(); ++i) {
        const double t = double(i) / 16000;
        // 100 Hz to 7.5 kHz over half a second.
        chirp[i] = float(0.5 * std::sin(2 * std::numbers::pi * (100 * t + 7400 * t * t)));
    }
    std::vector<float> noise = randomValues(4000, 10, 0.3f);
    // One front end computes both signals in turn, so anything the chirp left behind in it would
    // show up in the noise.
    for (int bins : {80, 128}) {
        const LogMel front(bins);
        for (const auto* signal : {&chirp, &noise}) {
            const std::vector<float> mel = front.compute(*signal);
            expectNear(mel, referenceLogMel(*signal, bins), 1e-4, signal == &chirp ? "chirp" : "noise");
        }
    }
}
