#include "llm/HTTPSession.h"

#include "foundation/Executor.h"

#include <QtCore/QPointer>
#include <QtNetwork/QNetworkAccessManager>

namespace vorlex {

QNetworkAccessManager& HTTPSession::networkManager()
{
    // Parented to the thread's context object, so it goes with the thread (or the application).
    thread_local QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(currentThreadContext());
    return *manager;
}

} // namespace vorlex
