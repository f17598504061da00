#include "runtime/WeightMatrix.h"

namespace vorlex::runtime {

size_t WeightMatrix::byteSize() const
{
    if (!isQuantized())
        return size_t(rows) * size_t(cols) * dtypeSize(type);
    const size_t packed = size_t(rows) * size_t(cols) * size_t(bits) / 8;
    if (isMxfp4())
        return packed + size_t(rows) * size_t(groups());
    return packed + 2 * size_t(rows) * size_t(groups()) * dtypeSize(scaleType);
}

} // namespace vorlex::runtime
