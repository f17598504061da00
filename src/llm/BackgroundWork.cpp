#include "llm/BackgroundWork.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

namespace vorlex::BackgroundWork {

void start(std::function<void()> work)
{
    // A pool of its own: recognition holds a thread for seconds and must not starve the
    // global pool's short tasks. Two threads bound the memory of engines working at once.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(qBound(1, QThread::idealThreadCount() / 2, 2));
        made->setObjectName(QStringLiteral("com.kestrova.vorlex.attachments"));
        // Work still running when the application object goes would decode and recognise with
        // Qt half torn down; the application's end waits for it instead.
        qAddPostRoutine([] { pool->waitForDone(); });
        return made;
    }();
    pool->start(std::move(work));
}

} // namespace vorlex::BackgroundWork
