#include "voice/CuePlayer.h"

#include "foundation/Job.h"
#include "foundation/Log.h"
#include "foundation/OneShot.h"
#include "foundation/DynamicLibrary.h"

#include <canberra.h>

#include <map>
#include <mutex>
#include <optional>

namespace vorlex {
namespace {

// libcanberra, opened with the first cue rather than with the program: most starts play none.
struct Canberra {
    decltype(&ca_context_create) createContext = nullptr;
    decltype(&ca_context_change_props) changeProperties = nullptr;
    decltype(&ca_context_play_full) play = nullptr;
    decltype(&ca_proplist_create) createProperties = nullptr;
    decltype(&ca_proplist_sets) setProperty = nullptr;
    decltype(&ca_proplist_destroy) destroyProperties = nullptr;
    decltype(&ca_strerror) errorText = nullptr;
    decltype(&ca_context_cancel) cancel = nullptr;

    // Null when the library or one of its functions is missing (logged once).
    static const Canberra* load()
    {
        static const Canberra* const loaded = []() -> const Canberra* {
            static DynamicLibrary library("libcanberra.so.0");
            static Canberra api;
            const bool complete = library.resolve(api.createContext, "ca_context_create") &&
                library.resolve(api.changeProperties, "ca_context_change_props") &&
                library.resolve(api.play, "ca_context_play_full") &&
                library.resolve(api.createProperties, "ca_proplist_create") &&
                library.resolve(api.setProperty, "ca_proplist_sets") &&
                library.resolve(api.destroyProperties, "ca_proplist_destroy") &&
                library.resolve(api.errorText, "ca_strerror") && library.resolve(api.cancel, "ca_context_cancel");
            if (!complete) {
                logError(QStringLiteral("Ses kitaplığı açılamadı (Debian paketi libcanberra0): ") + library.error());
                return nullptr;
            }
            return &api;
        }();
        return loaded;
    }
};

// Made once, on the main thread; libcanberra serialises its own calls on it.
ca_context* cueContext(const Canberra& ca)
{
    static ca_context* const context = [&ca] {
        ca_context* made = nullptr;
        if (const int error = ca.createContext(&made); error != CA_SUCCESS) {
            logError(QStringLiteral("Ses bağlamı kurulamadı: ") + QString::fromUtf8(ca.errorText(error)));
            return static_cast<ca_context*>(nullptr);
        }
        ca.changeProperties(made, CA_PROP_APPLICATION_NAME, "Vorlex", CA_PROP_APPLICATION_ID, "vorlex", nullptr);
        return made;
    }();
    return context;
}

// The playbacks still running, by id: libcanberra reports the end of one on a thread of its
// own, and whether it reports a playback that failed to start is not promised. Never freed,
// like the context: that thread may report an end while the program's statics go away.
struct Playbacks {
    std::mutex lock;
    std::map<uint32_t, OneShot<int>> running;
    uint32_t next = 1;
};

Playbacks& playbacks()
{
    static Playbacks* const registry = new Playbacks;
    return *registry;
}

std::optional<OneShot<int>> takePlayback(uint32_t id)
{
    Playbacks& p = playbacks();
    std::lock_guard lock(p.lock);
    const auto found = p.running.find(id);
    if (found == p.running.end())
        return std::nullopt;
    OneShot<int> shot = found->second;
    p.running.erase(found);
    return shot;
}

void playbackEnded(ca_context*, uint32_t id, int error, void*)
{
    if (std::optional<OneShot<int>> shot = takePlayback(id))
        shot->resume(error);
}

} // namespace

void CuePlayer::playListeningCue(const QString& file)
{
    Job::start([file](CancelToken) -> QCoro::Task<void> { co_await play(file, listeningCueDecibels); });
}

QCoro::Task<bool> CuePlayer::play(QString file, double decibels, CancelToken token)
{
    const Canberra* ca = Canberra::load();
    ca_context* context = ca ? cueContext(*ca) : nullptr;
    if (!context)
        co_return false;
    ca_proplist* properties = nullptr;
    ca->createProperties(&properties);
    ca->setProperty(properties, CA_PROP_MEDIA_FILENAME, file.toUtf8().constData());
    ca->setProperty(properties, CA_PROP_MEDIA_ROLE, "event");
    ca->setProperty(properties, CA_PROP_CANBERRA_VOLUME, QByteArray::number(decibels, 'f', 2).constData());
    // Not kept in the server's sample cache: the setting may name another sound next time.
    ca->setProperty(properties, CA_PROP_CANBERRA_CACHE_CONTROL, "never");
    OneShot<int> ended;
    uint32_t id = 0;
    {
        Playbacks& p = playbacks();
        std::lock_guard lock(p.lock);
        id = p.next++;
        p.running.emplace(id, ended);
    }
    const int started = ca->play(context, id, properties, &playbackEnded, nullptr);
    ca->destroyProperties(properties);
    if (started != CA_SUCCESS) {
        takePlayback(id);
        logError(QStringLiteral("Ses çalınamadı (") + file + QStringLiteral("): ") + QString::fromUtf8(ca->errorText(started)));
        co_return false;
    }
    // A cancelled cue stops at once, so nothing waits on a sound its owner no longer wants.
    auto registration = token.onCancel([id, context, cancel = ca->cancel] {
        if (std::optional<OneShot<int>> shot = takePlayback(id)) {
            cancel(context, id);
            shot->resume(CA_ERROR_CANCELED);
        }
    });
    const int error = co_await ended;
    if (error != CA_SUCCESS && error != CA_ERROR_CANCELED) {
        logError(QStringLiteral("Ses çalınamadı (") + file + QStringLiteral("): ") + QString::fromUtf8(ca->errorText(error)));
        co_return false;
    }
    co_return error == CA_SUCCESS;
}

} // namespace vorlex
