#include "foundation/CancelToken.h"

namespace vorlex {

CancelRegistration CancelToken::onCancel(std::function<void()> fn) const
{
    if (!m_token.stop_possible())
        return {};
    return CancelRegistration(
        std::make_unique<std::stop_callback<std::function<void()>>>(m_token, std::move(fn)));
}

CancelSource::CancelSource(const CancelToken& parent)
{
    // The link holds a copy of the stop_source, which shares its state with ours.
    m_parentLink = std::make_shared<CancelRegistration>(
        parent.onCancel([source = m_source]() mutable { source.request_stop(); }));
}

bool isCancellation(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace vorlex
