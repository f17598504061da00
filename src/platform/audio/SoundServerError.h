#pragma once

#include <QtCore/QString>

#include <stdexcept>

namespace vorlex {

// The sound server refused or dropped a request; the text is the server's own description.
class SoundServerError : public std::runtime_error {
public:
    explicit SoundServerError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}

    const QString& text() const { return m_text; }

private:
    QString m_text;
};

} // namespace vorlex
