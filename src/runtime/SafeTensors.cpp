/*
 * Maps a safetensors weight file into memory, checks its JSON header against the file's size and
 * turns the entries into views of the mapped bytes. open does the file work and passes the header
 * to parseHeader, which fills the tensor list first and the name index last; find then answers
 * from that index. declaredSize takes a separate path: it reads the header through QFile, maps
 * nothing and returns an empty optional where open would throw. Views point into memory the
 * SafeTensorsFile owns, so they are valid only while it lives.
 */
#include "runtime/SafeTensors.h"

#include "runtime/RuntimeError.h"

#include <simdjson.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlex::runtime {
namespace {
// The format's own ceiling; a larger header is a hostile file, not a big model.
constexpr uint64_t kMaxHeaderBytes = 100u * 1024 * 1024;
constexpr size_t kMaxRank = 8;

[[noreturn]] void fail(const QString& path, const std::string& what)
{
    throw RuntimeError("The weight file " + QFileInfo(path).fileName().toStdString() + " is not valid: " + what);
}
} // namespace

// An empty shape is a scalar and gives 1; a dimension of 0 makes the count 0.
int64_t TensorView::elementCount() const
{
    int64_t count = 1;
    for (int64_t d : shape)
        count *= d;
    return count;
}

std::unique_ptr<SafeTensorsFile> SafeTensorsFile::open(const QString& path)
{
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<SafeTensorsFile> file(new SafeTensorsFile);
    file->m_path = path;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw RuntimeError("Cannot open the weight file " + path.toStdString() + ": " + std::strerror(errno));
    struct stat st {};
    // A directory can be opened read-only too, and only for a regular file is st_size the length
    // to map.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fail(path, "it is not a regular file");
    }
    const auto size = size_t(st.st_size);
    // This also keeps size - 8 below from wrapping round.
    if (size < 8) {
        ::close(fd);
        fail(path, "the file is shorter than its header length");
    }
    // A mapping outlives its descriptor, so the descriptor is closed at once and not kept for the
    // object's life.
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        throw RuntimeError("Cannot map the weight file " + path.toStdString() + ": " + std::strerror(errno));
    // Stored before the header is checked: when a check below throws, the destructor of file
    // unmaps the region.
    file->m_map = map;
    file->m_size = size;

    const auto* bytes = static_cast<const unsigned char*>(map);
    uint64_t headerLength = 0;
    // The length is little-endian, so the loop starts at the highest byte: 10 01 followed by six
    // zero bytes (hex) gives 0x110, or 272.
    for (int i = 7; i >= 0; --i)
        headerLength = (headerLength << 8) | bytes[i];
    if (headerLength > kMaxHeaderBytes)
        fail(path, "the header length " + std::to_string(headerLength) + " is larger than allowed");
    if (headerLength > size - 8)
        fail(path, "the header runs past the end of the file");
    file->parseHeader(std::string_view(reinterpret_cast<const char*>(bytes + 8), size_t(headerLength)),
                      8 + size_t(headerLength));
    return file;
}

// The actual length of the file is not consulted, so a file cut off within its tensor data still
// yields its full size, which a caller can compare with what is on disk.
std::optional<uint64_t> SafeTensorsFile::declaredSize(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray length = file.read(8);
    if (length.size() != 8)
        return std::nullopt;
    uint64_t headerLength = 0;
    for (int i = 7; i >= 0; --i)
        headerLength = (headerLength << 8) | static_cast<unsigned char>(length[i]);
    if (headerLength > kMaxHeaderBytes)
        return std::nullopt;
    const QByteArray header = file.read(qint64(headerLength));
    if (uint64_t(header.size()) != headerLength)
        return std::nullopt;
    simdjson::dom::parser parser;
    simdjson::dom::object entries;
    // The last argument lets simdjson copy the text into a padded buffer where needed, as its
    // parser may read a little past the end of the input.
    if (parser.parse(header.constData(), size_t(header.size()), true).get_object().get(entries) != simdjson::SUCCESS)
        return std::nullopt;
    uint64_t dataEnd = 0;
    for (auto field : entries) {
        if (field.key == "__metadata__")
            continue;
        uint64_t end = 0;
        if (field.value["data_offsets"].at(1).get_uint64().get(end) != simdjson::SUCCESS)
            return std::nullopt;
        // Entries may come in any order, so the largest end counts. With a header of 272 bytes and
        // a largest end of 4096, the result is 8 + 272 + 4096 = 4376.
        dataEnd = std::max(dataEnd, end);
    }
    return 8 + headerLength + dataEnd;
}

SafeTensorsFile::~SafeTensorsFile()
{
    if (m_map)
        ::munmap(m_map, m_size);
}

