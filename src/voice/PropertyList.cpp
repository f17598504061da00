#include "voice/PropertyList.h"

#include <QtCore/QXmlStreamReader>

#include <cmath>

namespace vorlex::PropertyList {

namespace {

// Reads the element the reader stands on (its start) up to and including its end.
std::optional<JSONValue> readValue(QXmlStreamReader& reader, int depth)
{
    if (depth > JSONValue::maxDepth)
        return std::nullopt;
    const QStringView name = reader.name();
    if (name == QLatin1String("string")) {
        const QString text = reader.readElementText();
        if (reader.hasError())
            return std::nullopt;
        return JSONValue(text);
    }
    if (name == QLatin1String("integer")) {
        bool ok = false;
        const qlonglong value = reader.readElementText().trimmed().toLongLong(&ok);
        if (!ok || reader.hasError())
            return std::nullopt;
        return JSONValue(int64_t(value));
    }
    if (name == QLatin1String("real")) {
        bool ok = false;
        const double value = reader.readElementText().trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(value) || reader.hasError())
            return std::nullopt;
        return JSONValue(value);
    }
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        const bool value = name == QLatin1String("true");
        reader.readElementText();
        if (reader.hasError())
            return std::nullopt;
        return JSONValue(value);
    }
    if (name == QLatin1String("array")) {
        JSONValue::Array items;
        while (reader.readNextStartElement()) {
            std::optional<JSONValue> item = readValue(reader, depth + 1);
            if (!item)
                return std::nullopt;
            items.push_back(std::move(*item));
        }
        if (reader.hasError())
            return std::nullopt;
        return JSONValue(std::move(items));
    }
    if (name == QLatin1String("dict")) {
        JSONValue::Object members;
        while (reader.readNextStartElement()) {
            if (reader.name() != QLatin1String("key"))
                return std::nullopt;
            const QString key = reader.readElementText();
            if (reader.hasError() || !reader.readNextStartElement())
                return std::nullopt;
            std::optional<JSONValue> value = readValue(reader, depth + 1);
            if (!value)
                return std::nullopt;
            members.insert_or_assign(key.toStdString(), std::move(*value));
        }
        if (reader.hasError())
            return std::nullopt;
        return JSONValue(std::move(members));
    }
    return std::nullopt;
}

} // namespace

std::optional<JSONValue> parse(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("plist") || !reader.readNextStartElement())
        return std::nullopt;
    std::optional<JSONValue> value = readValue(reader, 0);
    if (!value)
        return std::nullopt;
    // One value in the plist element, and nothing but its end after it.
    if (reader.readNextStartElement() || reader.hasError())
        return std::nullopt;
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        return std::nullopt;
    return value;
}

} // namespace vorlex::PropertyList
