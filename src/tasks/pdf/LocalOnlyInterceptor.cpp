#include "LocalOnlyInterceptor.h"

#include <cstdio>

namespace {

// A page may ask for thousands of resources; the log needs only the first few.
constexpr int kReportLimit = 20;

} // namespace

void LocalOnlyInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const QString scheme = info.requestUrl().scheme();
    if (scheme == QLatin1String("file") || scheme == QLatin1String("data"))
        return;
    info.block(true);
    if (m_reported++ < kReportLimit)
        std::fprintf(stderr, "vorlex-pdf: blocked a %s request\n", qPrintable(scheme.left(32)));
}
