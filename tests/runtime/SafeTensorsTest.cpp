/*
 * Builds weight files byte by byte, opens them, and checks that sound ones give readable tensors
 * while bad ones throw a RuntimeError whose text holds a given phrase. The helpers form a chain:
 * one composes the bytes, one puts them on disk, one opens the result and turns the outcome into a
 * string to search. The store tests go a level up, to folders with an index, with several weight
 * files, or with the tensors of a quantised weight. File names are reused from case to case, so
 * each write replaces what the case before left there.
 */
#include "runtime/LayerWeights.h"
#include "runtime/RuntimeError.h"
#include "runtime/SafeTensors.h"
#include "runtime/WeightStore.h"

#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <cstring>

namespace vorlex::runtime {
namespace {

// The bytes are an 8-byte header length, the header text, then dataBytes bytes of value 1.
// UINT64_MAX stands for the header's true length; another value is written as given, which is how
// a case makes the length field lie about the header.
QByteArray safetensors(const std::string& header, size_t dataBytes, uint64_t declaredLength = UINT64_MAX)
{
    const uint64_t length = declaredLength == UINT64_MAX ? header.size() : declaredLength;
    QByteArray bytes(8, '\0');
    // The lowest byte comes first: a length of 1000, 0x3E8, is written as E8 03 and six zero
    // bytes.
    for (int i = 0; i < 8; ++i)
        bytes[i] = char((length >> (8 * i)) & 0xff);
    bytes.append(header.data(), qsizetype(header.size()));
    bytes.append(QByteArray(qsizetype(dataBytes), '\x01'));
    return bytes;
}

// Opening with WriteOnly truncates, so a shorter file leaves no tail of a longer one. The QFile
// closes as the function returns, which puts the bytes on disk before the caller opens the path. A
// folder within the name must exist already.
QString writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(test::TemporaryHome::path()).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// Only RuntimeError becomes a string. Another exception type passes through and fails the test, so
// a parser's own error leaking out is noticed.
std::string openError(const QByteArray& bytes)
{
    try {
        SafeTensorsFile::open(writeFile("t.safetensors", bytes));
    } catch (const RuntimeError& e) {
        return e.what();
    }
    return "opened";
}

TEST(SafeTensorsTest, ReadsTensorsAndCopiesMisalignedOnes)
{
    // The header's length puts the data off a 4-byte boundary: the F32 tensor must not be read in place.
    std::string header = R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[0,8]}})";
    // JSON allows trailing spaces, so padding changes where the data starts and not what the
    // header says. It must happen before the length field is written, since the spaces count as
    // header bytes.
    while ((8 + header.size()) % 4 != 1)
        header += ' ';
    QByteArray bytes = safetensors(header, 0);
    const float values[2] = {1.5f, -2.0f};
    bytes.append(reinterpret_cast<const char*>(values), 8);
    const auto file = SafeTensorsFile::open(writeFile("ok.safetensors", bytes));
    const TensorView* a = file->find("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->type, DType::F32);
    EXPECT_EQ(a->shape, std::vector<int64_t>{2});
    // With the file's first byte on a 4-byte boundary, data used in place would leave remainder 1
    // here.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a->data) % 4, 0u);
    float read[2];
    std::memcpy(read, a->data, 8);
    EXPECT_EQ(read[0], 1.5f);
    EXPECT_EQ(read[1], -2.0f);
    EXPECT_EQ(file->find("b"), nullptr);
}

struct Hostile {
    const char* what;
    std::string header;
    size_t dataBytes;
    const char* error;
    // Left at the default, the file states its header length truthfully. Zero selects the
    // three-byte file in the loop below.
    uint64_t declaredLength = UINT64_MAX;
};