void SafeTensorsFile::parseHeader(std::string_view header, size_t dataStart)
{
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(header.data(), header.size(), true).get(root) != simdjson::SUCCESS)
        fail(m_path, "the header is not JSON");
    simdjson::dom::object entries;
    if (root.get_object().get(entries) != simdjson::SUCCESS)
        fail(m_path, "the header is not a JSON object");

    // Offsets in the header count from the first byte after it, so they are checked against this
    // size and not the file's.
    const size_t dataSize = m_size - dataStart;
    const auto* base = static_cast<const unsigned char*>(m_map) + dataStart;
    struct Range {
        uint64_t begin, end;
        size_t tensor;
    };
    std::vector<Range> ranges;
    for (auto field : entries) {
        const std::string name(field.key);
        if (name == "__metadata__") {
            if (!field.value.is_object())
                fail(m_path, "__metadata__ is not an object");
            continue;
        }
        simdjson::dom::object entry;
        if (field.value.get_object().get(entry) != simdjson::SUCCESS)
            fail(m_path, "the entry of " + name + " is not an object");

        std::string_view typeName;
        if (entry["dtype"].get_string().get(typeName) != simdjson::SUCCESS)
            fail(m_path, name + " has no dtype");
        const std::optional<DType> type = dtypeFromName(typeName);
        if (!type)
            fail(m_path, name + " has the unknown dtype " + std::string(typeName));

        simdjson::dom::array shapeArray;
        if (entry["shape"].get_array().get(shapeArray) != simdjson::SUCCESS)
            fail(m_path, name + " has no shape");
        TensorView view;
        view.name = name;
        view.type = *type;
        uint64_t elements = 1;
        for (auto dim : shapeArray) {
            uint64_t d = 0;
            if (dim.get_uint64().get(d) != simdjson::SUCCESS)
                fail(m_path, name + " has a shape entry that is not a non-negative integer");
            if (view.shape.size() == kMaxRank)
                fail(m_path, name + " has more than " + std::to_string(kMaxRank) + " dimensions");
            // The first test keeps the cast to int64_t below exact; the second catches products
            // such as 2^32 by 2^32, which would wrap to 0 and pass for an empty tensor.
            if (d > uint64_t(INT64_MAX) || __builtin_mul_overflow(elements, d, &elements))
                fail(m_path, name + " has a shape too large to address");
            view.shape.push_back(int64_t(d));
        }
        uint64_t byteSize = 0;
        if (__builtin_mul_overflow(elements, uint64_t(dtypeSize(*type)), &byteSize))
            fail(m_path, name + " has a shape too large to address");

        simdjson::dom::array offsets;
        if (entry["data_offsets"].get_array().get(offsets) != simdjson::SUCCESS || offsets.size() != 2)
            fail(m_path, name + " has no pair of data offsets");
        uint64_t begin = 0, end = 0;
        if (offsets.at(0).get_uint64().get(begin) != simdjson::SUCCESS
            || offsets.at(1).get_uint64().get(end) != simdjson::SUCCESS)
            fail(m_path, name + " has data offsets that are not non-negative integers");
        // With begin at most end, the subtraction below cannot wrap, and checking end alone
        // against dataSize bounds both.
        if (begin > end || end > dataSize)
            fail(m_path, name + " has data offsets outside the file");
        // An F32 tensor of shape [2, 3] needs 24 bytes, so offsets 8 and 32 fit it and 8 and 30 do
        // not.
        if (end - begin != byteSize)
            fail(m_path, name + " holds " + std::to_string(end - begin) + " bytes, but its dtype and shape need "
                             + std::to_string(byteSize));

        view.byteSize = size_t(byteSize);
        view.data = base + begin;
        // The tensor is noted by its index, since m_tensors may move its elements as it grows.
        ranges.push_back({begin, end, m_tensors.size()});
        m_tensors.push_back(std::move(view));
    }

    // A tensor without bytes shares none, wherever the header puts it and in whatever order.
    std::erase_if(ranges, [](const Range& range) { return range.begin == range.end; });
    // Once sorted by begin, comparing neighbours is enough to find an overlap. Ranges 0 to 16 and
    // 16 to 32 pass, as ends are exclusive; gaps pass too.
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
    for (size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].begin < ranges[i - 1].end)
            fail(m_path, m_tensors[ranges[i].tensor].name + " overlaps " + m_tensors[ranges[i - 1].tensor].name);
    }

    // Kernels read whole elements; a tensor that the file placed off its alignment gets a copy.
    for (TensorView& view : m_tensors) {
        // The address decides, not the offset in the header: mappings start on a page boundary, so
        // with a header of 270 bytes the data starts at 278, and an F32 tensor at offset 0 is 2
        // bytes off and gets copied.
        const size_t align = dtypeSize(view.type);
        if (view.byteSize == 0 || reinterpret_cast<uintptr_t>(view.data) % align == 0)
            continue;
        auto copy = std::make_unique<unsigned char[]>(view.byteSize);
        std::memcpy(copy.get(), view.data, view.byteSize);
        view.data = copy.get();
        // Moving the unique_ptr leaves the buffer where it is, so view.data stays valid.
        m_alignedCopies.push_back(std::move(copy));
    }

    // The keys are string_views of the names inside m_tensors, so the index is built only when
    // that vector is complete; growing it afterwards could leave them dangling.
    m_index.reserve(m_tensors.size());
    for (size_t i = 0; i < m_tensors.size(); ++i) {
        if (!m_index.emplace(m_tensors[i].name, i).second)
            fail(m_path, "the tensor " + m_tensors[i].name + " is listed twice");
    }
}

// Gives null for an unknown name.
const TensorView* SafeTensorsFile::find(std::string_view name) const
{
    const auto it = m_index.find(name);
    return it == m_index.end() ? nullptr : &m_tensors[it->second];
}

// The result is ignored because this is only a hint: without it, pages are still read in when
// first touched.
void SafeTensorsFile::prefetch() const { ::madvise(m_map, m_size, MADV_WILLNEED); }

} // namespace vorlex::runtime
