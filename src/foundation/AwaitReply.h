#pragma once

#include "foundation/CancelToken.h"

#include <QCoro/QCoroTask>

class QNetworkReply;

namespace vorlex {

// Waits until reply has finished. Cancelling the token aborts the reply and throws
// CancelledError; any other outcome is left on the reply for the caller to read.
QCoro::Task<void> awaitReply(QNetworkReply* reply, CancelToken token = {});

} // namespace vorlex
