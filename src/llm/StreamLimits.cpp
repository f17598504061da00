/*
 * Three public checks share one comparison, and the text key passed in names the cap both in the
 * log and in the error shown.
 */
#include "llm/StreamLimits.h"

#include "foundation/AppError.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"

namespace vorlex::StreamLimits {
namespace {

// A size equal to the cap still passes.
void check(qsizetype size, qsizetype cap, const char* key)
{
    if (size <= cap)
        return;
    logError(QStringLiteral("Yanıt akışı sınırı aşıldı (%1): %2 bayt").arg(QString::fromLatin1(key)).arg(size));
    // The shift turns bytes into megabytes: 8388608 becomes 8.
    throw AppError(Localization::shared().format(QString::fromLatin1(key), {QString::number(cap >> 20)}));
}

} // namespace

void checkLine(qsizetype size) { check(size, kLine, "error.api.lineTooLong"); }

void checkReplyText(qsizetype size) { check(size, kReplyText, "error.api.replyTooLong"); }

void checkToolInput(qsizetype size) { check(size, kToolInput, "error.api.toolInputTooLong"); }

} // namespace vorlex::StreamLimits
