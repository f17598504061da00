#include "agent/Agent.h"

#include "agent/AgentTools.h"
#include "foundation/AppError.h"
#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "llm/AttachmentEncoder.h"
#include "mcp/MCPRegistry.h"
#include "platform/windows/WindowList.h"
#include "recall/ActivityStore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>

#include <algorithm>

namespace vorlex {

Agent::Agent(AppState& state, Speaker& speaker)
    : m_state(state),
      m_speaker(speaker),
      m_perception(std::make_unique<AXPerception>()),
      m_executor(std::make_unique<ActionExecutor>(*m_perception)),
      m_guardScreen(SendGuard::liveScreen(*m_perception)),
      m_approval(state),
      m_clients(std::chrono::seconds(180), std::chrono::seconds(900))
{
}

Agent::~Agent() = default;

QString Agent::shortened(const QString& text, int limit)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral(" \u23CE "));
    shown.replace(QLatin1Char('\n'), QStringLiteral(" \u23CE "));
    shown.replace(QLatin1Char('\r'), QStringLiteral(" \u23CE "));
    shown.replace(QLatin1Char('\t'), QLatin1Char(' '));
    if (shown.size() > limit)
        return shown.left(limit) + QStringLiteral("\u2026");
    return shown;
}

QString Agent::secondsText(double seconds)
{
    QString text = QString::number(seconds, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

ToolOutcome Agent::readAttachment(const QString& name, std::optional<int> page) const
{
    const QString wanted = name.toLower();
    const ChatAttachment* found = nullptr;
    for (const ChatAttachment& attachment : attachmentsInScope)
        if (attachment.fileName.toLower() == wanted) {
            found = &attachment;
            break;
        }
    if (!found)
        for (const ChatAttachment& attachment : attachmentsInScope)
            if (attachment.fileName.toLower().contains(wanted)) {
                found = &attachment;
                break;
            }
    if (!found) {
        QStringList names;
        for (const ChatAttachment& attachment : attachmentsInScope)
            names.append(attachment.fileName);
        const QString joined = names.join(QStringLiteral(", "));
        if (joined.isEmpty())
            return ToolOutcome::failure(QStringLiteral("There are no attachments in this conversation."));
        return ToolOutcome::failure(QStringLiteral("There is no attachment called '") + name
                                    + QStringLiteral("'. Available attachments: ") + joined);
    }
    // Bookmarks are never made on this desktop: a file is found again by its path.
    const QString& fileName = found->fileName;
    if (!QFileInfo(found->path).isFile())
        return ToolOutcome::failure(QStringLiteral("'") + fileName
                                    + QStringLiteral("' could not be opened \u2014 the file may have been moved or "
                                                     "deleted."));
    switch (found->kind()) {
    case ChatAttachment::Kind::text:
        if (std::optional<QString> text = AttachmentEncoder::readTextFile(found->path))
            return ToolOutcome::text(QStringLiteral("Full content of ") + fileName + QStringLiteral(":\n") + *text);
        return ToolOutcome::failure(QStringLiteral("'") + fileName + QStringLiteral("' could not be read as text."));
    case ChatAttachment::Kind::pdf: {
        const std::optional<AttachmentEncoder::RenderedPage> rendered
            = AttachmentEncoder::renderPDFPage(found->path, page.value_or(1));
        if (!rendered)
            return ToolOutcome::failure(QStringLiteral("The page of '") + fileName
                                        + QStringLiteral("' could not be rendered to an image."));
        QString note = fileName + QStringLiteral(" \u2014 sayfa %1/%2.").arg(rendered->pageNumber).arg(rendered->pageCount);
        if (rendered->pageCount >= 2)
            note += QStringLiteral(" Use the page parameter for a different page.");
        return ToolOutcome::image(QString::fromStdString(rendered->base64), QStringLiteral("image/jpeg"), note);
    }
    case ChatAttachment::Kind::image:
        try {
            const AttachmentEncoder::EncodedImage image = AttachmentEncoder::encodeImage(found->path);
            return ToolOutcome::image(QString::fromStdString(image.base64), image.mediaType,
                                      fileName + QStringLiteral(" \u2014 original image:"));
        } catch (const AttachmentEncoder::ImageError& error) {
            return ToolOutcome::failure(QStringLiteral("'") + fileName + QStringLiteral("' could not be shown: ")
                                        + error.description() + QStringLiteral("."));
        } catch (...) {
            return ToolOutcome::failure(QStringLiteral("'") + fileName + QStringLiteral("' could not be shown: ")
                                        + errorDescription(std::current_exception()) + QStringLiteral("."));
        }
    case ChatAttachment::Kind::other:
        break;
    }
    return ToolOutcome::failure(QStringLiteral("'") + fileName
                                + QStringLiteral("' is of an unsupported type; its content cannot be shown."));
}

QCoro::Task<void> Agent::yieldFocusToTarget()
{
    const std::optional<WindowInfo> active = WindowList::active();
    if (!active || active->pid != QCoreApplication::applicationPid())
        co_return;
    const std::optional<RunningApplication> target = m_perception->storedTargetApp();
    if (!target || target->isTerminated())
        co_return;
    logInfo(QStringLiteral("Klavye odağı ")
            + (target->name.isEmpty() ? QStringLiteral("hedef uygulamaya") : target->name)
            + QStringLiteral(" devrediliyor."));
    ActionExecutor::activateApplication(*target);
    try {
        co_await Clock::shared().sleep(focusHandOff, m_token);
    } catch (const CancelledError&) {
        // The step it precedes was already asked for; it still happens.
    }
}

std::vector<ToolDefinition> Agent::voiceChatTools() const
{
    const bool meetings = onSearchMeetings && hasMeetings && hasMeetings();
    std::vector<ToolDefinition> tools
        = AgentTools::agentTools(AIProvider::openai, true, meetings, MCPRegistry::shared().agentToolDefinitions());
    std::erase_if(tools, [](const ToolDefinition& tool) { return tool.isServerTool; });
    return tools;
}

} // namespace vorlex
