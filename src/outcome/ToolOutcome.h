#pragma once

#include "foundation/JSONValue.h"

#include <QtCore/QString>

#include <variant>

namespace vorlex {

// What a tool answers: its text, a picture with a note, or a failure the model is told about.
class ToolOutcome {
public:
    struct Text {
        QString text;
    };
    struct Image {
        QString base64;
        QString mediaType;
        QString note;
    };
    struct Failure {
        QString text;
    };

    ToolOutcome(Text text) : m_value(std::move(text)) {}
    ToolOutcome(Image image) : m_value(std::move(image)) {}
    ToolOutcome(Failure failure) : m_value(std::move(failure)) {}

    static ToolOutcome text(QString text) { return Text{std::move(text)}; }
    static ToolOutcome image(QString base64, QString mediaType, QString note)
    {
        return Image{std::move(base64), std::move(mediaType), std::move(note)};
    }
    static ToolOutcome failure(QString text) { return Failure{std::move(text)}; }

    const std::variant<Text, Image, Failure>& value() const { return m_value; }

    // The "tool_result" content block that answers the tool use toolUseId in the next request;
    // only a failure carries "is_error".
    JSONValue toolResultBlock(const QString& toolUseId) const;

private:
    std::variant<Text, Image, Failure> m_value;
};

} // namespace vorlex
