#include "runtime/RowLayout.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace vorlex::runtime {

namespace {

// Rows and their packed values start on 32 bytes: whole cache lines would pad each row of
// Qwen3 4B's by 32 bytes, some 40 MB of the model.
constexpr size_t kAlign = 32;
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

size_t aligned(size_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; }

// A row's scales and biases first, which the kernels read before its packed values, padded so
// that the packed values start on 32 bytes; then the packed values.
size_t headOf(const WeightMatrix& w) { return aligned(2 * w.scaleRowBytes()); }
size_t strideOf(const WeightMatrix& w) { return aligned(headOf(w) + w.packedRowBytes()); }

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

// Where one matrix's rows go: w's row r at at + r · step · stride.
struct Placement {
    WeightMatrix* w;
    unsigned char* at;
    size_t stride;
    size_t step;
};

// The file's pages that lie wholly within rows [begin, end) of w, in its file layout.
void releaseRows(const WeightMatrix& w, int begin, int end)
{
    const size_t rows = size_t(end - begin);
    releasePages(w.rowData(size_t(begin)), rows * w.packedRowBytes());
    releasePages(w.rowScales(size_t(begin)), rows * w.scaleRowBytes());
    releasePages(w.rowBiases(size_t(begin)), rows * w.scaleRowBytes());
}

// Rows [begin, end) of a placement copied; with release, the file's pages that lie wholly
// within those rows leave the process (those they share with the rows beside them go once
// all of the matrix is copied).
void copyRows(const Placement& p, int begin, int end, bool release)
{
    const WeightMatrix& w = *p.w;
    const size_t packed = w.packedRowBytes(), scales = w.scaleRowBytes(), head = headOf(w);
    for (size_t r = size_t(begin); r < size_t(end); ++r) {
        unsigned char* row = p.at + r * p.step * p.stride;
        std::memcpy(row, w.rowScales(r), scales);
        std::memcpy(row + scales, w.rowBiases(r), scales);
        std::memcpy(row + head, w.rowData(r), packed);
    }
    if (release)
        releaseRows(w, begin, end);
}

// Each placement's rows copied in blocks by up to eight threads: one thread fills huge pages
// and takes the file's pages at some 0.5 GB/s, seconds for a 4B model. Where no thread can
// be started the caller copies what is left.
void copyAll(const std::vector<Placement>& placements, bool release)
{
    constexpr int kBlock = 256;
    std::vector<std::pair<size_t, int>> blocks;
    for (size_t i = 0; i < placements.size(); ++i)
        for (int r = 0; r < placements[i].w->rows; r += kBlock)
            blocks.emplace_back(i, r);
    // Blocks of each placement still to copy: the thread that copies the last one releases the
    // pages its blocks shared.
    std::vector<std::atomic<int>> left(placements.size());
    for (size_t i = 0; i < placements.size(); ++i)
        left[i].store((placements[i].w->rows + kBlock - 1) / kBlock, std::memory_order_relaxed);
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t b; (b = next.fetch_add(1, std::memory_order_relaxed)) < blocks.size();) {
            const Placement& p = placements[blocks[b].first];
            copyRows(p, blocks[b].second, std::min(p.w->rows, blocks[b].second + kBlock), release);
            if (release && left[blocks[b].first].fetch_sub(1, std::memory_order_acq_rel) == 1)
                releaseRows(*p.w, 0, p.w->rows);
        }
    };
    std::vector<std::thread> threads;
    const unsigned helpers = std::min(7u, std::max(1u, std::thread::hardware_concurrency()) - 1);
    try {
        while (threads.size() < helpers)
            threads.emplace_back(work);
    } catch (const std::system_error&) {
    }
    work();
    for (std::thread& t : threads)
        t.join();
}

// w views its rows at `at`, stride apart (w's own rows taking every step-th of them).
void place(const Placement& p)
{
    WeightMatrix& w = *p.w;
    w.data = p.at + headOf(w);
    w.scales = p.at;
    w.biases = p.at + w.scaleRowBytes();
    w.rowStride = p.step * p.stride;
}

void placementsOf(const RowLayout::Run& run, unsigned char* at, std::vector<Placement>& out)
{
    const size_t stride = strideOf(*run.matrices.front());
    if (run.gated) {
        out.push_back({run.matrices[0], at, stride, 2});
        out.push_back({run.matrices[1], at + stride, stride, 2});
        return;
    }
    for (WeightMatrix* w : run.matrices) {
        out.push_back({w, at, stride, 1});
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
    std::vector<Placement> placements;
    for (const Run* run : taken) {
        placementsOf(*run, at, placements);
        at += bytesOf(*run);
    }
    if (copy)
        copyAll(placements, fromMappedFile);
    for (const Placement& p : placements)
        place(p);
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
