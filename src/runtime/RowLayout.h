#pragma once

#include "runtime/WeightMatrix.h"

#include <QtCore/QString>

#include <memory>
#include <string>
#include <vector>

namespace vorlex::runtime {

// Quantised weights copied at load into one block of anonymous memory, in transparent huge
// pages where the system gives them: each row's scales and biases beside its packed values,
// rows a multiple of 32 bytes apart, and the matrices of one pass (q, k and v) one after the
// other, gate and up row by row in turn. A range of rows is then one stream: from the file's
// layout a thread read three streams a matrix (six for gate and
// up, nine for q, k and v) with short partial-line reads among them, which held 2 and 4
// threads well below a plain read, and the prefetchers stopped at every 4 kB page.
//
// The copy takes the mapped file's pages out of the process as it goes, so that the two are
// never held at once, and loads of the same unchanged folder share one copy.
class RowLayout {
public:
    // Matrices laid out together; with gated, the two of a gated product, whose rows alternate.
    struct Run {
        std::vector<WeightMatrix*> matrices;
        bool gated = false;
    };

    // The layout of runs for the folder (identity: identityOf; empty: shared with none), made
    // or found; the matrices of runs point into it after, those it cannot take (dense, MXFP4,
    // of unlike shapes) left as they were. Null when it takes none. With fromMappedFile, the
    // matrices view a read-only file mapping, whose copied pages leave the process.
    static std::shared_ptr<const RowLayout> arrange(const std::string& identity, const std::vector<Run>& runs,
                                                    bool fromMappedFile = false);
    // The folder's path and each weight file's size, time and inode.
    static std::string identityOf(const QString& folder);

    // Whether a and b are the gate and up of one gated run, and the two as one matrix of twice
    // the rows, a's row r at 2r and b's at 2r + 1.
    static bool interleaved(const WeightMatrix& a, const WeightMatrix& b);
    static WeightMatrix bothOf(const WeightMatrix& a);

    ~RowLayout();
    RowLayout(const RowLayout&) = delete;
    RowLayout& operator=(const RowLayout&) = delete;

private:
    RowLayout() = default;

    unsigned char* m_base = nullptr;
    size_t m_mapped = 0;
    size_t m_bytes = 0;
};

} // namespace vorlex::runtime
