#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <exception>

namespace vorlex {

// The program's one general error: it carries the message the user sees, already in the
// interface language (or a literal). Anything that reports an error to the user throws it.
class AppError : public std::exception {
public:
    explicit AppError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

    const QString& message() const { return m_message; }
    QString localizedDescription() const { return m_message; }
    // The message as UTF-8, kept so the pointer stays valid as long as the error.
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The text to show for any caught error: an AppError's message, else what() of a standard
// exception, else "?".
QString errorDescription(const std::exception_ptr& error);

} // namespace vorlex
