#include "runtime/RowLayout.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

namespace vorlex::runtime {

namespace {

constexpr size_t kLine = 64;
constexpr size_t kHugePage = size_t(2) << 20;

bool takes(const RowLayout::Run& run)
{
    if (run.matrices.empty() || (run.gated && run.matrices.size() != 2))
        return false;
    const WeightMatrix& first = *run.matrices.front();
    for (const WeightMatrix* w : run.matrices) {
        if (!w->isQuantized() || w->isMxfp4() || !w->biases || w->rowStride != 0 || w->rows <= 0 || w->cols != first.cols
            || w->bits != first.bits || w->groupSize != first.groupSize || w->scaleType != first.scaleType
            || (run.gated && w->rows != first.rows))
            return false;
    }
    return true;
}

size_t lines(size_t bytes) { return (bytes + kLine - 1) / kLine * kLine; }

// A row's scales and biases first, which the kernels read before its packed values, padded to
// whole cache lines so that the packed values start on one; then the packed values.
size_t headOf(const WeightMatrix& w) { return lines(2 * w.scaleRowBytes()); }
size_t strideOf(const WeightMatrix& w) { return lines(headOf(w) + w.packedRowBytes()); }

size_t bytesOf(const RowLayout::Run& run)
{
    size_t rows = 0;
    for (const WeightMatrix* w : run.matrices)
        rows += size_t(w->rows);
    return rows * strideOf(*run.matrices.front());
}

// Takes the whole pages of a read-only file mapping in [at, at + bytes) out of the process;
// read again, they come back from the file.
void releasePages(const void* at, size_t bytes)
{
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (uintptr_t(at) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(at) + bytes) & ~(page - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

// w's rows at `at`, stride apart (w's own rows taking every step-th of them), then w views them.
void place(WeightMatrix& w, unsigned char* at, size_t stride, size_t step, bool copy, bool release)
{
    const size_t packed = w.packedRowBytes(), scales = w.scaleRowBytes(), head = headOf(w);
    if (copy) {
        for (size_t r = 0; r < size_t(w.rows); ++r) {
            unsigned char* row = at + r * step * stride;
            std::memcpy(row, w.rowScales(r), scales);
            std::memcpy(row + scales, w.rowBiases(r), scales);
            std::memcpy(row + head, w.rowData(r), packed);
        }
    }
    if (copy && release) {
        releasePages(w.data, size_t(w.rows) * packed);
        releasePages(w.scales, size_t(w.rows) * scales);
        releasePages(w.biases, size_t(w.rows) * scales);
    }
    w.data = at + head;
    w.scales = at;
    w.biases = at + scales;
    w.rowStride = step * stride;
}

void placeRun(const RowLayout::Run& run, unsigned char* at, bool copy, bool release)
{
    const size_t stride = strideOf(*run.matrices.front());
    if (run.gated) {
        place(*run.matrices[0], at, stride, 2, copy, release);
        place(*run.matrices[1], at + stride, stride, 2, copy, release);
        return;
    }
    for (WeightMatrix* w : run.matrices) {
        place(*w, at, stride, 1, copy, release);
        at += size_t(w->rows) * stride;
    }
}

std::mutex g_mutex;
std::map<std::string, std::weak_ptr<const RowLayout>> g_layouts;

} // namespace

std::shared_ptr<const RowLayout> RowLayout::arrange(const std::string& identity, const std::vector<Run>& runs,
                                                    bool fromMappedFile)
{
    std::vector<const Run*> taken;
    size_t bytes = 0;
    for (const Run& run : runs) {
        if (takes(run)) {
            taken.push_back(&run);
            bytes += bytesOf(run);
        }
    }
    if (taken.empty())
        return nullptr;
    const std::string key = identity + "\n" + std::to_string(taken.size()) + " runs, " + std::to_string(bytes) + " bytes";
    std::lock_guard lock(g_mutex);
    const auto found = identity.empty() ? g_layouts.end() : g_layouts.find(key);
    std::shared_ptr<const RowLayout> layout = found == g_layouts.end() ? nullptr : found->second.lock();
    const bool copy = !layout;
    if (copy) {
        const size_t mapped = (bytes + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
        void* map = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED)
            return nullptr;
        std::shared_ptr<RowLayout> made(new RowLayout);
        made->m_mapped = mapped;
        made->m_bytes = bytes;
        made->m_base = static_cast<unsigned char*>(map);
        auto* aligned = reinterpret_cast<unsigned char*>((uintptr_t(map) + kHugePage - 1) & ~uintptr_t(kHugePage - 1));
        ::madvise(aligned, mapped - kHugePage, MADV_HUGEPAGE);
        layout = made;
        if (!identity.empty()) {
            std::erase_if(g_layouts, [](const auto& entry) { return entry.second.expired(); });
            g_layouts[key] = layout;
        }
    }
    auto* at = reinterpret_cast<unsigned char*>((uintptr_t(layout->m_base) + kHugePage - 1) & ~uintptr_t(kHugePage - 1));
    for (const Run* run : taken) {
        placeRun(*run, at, copy, fromMappedFile);
        at += bytesOf(*run);
    }
    if (copy)
        ::mprotect(layout->m_base, layout->m_mapped, PROT_READ);
    return layout;
}

std::string RowLayout::identityOf(const QString& folder)
{
    const QString path = QDir(folder).canonicalPath();
    if (path.isEmpty())
        return {};
    std::string identity = path.toStdString();
    const QStringList files = QDir(path).entryList({QStringLiteral("*.safetensors")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        struct stat s {};
        if (::stat(QFile::encodeName(path + QLatin1Char('/') + file).constData(), &s) != 0)
            return {};
        identity += QStringLiteral("\n%1 %2 %3.%4 %5:%6")
                        .arg(file)
                        .arg(qint64(s.st_size))
                        .arg(qint64(s.st_mtim.tv_sec))
                        .arg(qint64(s.st_mtim.tv_nsec))
                        .arg(quint64(s.st_dev))
                        .arg(quint64(s.st_ino))
                        .toStdString();
    }
    return identity;
}

bool RowLayout::interleaved(const WeightMatrix& a, const WeightMatrix& b)
{
    return a.rowStride != 0 && b.rowStride == a.rowStride && a.rows == b.rows
           && b.data == static_cast<const unsigned char*>(a.data) + a.rowStride / 2;
}

WeightMatrix RowLayout::bothOf(const WeightMatrix& a)
{
    WeightMatrix both = a;
    both.rows = 2 * a.rows;
    both.rowStride = a.rowStride / 2;
    return both;
}

RowLayout::~RowLayout()
{
    if (m_base)
        ::munmap(m_base, m_mapped);
}

} // namespace vorlex::runtime
