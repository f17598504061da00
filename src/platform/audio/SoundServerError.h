#pragma once

#include <QtCore/QString>

#include <stdexcept>

namespace vorlex {

// The sound server refused or dropped a request; the text is the server's own description.
// serverMissing: no sound server answered at all, so there was nobody to refuse.
class SoundServerError : public std::runtime_error {
public:
    explicit SoundServerError(const QString& text, bool serverMissing = false)
        : std::runtime_error(text.toStdString()), m_text(text), m_serverMissing(serverMissing)
    {
    }

    const QString& text() const { return m_text; }
    bool serverMissing() const { return m_serverMissing; }

private:
    QString m_text;
    bool m_serverMissing;
};

} // namespace vorlex
