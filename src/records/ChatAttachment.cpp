#include "records/ChatAttachment.h"

#include "foundation/UuidSource.h"
#include "records/RecordFields.h"

#include <array>

namespace vorlex {
namespace {

QString extensionOf(const QString& fileName)
{
    const QStringView name = QStringView(fileName).mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot marks a hidden file, not an extension.
    if (dot <= 0)
        return {};
    return name.mid(dot + 1).toString().toLower();
}

template <size_t N>
bool isOneOf(const QString& extension, const std::array<const char16_t*, N>& list)
{
    for (const char16_t* item : list) {
        if (extension == QStringView(item))
            return true;
    }
    return false;
}

} // namespace

ChatAttachment::Kind ChatAttachment::kindOf(const QString& fileName)
{
    static constexpr std::array<const char16_t*, 9> images{u"png", u"jpg",  u"jpeg", u"gif", u"webp",
                                                           u"heic", u"heif", u"tiff", u"bmp"};
    static constexpr std::array<const char16_t*, 22> texts{
        u"txt", u"md", u"markdown", u"csv", u"json", u"xml", u"yaml", u"yml", u"log", u"swift", u"py",
        u"js",  u"ts", u"html",     u"css", u"sh",   u"rb",  u"java", u"c",   u"cpp", u"h",     u"m"};
    const QString extension = extensionOf(fileName);
    if (isOneOf(extension, images))
        return Kind::image;
    if (extension == u"pdf")
        return Kind::pdf;
    if (isOneOf(extension, texts))
        return Kind::text;
    return Kind::other;
}

void ChatAttachment::write(JSONWriter& writer) const
{
    writer.beginObject();
    writer.key("id").value(UuidSource::text(id));
    writer.key("fileName").value(fileName);
    writer.key("path").value(path);
    if (bookmark)
        writer.key("bookmark").value(std::string_view(bookmark->toBase64().constData()));
    if (extractedText)
        writer.key("extractedText").value(*extractedText);
    writer.endObject();
}

ChatAttachment ChatAttachment::read(const JSONValue& value)
{
    ChatAttachment attachment;
    decode(value, &attachment);
    return attachment;
}

void ChatAttachment::check(const JSONValue& value) { decode(value, nullptr); }

void ChatAttachment::decode(const JSONValue& value, ChatAttachment* into)
{
    namespace f = recordfields;
    const JSONValue::Object& object = f::object(value, "attachment");
    const QUuid id = f::uuid(f::required(object, "id"), "id");
    const std::string& fileName = f::string(f::required(object, "fileName"), "fileName");
    const std::string& path = f::string(f::required(object, "path"), "path");
    std::optional<QByteArray> bookmark;
    if (const JSONValue* stored = f::optional(object, "bookmark"))
        bookmark = f::base64(*stored, "bookmark");
    const JSONValue* text = f::optional(object, "extractedText");
    if (text)
        f::string(*text, "extractedText");
    if (!into)
        return;
    into->id = id;
    into->fileName = f::qstring(fileName);
    into->path = f::qstring(path);
    into->bookmark = std::move(bookmark);
    if (text)
        into->extractedText = f::qstring(*text->stringValue());
}

} // namespace vorlex
