#include "platform/quick/Typography.h"

#include <QtCore/QHash>

#include <cmath>

namespace vorlex {

namespace {

struct FontKey {
    QString family;
    int weight;
    int pixelSize;
    qreal letterSpacing;

    bool operator==(const FontKey&) const = default;
};

size_t qHash(const FontKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.family, key.weight, key.pixelSize, key.letterSpacing);
}

} // namespace

QString Typography::family() { return QStringLiteral("Inter"); }

QString Typography::monoFamily() { return QStringLiteral("DejaVu Sans Mono"); }

qreal Typography::scaling(qreal size)
{
    for (const int times : {1, 2, 4}) {
        const qreal scaled = size * times;
        if (std::abs(scaled - std::round(scaled)) < 1e-6)
            return 1.0 / times;
    }
    return 1.0;
}

int Typography::pixelSize(qreal size) { return int(std::lround(size / scaling(size))); }

QFont Typography::font(const QString& family, int weight, qreal size, qreal letterSpacing)
{
    // The views ask for a few dozen distinct fonts, all from the main thread.
    static QHash<FontKey, QFont> made;
    const FontKey key{family.isEmpty() ? Typography::family() : family, weight, pixelSize(size), letterSpacing / scaling(size)};
    if (const auto found = made.constFind(key); found != made.cend())
        return *found;
    QFont font;
    font.setFamily(key.family);
    font.setWeight(QFont::Weight(key.weight));
    font.setPixelSize(key.pixelSize);
    font.setLetterSpacing(QFont::AbsoluteSpacing, key.letterSpacing);
    made.insert(key, font);
    return font;
}

} // namespace vorlex
