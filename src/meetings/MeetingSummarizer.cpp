#include "meetings/MeetingSummarizer.h"

#include "foundation/AIProvider.h"
#include "foundation/AppError.h"
#include "foundation/AppSettings.h"
#include "foundation/Clock.h"
#include "foundation/Graphemes.h"
#include "foundation/JSONValue.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/SettingsStore.h"
#include "foundation/UuidSource.h"
#include "llm/AssistantTurn.h"
#include "llm/LLMClient.h"

#include <QtCore/QTimeZone>

#include <cmath>

namespace vorlex {

namespace {

QString effortSetting()
{
    return AppSettings::shared().defaults().string(QStringLiteral("effort")).value_or(QStringLiteral("medium"));
}

JSONValue::Array userMessage(const QString& content)
{
    return {JSONValue::object({{"role", "user"}, {"content", content}})};
}

QStringList stringEntries(const JSONValue* value)
{
    QStringList entries;
    if (const JSONValue::Array* items = value ? value->arrayValue() : nullptr)
        for (const JSONValue& item : *items)
            if (item.isString() && !item.stringValue()->empty())
                entries.append(item.toQString());
    return entries;
}

} // namespace

MeetingSummarizer::MeetingSummarizer(std::shared_ptr<LLMClientSet> clients) : m_clients(std::move(clients)) {}

const QString& MeetingSummarizer::secretaryPrompt()
{
    static const QString prompt = QStringLiteral(
        "You are a meeting secretary. You are given the transcript of a meeting and you turn it into a structured summary.\n"
        "\n"
        "Rules:\n"
        "- Rely only on what is in the transcript. Write nothing you are unsure of; do not speculate.\n"
        "- The transcript is machine-generated, so it may contain spelling errors; correct them from context.\n"
        "- \"I\" is the user themselves; the other names are the other parties.\n"
        "- In action items, name the owner and the date if one was mentioned.\n"
        "- Write the summary in the language of the transcript.\n"
        "\n"
        "Answer ONLY in this JSON schema, and write nothing else:\n"
        "{\n"
        "  \"overview\": \"a 3-6 sentence summary of the meeting\",\n"
        "  \"decisions\": [\"a decision that was made\", ...],\n"
        "  \"actionItems\": [{\"text\": \"the work to be done\", \"owner\": \"the owner or null\", \"due\": \"YYYY-MM-DD or null\"}, ...],\n"
        "  \"openQuestions\": [\"an unanswered question\", ...]\n"
        "}");
    return prompt;
}

QCoro::Task<MeetingSummary> MeetingSummarizer::summarize(Meeting meeting)
{
    if (meeting.segments.empty())
        throw AppError(Localization::shared().string(QStringLiteral("error.meeting.emptyTranscript")));
    const std::optional<QString> stored = AppSettings::shared().defaults().string(QStringLiteral("provider"));
    const AIProvider provider = AIProvider::fromRawValue(stored.value_or(QString())).value_or(AIProvider(AIProvider::claude));
    const std::shared_ptr<LLMClient> client = m_clients->client(provider);
    const QString model = AppSettings::shared().textModel();
    const QString transcript = transcriptText(meeting.segments);
    QString content = transcript;
    if (const qsizetype length = Graphemes::count(transcript); length > singlePassLimit) {
        logInfo(QStringLiteral("Transkript uzun (%1 karakter) — parça parça özetleniyor.").arg(length));
        content = co_await summarizeSections(transcript, client, model);
    }
    const AssistantTurn turn = co_await client->send(model, effortSetting(), secretaryPrompt(),
                                                     userMessage(userMessageHead(content, meeting)), {}, false, {}, {});
    co_return parseSummary(turn.text);
}

QString MeetingSummarizer::transcriptText(const std::vector<TranscriptSegment>& segments)
{
    QStringList lines;
    lines.reserve(qsizetype(segments.size()));
    for (const TranscriptSegment& segment : segments) {
        const int64_t whole = int64_t(std::trunc(segment.start));
        lines.append(QStringLiteral("[%1:%2] %3: %4")
                         .arg(whole / 60, 2, 10, QLatin1Char('0'))
                         .arg(whole % 60, 2, 10, QLatin1Char('0'))
                         .arg(segment.displaySpeaker(), segment.text));
    }
    return lines.join(QLatin1Char('\n'));
}

QString MeetingSummarizer::userMessageHead(const QString& content, const Meeting& meeting)
{
    const QDateTime end = meeting.endedAt.value_or(Clock::sharedNow());
    const int64_t minutes = meeting.startedAt.secsTo(end) / 60;
    return QStringLiteral("Meeting: ") + meeting.title + QStringLiteral("\nDate: ")
        + meeting.startedAt.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("\nDuration: ")
        + QString::number(minutes)
        + QStringLiteral(" minutes\n\nConvert relative dates (\"by Thursday\", \"next week\") into real dates relative "
                         "to the meeting date above.\n\nTranscript:\n")
        + content;
}

QStringList MeetingSummarizer::sections(const QString& transcript)
{
    QStringList sections;
    QString current;
    qsizetype currentLength = 0;
    for (const QString& line : transcript.split(QLatin1Char('\n'))) {
        const qsizetype length = Graphemes::count(line);
        if (!current.isEmpty() && currentLength + length > singlePassLimit) {
            sections.append(current);
            current.clear();
            currentLength = 0;
        }
        current += line + QLatin1Char('\n');
        // The line feed is not counted.
        currentLength += length;
    }
    if (!current.isEmpty())
        sections.append(current);
    return sections;
}

QCoro::Task<QString> MeetingSummarizer::summarizeSections(QString transcript, std::shared_ptr<LLMClient> client,
                                                          QString model)
{
    const QStringList parts = sections(transcript);
    QStringList notes;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString message = QStringLiteral("Below is section %1/%2").arg(i + 1).arg(parts.size())
            + QStringLiteral(" of a meeting transcript. Write out, point by point and without leaving out any detail, "
                             "what was said, what was decided and what work was promised in this section. Add no "
                             "commentary; report only what is there. Keep the timestamps.\n\n")
            + parts[i];
        const AssistantTurn turn
            = co_await client->send(model, effortSetting(), QStringLiteral("You are summarising one section of a meeting transcript."),
                                    userMessage(message), {}, false, {}, {});
        notes.append(QStringLiteral("--- Section %1 ---\n").arg(i + 1) + turn.text);
    }
    co_return notes.join(QStringLiteral("\n\n"));
}

