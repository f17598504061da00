#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <stop_token>

namespace vorlex {

// Thrown by every cancellable operation whose token was cancelled; callers tell it apart
// from real failures (AppError and the rest).
class CancelledError : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Keeps a cancellation callback registered until destroyed.
class CancelRegistration {
public:
    CancelRegistration() = default;
    explicit CancelRegistration(std::unique_ptr<std::stop_callback<std::function<void()>>> cb)
        : m_callback(std::move(cb)) {}
    void reset() { m_callback.reset(); }

private:
    std::unique_ptr<std::stop_callback<std::function<void()>>> m_callback;
};

// The receiving side of a cancellation: passed into every cancellable operation.
// A default-constructed token is never cancelled.
class CancelToken {
public:
    CancelToken() = default;

    bool isCancelled() const noexcept { return m_token.stop_requested(); }
    bool canBeCancelled() const noexcept { return m_token.stop_possible(); }
    void throwIfCancelled() const
    {
        if (isCancelled())
            throw CancelledError();
    }

    // Calls fn once when cancellation is requested, on the cancelling thread, or at once
    // when it already was. Keep the registration alive as long as fn may run.
    [[nodiscard]] CancelRegistration onCancel(std::function<void()> fn) const;

private:
    friend class CancelSource;
    explicit CancelToken(std::stop_token token) : m_token(std::move(token)) {}
    std::stop_token m_token;
};

// The owning side: cancels every token handed out. A source made from a parent token is
// cancelled too when the parent is.
class CancelSource {
public:
    CancelSource() = default;
    explicit CancelSource(const CancelToken& parent);

    CancelToken token() const { return CancelToken(m_source.get_token()); }
    void cancel() { m_source.request_stop(); }
    bool isCancelled() const { return m_source.stop_requested(); }

private:
    std::stop_source m_source;
    std::shared_ptr<CancelRegistration> m_parentLink;
};

// True when the exception is a cancellation rather than a failure.
bool isCancellation(const std::exception_ptr& error);

} // namespace vorlex
