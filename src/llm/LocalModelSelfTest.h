#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <functional>

namespace vorlex {

class LocalClient;

// The command-line check of an on-device model: downloads it when it is not on disk, asks a
// plain question, asks for a tool call and answers it, writing each step (Turkish lines, each
// with its own terminator) through write. Gives the process's exit code: 0 when every step
// passed, 1 after a failure.
// The model comes from and goes into the application's models folder.
QCoro::Task<int> runLocalModelSelfTest(QString modelID, LocalClient& client, std::function<void(const QString&)> write);

} // namespace vorlex