TEST(SafeTensorsTest, HostileFilesFailWithAClearError)
{
    const std::string f32 = R"("dtype":"F32","shape":[2])";
    // The overflow cases pass each single-number check and fail only in the product: 2^32 × 2^32 ×
    // 16 is 2^68 elements, and 2^62 F64 elements fit a signed 64-bit count but need 2^65 bytes. In
    // the overlap case a takes bytes 0-8 and b 4-12, so both claim 4-7. The f32 entries need 2 × 4
    // = 8 bytes.
    const std::vector<Hostile> cases = {
        {"shorter than the length field", "", 0, "shorter than its header length", 0},
        {"header past the end", "{}", 0, "runs past the end", 1000},
        {"huge header length", "{}", 0, "larger than allowed", uint64_t(1) << 40},
        {"not JSON", "{\"a\":", 0, "not JSON"},
        {"not an object", "[1,2]", 0, "not a JSON object"},
        {"entry not an object", R"({"a":5})", 0, "entry of a is not an object"},
        {"no dtype", R"({"a":{"shape":[1],"data_offsets":[0,4]}})", 4, "no dtype"},
        {"unknown dtype", R"({"a":{"dtype":"Q4","shape":[1],"data_offsets":[0,4]}})", 4, "unknown dtype Q4"},
        {"negative dimension", R"({"a":{"dtype":"F32","shape":[-1],"data_offsets":[0,4]}})", 4, "not a non-negative integer"},
        {"fractional dimension", R"({"a":{"dtype":"F32","shape":[1.5],"data_offsets":[0,4]}})", 4, "not a non-negative integer"},
        {"shape overflow", R"({"a":{"dtype":"F32","shape":[4294967296,4294967296,16],"data_offsets":[0,4]}})", 4, "too large"},
        {"byte size overflow", R"({"a":{"dtype":"F64","shape":[4611686018427387904],"data_offsets":[0,4]}})", 4, "too large"},
        {"too many dimensions", R"({"a":{"dtype":"U8","shape":[1,1,1,1,1,1,1,1,1],"data_offsets":[0,1]}})", 1, "dimensions"},
        {"one offset", "{\"a\":{" + f32 + R"(,"data_offsets":[0]}})", 8, "no pair of data offsets"},
        {"offsets reversed", "{\"a\":{" + f32 + R"(,"data_offsets":[8,0]}})", 8, "outside the file"},
        {"offsets past the data", "{\"a\":{" + f32 + R"(,"data_offsets":[4,12]}})", 8, "outside the file"},
        {"offset beyond 64 bits", "{\"a\":{" + f32 + R"(,"data_offsets":[0,18446744073709551616]}})", 8, "not JSON"},
        {"size disagrees with shape", "{\"a\":{" + f32 + R"(,"data_offsets":[0,4]}})", 8, "holds 4 bytes, but its dtype and shape need 8"},
        {"overlapping tensors",
         "{\"a\":{" + f32 + R"(,"data_offsets":[0,8]},"b":{)" + f32 + R"(,"data_offsets":[4,12]}})", 12, "overlaps"},
        {"duplicate name", "{\"a\":{" + f32 + R"(,"data_offsets":[0,8]},"a":{)" + f32 + R"(,"data_offsets":[8,16]}})", 16,
         "listed twice"},
        {"metadata not an object", R"({"__metadata__":"x"})", 0, "__metadata__ is not an object"},
        {"deep nesting", std::string(5000, '[') + std::string(5000, ']'), 0, "not JSON"},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.what);
        // Three bytes cannot even hold the 8-byte length field, which safetensors() would write in
        // full.
        QByteArray bytes = c.declaredLength == 0 ? QByteArray("abc") : safetensors(c.header, c.dataBytes, c.declaredLength);
        EXPECT_NE(openError(bytes).find(c.error), std::string::npos) << openError(bytes);
    }
}

// Both tensors start at offset 0, so ordering by start alone does not settle which comes first;
// the loop therefore tries both listings. The empty one covers no byte and must not count as an
// overlap.
TEST(SafeTensorsTest, AnEmptyTensorOverlapsNothingWhereverTheHeaderListsIt)
{
    const std::string full = R"("a":{"dtype":"F32","shape":[2],"data_offsets":[0,8]})";
    const std::string empty = R"("e":{"dtype":"F32","shape":[0],"data_offsets":[0,0]})";
    for (const std::string& header : {"{" + empty + "," + full + "}", "{" + full + "," + empty + "}"}) {
        SCOPED_TRACE(header);
        EXPECT_EQ(openError(safetensors(header, 8)), "opened");
    }
}