MeetingSummary MeetingSummarizer::parseSummary(const QString& reply)
{
    const qsizetype first = reply.indexOf(QLatin1Char('{'));
    const qsizetype last = reply.lastIndexOf(QLatin1Char('}'));
    const AppError unusable(Localization::shared().string(QStringLiteral("error.meeting.summaryParse")));
    if (first < 0 || last < 0 || first >= last)
        throw unusable;
    const JSONValue root = JSONValue::parse(reply.mid(first, last - first + 1));
    const JSONValue* overview = root.member("overview");
    if (!overview || !overview->isString() || overview->stringValue()->empty())
        throw unusable;
    MeetingSummary summary;
    summary.overview = overview->toQString();
    if (const JSONValue* items = root.member("actionItems"); items && items->isArray())
        for (const JSONValue& item : *items->arrayValue())
            if (std::optional<ActionItem> action = parseActionItem(item))
                summary.actionItems.push_back(std::move(*action));
    summary.decisions = stringEntries(root.member("decisions"));
    summary.openQuestions = stringEntries(root.member("openQuestions"));
    return summary;
}

std::optional<ActionItem> MeetingSummarizer::parseActionItem(const JSONValue& value)
{
    const JSONValue* text = value.member("text");
    if (!text || !text->isString() || text->stringValue()->empty())
        return std::nullopt;
    ActionItem item;
    item.id = UuidSource::next();
    item.text = text->toQString();
    if (const JSONValue* owner = value.member("owner"); owner && owner->isString() && !owner->stringValue()->empty())
        item.owner = owner->toQString();
    if (const JSONValue* due = value.member("due"); due && due->isString()) {
        const QString dueText = due->toQString();
        const QDate day = QDate::fromString(dueText, QStringLiteral("yyyy-MM-dd"));
        // The reader takes single digits too; the form asked for has exactly ten characters.
        if (day.isValid() && dueText.size() == 10)
            item.dueDate = dueDateAtNine(day);
    }
    return item;
}

QDateTime MeetingSummarizer::dueDateAtNine(const QDate& day)
{
    // Qt moves a time inside a skipped hour forward past the gap, the next existing time.
    const QDateTime nine(day, QTime(9, 0), Qt::LocalTime);
    return nine.isValid() ? nine : QDateTime(day.startOfDay());
}

} // namespace vorlex
