#pragma once

#include "llm/LLMClientSet.h"
#include "meetings/Meeting.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <memory>
#include <optional>

namespace vorlex {

class JSONValue;
class LLMClient;

// Turns a meeting's transcript into a summary with the user's chat model: a transcript of at
// most singlePassLimit characters in one request, a longer one section by section and then
// once more over the notes.
class MeetingSummarizer {
public:
    explicit MeetingSummarizer(std::shared_ptr<LLMClientSet> clients);

    // Throws AppError for an empty transcript or an unusable reply; a client's error passes
    // through unchanged.
    QCoro::Task<MeetingSummary> summarize(Meeting meeting);

    static QString transcriptText(const std::vector<TranscriptSegment>& segments);
    static QString userMessageHead(const QString& content, const Meeting& meeting);
    static MeetingSummary parseSummary(const QString& reply);
    static std::optional<ActionItem> parseActionItem(const JSONValue& value);
    static QDateTime dueDateAtNine(const QDate& day);
    // The sections of a long transcript, cut at line ends.
    static QStringList sections(const QString& transcript);

    static const QString& secretaryPrompt();
    static constexpr qsizetype singlePassLimit = 40000;

private:
    QCoro::Task<QString> summarizeSections(QString transcript, std::shared_ptr<LLMClient> client, QString model);

    std::shared_ptr<LLMClientSet> m_clients;
};

} // namespace vorlex