TEST(WeightStoreTest, IndexMayOnlyNameWeightFilesOfTheFolder)
{
    const QString folder = test::TemporaryHome::path();
    const std::string tensor = R"({"w":{"dtype":"F32","shape":[1],"data_offsets":[0,4]}})";
    writeFile("model-1.safetensors", safetensors(tensor, 4));
    // Each call replaces the index and opens the same folder again. The good model-1 file stays in
    // place, so a refusal can only come from the index.
    auto openWith = [&](const char* index) -> std::string {
        writeFile("model.safetensors.index.json", QByteArray(index));
        try {
            WeightStore::open(folder);
        } catch (const RuntimeError& e) {
            return e.what();
        }
        return "opened";
    };
    EXPECT_EQ(openWith(R"({"weight_map":{"w":"model-1.safetensors"}})"), "opened");
    // A parent folder, an absolute path, a backslash, a name without the weight file ending and a
    // number all meet the same error. The raw string's two backslashes are one after JSON
    // unescaping.
    for (const char* bad : {R"({"weight_map":{"w":"../model-1.safetensors"}})", R"({"weight_map":{"w":"/etc/passwd"}})",
                            R"({"weight_map":{"w":"sub\\model-1.safetensors"}})", R"({"weight_map":{"w":"config.json"}})",
                            R"({"weight_map":{"w":7}})"}) {
        EXPECT_NE(openWith(bad).find("not a weight file of the folder"), std::string::npos) << bad;
    }
    EXPECT_NE(openWith(R"({"weight_map":{"v":"model-1.safetensors"}})").find("lacks the tensor v"), std::string::npos);
    EXPECT_NE(openWith(R"({"weight_map":{"w":"model-2.safetensors"}})").find("model-2.safetensors is missing"),
              std::string::npos);
    EXPECT_NE(openWith(R"({"weights":{}})").find("no weight_map"), std::string::npos);

    // Without an index every weight file is read, and a name must not repeat across them.
    QFile::remove(QDir(folder).filePath("model.safetensors.index.json"));
    // Both files now hold a tensor w, and no index says which one counts.
    writeFile("model-2.safetensors", safetensors(tensor, 4));
    try {
        WeightStore::open(folder);
        ADD_FAILURE() << "a tensor in two files was accepted";
    } catch (const RuntimeError& e) {
        EXPECT_NE(std::string(e.what()).find("more than one weight file"), std::string::npos) << e.what();
    }
}

// U8 scales and no biases are MXFP4, 4 bits in groups of 32; anything else beside U8 scales
// is a broken folder, not an affine weight.
TEST(WeightStoreTest, U8ScalesWithoutBiasesAreMxfp4)
{
    struct Folder {
        // Also the name of the case's folder, so two cases must not share it.
        const char* what;
        const char* tensors; // beside "w.weight", U32 [4, 4] at bytes 0-64
        const char* error;   // none: an MXFP4 weight of 4 × 32
    };
    const Folder folders[] = {
        {"mxfp4", R"("w.scales":{"dtype":"U8","shape":[4,1],"data_offsets":[64,68]})", nullptr},
        {"biases beside", R"("w.scales":{"dtype":"U8","shape":[4,1],"data_offsets":[64,68]},)"
                          R"("w.biases":{"dtype":"BF16","shape":[4,1],"data_offsets":[68,76]})",
         "w.biases stands beside U8 scales"},
        {"two exponents a row", R"("w.scales":{"dtype":"U8","shape":[4,2],"data_offsets":[64,72]})",
         "not one exponent per 32 values"},
        {"affine scales alone", R"("w.scales":{"dtype":"BF16","shape":[4,1],"data_offsets":[64,72]})", "w.biases"},
    };
    for (const Folder& f : folders) {
        SCOPED_TRACE(f.what);
        const QString folder = QDir(test::TemporaryHome::path()).filePath(f.what);
        ASSERT_TRUE(QDir().mkpath(folder));
        const std::string header = std::string(R"({"w.weight":{"dtype":"U32","shape":[4,4],"data_offsets":[0,64]},)")
                                   + f.tensors + "}";
        // 76 bytes reach the end of the biases, the furthest offset of the cases; the other cases
        // leave a few bytes that no tensor claims.
        writeFile(QString(f.what) + "/model.safetensors", safetensors(header, 76));
        // Opening must succeed in each case, so it stands outside the try: a throw here is not
        // mistaken for the refusal expected of linearWeight().
        const auto store = WeightStore::open(folder);
        try {
            // A row of four U32 words is 128 bits, which is 32 values of 4 bits. One group of 32
            // thus spans the row and needs one exponent; the [4,2] scales would mean groups of 16.
            const WeightMatrix w = linearWeight(*store, "w", 4, 32);
            EXPECT_EQ(f.error, nullptr) << "loaded";
            EXPECT_TRUE(w.isMxfp4());
            EXPECT_EQ(w.bits, 4);
            EXPECT_EQ(w.groupSize, 32);
            EXPECT_EQ(w.biases, nullptr);
            // 4 × 4 words of 4 bytes, plus one byte of exponent for each of the four rows.
            EXPECT_EQ(w.byteSize(), 64u + 4u);
        } catch (const RuntimeError& e) {
            // Fatal, because the next check passes the pointer to find(), which must not get null.
            ASSERT_NE(f.error, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(f.error), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace vorlex::runtime
