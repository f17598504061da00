#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <ostream>

// Lets GoogleTest show Qt strings as text in failure messages instead of as bytes.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QByteArray& bytes, std::ostream* out) { *out << '"' << bytes.toStdString() << '"'; }
