/*
 * Reduces a message's content blocks to plain text; blocks of another type, or whose text is
 * missing or empty, are passed over and so leave no blank lines.
 */
#include "llm/LLMClient.h"

#include <QtCore/QStringList>

namespace vorlex {

QString contentText(const JSONValue::Array& blocks)
{
    QStringList texts;
    for (const JSONValue& block : blocks) {
        const JSONValue* type = block.member("type");
        const JSONValue* text = block.member("text");
        if (!type || !type->stringValue() || *type->stringValue() != "text" || !text || !text->stringValue()
            || text->stringValue()->empty())
            continue;
        texts.append(text->toQString());
    }
    return texts.join(QLatin1Char('\n'));
}

} // namespace vorlex
