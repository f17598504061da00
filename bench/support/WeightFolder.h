#pragma once

// Where a benchmark writes the weights it generates.

#include <QtCore/QTemporaryDir>

#include <sys/vfs.h>

#include <cstdint>
#include <cstdio>
#include <memory>

namespace vorlex::bench {

// A temporary folder for generated weights, in pages of the size that the streaming read's
// buffer has, so that decoding and the read it is set beside meet memory of one kind.
//
// A weight file just written to disk sits in the page cache in folios of up to 2 MB. The
// virtual machines these benchmarks run on sample the guest's memory for its page-out
// monitor (DAMON), resetting the accessed bit of a sampled page every few milliseconds,
// under a hypervisor that shadows the guest's page tables: a reset on a 2 MB folio costs the
// next reader up to 512 faults in the hypervisor, which the guest never sees. Decoding from
// such a file ran at a fifth of its speed at one thread, and from its 2 MB folios mapped in
// 4 kB entries at a tenth at eight threads, while the same kernels over the same bytes in
// 4 kB pages ran at the rate of their reads. tmpfs keeps a file in 4 kB pages, as anonymous
// memory is kept; so the folder goes there when /dev/shm is a tmpfs with kRoom to spare,
// else into the usual temporary folder.
inline std::unique_ptr<QTemporaryDir> weightFolder()
{
    constexpr uint64_t kRoom = uint64_t(16) << 30;
    constexpr long kTmpfsMagic = 0x01021994;
    struct statfs shm {};
    if (statfs("/dev/shm", &shm) == 0 && long(shm.f_type) == kTmpfsMagic
        && uint64_t(shm.f_bavail) * uint64_t(shm.f_bsize) >= kRoom) {
        auto folder = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/vorlex-bench-XXXXXX"));
        if (folder->isValid()) {
            std::printf("generated weights in %s (tmpfs, 4 kB pages)\n", qPrintable(folder->path()));
            return folder;
        }
    }
    auto folder = std::make_unique<QTemporaryDir>();
    std::printf("generated weights in %s (no tmpfs with %llu GB to spare at /dev/shm: on a virtual machine the "
                "page cache's large folios can slow decoding)\n",
                qPrintable(folder->path()), static_cast<unsigned long long>(kRoom >> 30));
    return folder;
}

} // namespace vorlex::bench
