#include "meetings/RecordingMeta.h"

#include "foundation/AppError.h"
#include "foundation/AtomicFile.h"
#include "foundation/JSONValue.h"
#include "foundation/Log.h"
#include "meetings/Meeting.h"

#include <cmath>

namespace vorlex {

namespace {

// Marks past this many are not kept: a file from outside stays bounded.
constexpr size_t maxMarks = 10000;

} // namespace

QString RecordingMeta::path(const QUuid& meetingID) { return Meeting::metaFile(meetingID); }

void RecordingMeta::write(const QUuid& meetingID) const
{
    JSONValue::Array marks;
    for (const SpeakerMark& mark : speakerMarks)
        marks.push_back(JSONValue::object({{"time", mark.time}, {"name", mark.name}}));
    const JSONValue value = JSONValue::object({{"micStartOffset", micStartOffset},
                                               {"systemStartOffset", systemStartOffset},
                                               {"speakerMarks", JSONValue(std::move(marks))}});
    AtomicFile::write(path(meetingID), value.jsonBytes());
}

std::optional<RecordingMeta> RecordingMeta::read(const QUuid& meetingID)
{
    std::optional<QByteArray> bytes;
    try {
        bytes = AtomicFile::read(path(meetingID));
    } catch (...) {
        logError(QStringLiteral("Kaydın bilgi dosyası okunamadı: ") + errorDescription(std::current_exception()));
    }
    if (!bytes)
        return std::nullopt;
    const JSONValue value = JSONValue::parse(*bytes);
    const auto number = [&](const char* key) {
        const JSONValue* member = value.member(key);
        const std::optional<double> x = member ? member->numberValue() : std::nullopt;
        return x && std::isfinite(*x) ? *x : 0.0;
    };
    RecordingMeta meta;
    meta.micStartOffset = number("micStartOffset");
    meta.systemStartOffset = number("systemStartOffset");
    if (const JSONValue* marks = value.member("speakerMarks"); marks && marks->arrayValue()) {
        for (const JSONValue& mark : *marks->arrayValue()) {
            const JSONValue* time = mark.member("time");
            const JSONValue* name = mark.member("name");
            if (!time || !time->numberValue() || !name || !name->stringValue())
                continue;
            meta.speakerMarks.push_back({*time->numberValue(), QString::fromStdString(*name->stringValue())});
            if (meta.speakerMarks.size() == maxMarks)
                break;
        }
    }
    return meta;
}

} // namespace vorlex
