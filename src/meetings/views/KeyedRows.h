#pragma once

#include <algorithm>
#include <vector>

namespace vorlex {

// How a list model whose rows are keyed by id takes a newer list: while the ids stand in the
// same order, only the rows that differ change, each told through changed(row); else the rows
// are replaced whole inside reset(assign), which brackets the assignment with the model's reset.
template <typename Row, typename Reset, typename Changed>
void replaceKeyedRows(std::vector<Row>& rows, const std::vector<Row>& next, Reset&& reset, Changed&& changed)
{
    const bool sameIDs = std::equal(rows.begin(), rows.end(), next.begin(), next.end(),
                                    [](const Row& a, const Row& b) { return a.id == b.id; });
    if (!sameIDs) {
        reset([&] { rows = next; });
        return;
    }
    for (size_t row = 0; row < next.size(); ++row) {
        if (rows[row] == next[row])
            continue;
        rows[row] = next[row];
        changed(int(row));
    }
}

} // namespace vorlex
