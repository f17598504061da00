/*
 * Defines PrintTo overloads that GoogleTest finds by argument-dependent lookup, so they have to
 * stay in the global namespace beside the Qt types they print.
 */
#pragma once

#include <QtCore/QString>
#include <QtCore/QByteArray>
#include <QtCore/QStringList>
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>

#include <ostream>

// Lets GoogleTest show Qt texts as text in its failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QByteArray& bytes, std::ostream* out) { *out << '"' << bytes.toStdString() << '"'; }

// Quotes each element: the strings a and b print as {"a", "b"}, and an empty list as {}.
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '{';
    for (qsizetype i = 0; i < list.size(); ++i)
        *out << (i ? ", \"" : "\"") << list[i].toStdString() << '"';
    *out << '}';
}

// Geometry as its numbers.
inline void PrintTo(const QSizeF& size, std::ostream* out) { *out << size.width() << " x " << size.height(); }
inline void PrintTo(const QPointF& point, std::ostream* out) { *out << '(' << point.x() << ", " << point.y() << ')'; }
// Size first, then the top-left corner: QRectF(1, 2, 30, 40) prints as 30 x 40 at (1, 2).
inline void PrintTo(const QRectF& rect, std::ostream* out)
{
    *out << rect.width() << " x " << rect.height() << " at (" << rect.x() << ", " << rect.y() << ')';
}
