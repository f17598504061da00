/*
 * Pins the stored JSON form of chat messages and the sorting of file names into attachment kinds.
 * A message goes out through encode, which runs ChatMessage::write on a JSONWriter, and comes back
 * through decode, which parses the text and hands the value to ChatMessage::read. One test
 * compares exact text, so field order and omitted fields matter there; the others look at the
 * message that comes back or expect an AppError. ChatMessage::check runs beside decode on good and
 * bad input, so the two have to agree.
 */
#include "foundation/AppError.h"
#include "foundation/JSONWriter.h"
#include "records/ChatMessage.h"

using namespace vorlex;

namespace {

QUuid uuid(const char* text) { return QUuid::fromString(QLatin1StringView(text)); }

// The ok() check does not stop the helper: a failed write is reported, and whatever text the
// writer holds still goes back to the caller.
std::string encode(const ChatMessage& message)
{
    JSONWriter writer;
    message.write(writer);
    EXPECT_TRUE(writer.ok());
    return writer.take();
}

ChatMessage decode(std::string_view json) { return ChatMessage::read(JSONValue::parse(json)); }

// The explicit length 3 is needed because the first byte is zero, where a plain C string would
// end. The three bytes 00 01 FE make exactly four base64 characters, AAH+, so no padding appears,
// and the plus sign tells the standard alphabet from the URL one. The quotes and the newline in
// the text need JSON escapes.
const ChatAttachment kAttachment{uuid("6f2c1a34-58d1-4a8e-9c3b-0e1d2f3a4b5c"), QStringLiteral("rapor.pdf"),
                                 QStringLiteral("/home/ayşe/rapor.pdf"), QByteArray("\x00\x01\xfe", 3),
                                 QStringLiteral("Özet: \"üç\" satır\n")};

} // namespace

TEST(ChatRecords, StoredFormKeepsFieldOrderAndLeavesAbsentOptionalsOut)
{
    ChatMessage user{uuid("0f8fad5b-d9cb-469f-a165-70867728950e"), ChatMessage::Role::user, QStringLiteral("Merhaba 👋"),
                     false, {kAttachment, {uuid("7c9e6679-7425-40de-944b-e07fc1f90ae7"), QStringLiteral("a.png"),
                                           QStringLiteral("/tmp/a.png"), std::nullopt, std::nullopt}},
                     std::nullopt};
    // Ids given in lower case are written in upper case, while letters outside ASCII and the emoji
    // stay unescaped. The second attachment has neither bookmark nor text, and both keys are
    // missing rather than null.
    EXPECT_EQ(encode(user),
              R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","role":"user","text":"Merhaba 👋","isError":false,)"
              R"("attachments":[{"id":"6F2C1A34-58D1-4A8E-9C3B-0E1D2F3A4B5C","fileName":"rapor.pdf",)"
              R"("path":"/home/ayşe/rapor.pdf","bookmark":"AAH+","extractedText":"Özet: \"üç\" satır\n"},)"
              R"({"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","fileName":"a.png","path":"/tmp/a.png"}]})");

    ChatMessage reply{uuid("16fd2706-8baf-433b-82eb-8c7fada847da"), ChatMessage::Role::assistant, QString(), true, {},
                      int64_t(1234567)};
    // Omission is for absent optionals alone: an empty text and an empty attachment list still get
    // their keys.
    EXPECT_EQ(encode(reply), R"({"id":"16FD2706-8BAF-433B-82EB-8C7FADA847DA","role":"assistant","text":"",)"
                             R"("isError":true,"attachments":[],"tokenTotal":1234567})");
}

TEST(ChatRecords, RoundTripGivesAnEqualMessage)
{
    // The accent is a separate combining character, so the text would come back different if it
    // were normalised on the way. The last message has a null id and a null text; Qt treats null
    // and empty strings as equal, so the text may come back as either.
    const ChatMessage messages[] = {
        {QUuid::createUuid(), ChatMessage::Role::user, QStringLiteral("e\u0301 🇹🇷 \t\u2028"), false, {kAttachment},
         std::nullopt},
        {QUuid::createUuid(), ChatMessage::Role::assistant, QStringLiteral("tamam"), false, {}, int64_t(1)},
        {QUuid(), ChatMessage::Role::assistant, QString(), true, {}, std::nullopt},
    };
    for (const ChatMessage& message : messages) {
        EXPECT_EQ(decode(encode(message)), message) << encode(message);
        EXPECT_NO_THROW(ChatMessage::check(JSONValue::parse(encode(message))));
    }
}

TEST(ChatRecords, ReadingIgnoresUnknownKeysAndTakesNullAsAbsent)
{
    // The keys stand in another order than write gives them, so reading must go by name and not by
    // position.
    const ChatMessage message = decode(
        R"({"tokenTotal":null,"attachments":[{"path":"/p/x.txt","fileName":"x.txt","id":"7c9e6679-7425-40de-944b-e07fc1f90ae7",)"
        R"("bookmark":null,"extractedText":null,"color":"blue"}],"isError":false,"text":"hi","role":"user",)"
        R"("id":"0f8fad5b-d9cb-469f-a165-70867728950e","extra":[1,2]})");
    EXPECT_EQ(message.id, uuid("0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_FALSE(message.tokenTotal);
    ASSERT_EQ(message.attachments.size(), 1u);
    EXPECT_FALSE(message.attachments[0].bookmark);
    EXPECT_FALSE(message.attachments[0].extractedText);
    // A null that was read is not carried over: writing the message again leaves the key out.
    EXPECT_EQ(encode(message).find("tokenTotal"), std::string::npos);
}

TEST(ChatRecords, DecodeFailsOnMissingOrMistypedKeys)
{
    // Neither piece is complete. The first lacks role, attachments and its braces, the second its
    // closing brace, so that each case can add or omit one thing.
    const std::string good = R"("id":"0f8fad5b-d9cb-469f-a165-70867728950e","text":"hi","isError":false)";
    const std::string attachment = R"({"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","fileName":"x","path":"/x")";
    // Each entry is well-formed JSON, so the error has to come from the record's shape and not
    // from the parser. Role names are case-sensitive, a number in quotes is no number, and a
    // bookmark fails both for a length that is no multiple of four (AAH) and for a character
    // outside the alphabet (A*H+).
    const std::string cases[] = {
        R"({"role":"user","text":"hi","isError":false,"attachments":[]})",
        "{" + good + R"(,"attachments":[]})",
        R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","role":"user","isError":false,"attachments":[]})",
        R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","role":"user","text":"hi","attachments":[]})",
        "{" + good + R"(,"role":"user"})",
        "{" + good + R"(,"role":"system","attachments":[]})",
        "{" + good + R"(,"role":"User","attachments":[]})",
        R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","role":"user","text":"hi","isError":"false","attachments":[]})",
        "{" + good + R"(,"role":"user","attachments":[],"tokenTotal":1.5})",
        "{" + good + R"(,"role":"user","attachments":[],"tokenTotal":"3"})",
        R"({"id":"0f8fad5b-d9cb-469f-a165","role":"user","text":"hi","isError":false,"attachments":[]})",
        "{" + good + R"(,"role":"user","attachments":{}})",
        "{" + good + R"(,"role":"user","attachments":[)" + attachment + R"(,"bookmark":"AAH"}]})",
        "{" + good + R"(,"role":"user","attachments":[)" + attachment + R"(,"bookmark":"A*H+"}]})",
        "{" + good + R"(,"role":"user","attachments":[{"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","path":"/x"}]})",
        "[]",
    };
    for (const std::string& json : cases) {
        EXPECT_THROW(decode(json), AppError) << json;
        // The listing's check without building the message rejects exactly the same.
        EXPECT_THROW(ChatMessage::check(JSONValue::parse(json)), AppError) << json;
    }
}

TEST(ChatRecords, AttachmentKindComesFromTheLastExtension)
{
    using Kind = ChatAttachment::Kind;
    // Upper and lower case count the same. A name that only starts with a dot has no extension, so
    // .png is other, and so is dir.d/README, whose dot belongs to the folder. For archive.tar.gz
    // only gz counts.
    const std::pair<const char*, Kind> cases[] = {
        {"Report.PDF", Kind::pdf},     {"photo.JPG", Kind::image},    {"archive.tar.gz", Kind::other},
        {"Makefile", Kind::other},     {"notes.md", Kind::text},      {"main.cpp", Kind::text},
        {"scan.tif", Kind::other},     {"page.htm", Kind::other},     {".png", Kind::other},
        {"image.HEIC", Kind::image},   {"trailing.", Kind::other},    {"dir.d/README", Kind::other},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(ChatAttachment::kindOf(QString::fromUtf8(name)), kind) << name;
}
