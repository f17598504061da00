#include "foundation/Keychain.h"

#include "foundation/DynamicLibrary.h"
#include "foundation/Log.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vorlex {
namespace {

// libsecret, opened at the first keyring call rather than with the program, with the GIO,
// GObject and the libraries below them that it brings. Members bear the names of the functions
// they point to.
struct Secret {
    decltype(&::secret_password_lookup_sync) secret_password_lookup_sync = nullptr;
    decltype(&::secret_password_store_sync) secret_password_store_sync = nullptr;
    decltype(&::secret_password_clear_sync) secret_password_clear_sync = nullptr;
    decltype(&::secret_password_free) secret_password_free = nullptr;
    decltype(&::g_cancellable_new) g_cancellable_new = nullptr;
    decltype(&::g_cancellable_cancel) g_cancellable_cancel = nullptr;
    decltype(&::g_cancellable_is_cancelled) g_cancellable_is_cancelled = nullptr;
    decltype(&::g_object_unref) g_object_unref = nullptr;
    decltype(&::g_error_free) g_error_free = nullptr;
    decltype(&::g_utf8_validate) g_utf8_validate = nullptr;
    QString failure;

    // Opened at the first call; failure tells why not when a function is missing.
    static const Secret& load()
    {
        static const Secret loaded = [] {
            static DynamicLibrary library("libsecret-1.so.0");
            Secret api;
#define VORLEX_RESOLVE(name) library.resolve(api.name, #name)
            const bool complete = VORLEX_RESOLVE(secret_password_lookup_sync)
                && VORLEX_RESOLVE(secret_password_store_sync) && VORLEX_RESOLVE(secret_password_clear_sync)
                && VORLEX_RESOLVE(secret_password_free) && VORLEX_RESOLVE(g_cancellable_new)
                && VORLEX_RESOLVE(g_cancellable_cancel) && VORLEX_RESOLVE(g_cancellable_is_cancelled)
                && VORLEX_RESOLVE(g_object_unref) && VORLEX_RESOLVE(g_error_free)
                && VORLEX_RESOLVE(g_utf8_validate);
#undef VORLEX_RESOLVE
            if (!complete)
                api.failure
                    = QStringLiteral("libsecret açılamadı (Debian paketi libsecret-1-0): ") + library.error();
            return api;
        }();
        return loaded;
    }
};

// Generic items told apart by their attributes, not by a schema name, so the items stay
// readable by any Secret Service tool.
const SecretSchema* schema()
{
    static const SecretSchema value = {
        "org.freedesktop.Secret.Generic",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &value;
}

// What one Secret Service call gave: a failure text, or success with an optional secret.
struct Outcome {
    bool ok = false;
    std::optional<QString> secret;
    QString failure;
};

Outcome failed(const Secret& api, GError* error)
{
    Outcome outcome;
    outcome.failure = QString::number(error->code) + QLatin1Char(' ') + QString::fromUtf8(error->message);
    api.g_error_free(error);
    return outcome;
}

// Runs call on a thread of its own and waits at most timeout for it; past that the call is
// cancelled and counts as failed. The thread keeps the shared state alive, so a call
// that ignores its cancellation finishes harmlessly on its own.
Outcome withTimeout(
    std::chrono::milliseconds timeout, std::function<Outcome(const Secret&, GCancellable*)> call)
{
    const Secret& api = Secret::load();
    if (!api.failure.isEmpty()) {
        Outcome outcome;
        outcome.failure = api.failure;
        return outcome;
    }
    struct State {
        explicit State(const Secret& library) : api(library) {}
        const Secret& api;
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        Outcome outcome;
        GCancellable* cancellable = api.g_cancellable_new();
        ~State() { api.g_object_unref(cancellable); }
    };
    auto state = std::make_shared<State>(api);
    std::thread worker([state, call = std::move(call)] {
        Outcome outcome = call(state->api, state->cancellable);
        std::lock_guard lock(state->mutex);
        state->outcome = std::move(outcome);
        state->done = true;
        state->changed.notify_all();
    });

    std::unique_lock lock(state->mutex);
    if (!state->changed.wait_for(lock, timeout, [&] { return state->done; })) {
        api.g_cancellable_cancel(state->cancellable);
        if (!state->changed.wait_for(lock, std::chrono::seconds(1), [&] { return state->done; })) {
            lock.unlock();
            worker.detach();
            Outcome outcome;
            outcome.failure = QStringLiteral("zaman aşımı");
            return outcome;
        }
    }
    Outcome outcome = state->outcome;
    if (!outcome.ok && api.g_cancellable_is_cancelled(state->cancellable))
        outcome.failure = QStringLiteral("zaman aşımı");
    lock.unlock();
    worker.join();
    return outcome;
}

Outcome lookup(const QByteArray& account, std::chrono::milliseconds timeout)
{
    return withTimeout(timeout, [account](const Secret& api, GCancellable* cancellable) {
        GError* error = nullptr;
        gchar* secret = api.secret_password_lookup_sync(schema(), cancellable, &error, "service",
            Keychain::service, "account", account.constData(), nullptr);
        if (error)
            return failed(api, error);
        Outcome outcome;
        outcome.ok = true;
        if (secret) {
            // Text that is not valid UTF-8 is no secret of ours.
            if (api.g_utf8_validate(secret, -1, nullptr))
                outcome.secret = QString::fromUtf8(secret);
            api.secret_password_free(secret);
        }
        return outcome;
    });
}

} // namespace

std::optional<QString> Keychain::read(const QString& account)
{
    const Outcome outcome = lookup(account.toUtf8(), readTimeout);
    if (!outcome.ok) {
        logInfo(QStringLiteral("Keychain okuma başarısız (") + account + QStringLiteral("): ") + outcome.failure);
        return std::nullopt;
    }
    return outcome.secret;
}

bool Keychain::write(const QString& account, const QString& secret)
{
    if (secret.isEmpty())
        return remove(account);

    // Storing replaces a matching item in place; the look-up first only tells an update from
    // an addition, for the log line of a failure.
    const QByteArray name = account.toUtf8();
    const Outcome existing = lookup(name, writeTimeout);
    if (!existing.ok) {
        logInfo(QStringLiteral("Keychain güncelleme başarısız (") + account + QStringLiteral("): ") + existing.failure);
        return false;
    }
    const QByteArray label = QByteArrayLiteral("Vorlex: ") + name;
    const QByteArray value = secret.toUtf8();
    const Outcome stored = withTimeout(
        Keychain::writeTimeout, [name, label, value](const Secret& api, GCancellable* cancellable) {
            GError* error = nullptr;
            api.secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                value.constData(), cancellable, &error, "service", Keychain::service, "account",
                name.constData(), nullptr);
            if (error)
                return failed(api, error);
            Outcome outcome;
            outcome.ok = true;
            return outcome;
        });
    if (!stored.ok) {
        const QString what = existing.secret ? QStringLiteral("Keychain güncelleme başarısız (")
                                             : QStringLiteral("Keychain ekleme başarısız (");
        logInfo(what + account + QStringLiteral("): ") + stored.failure);
        return false;
    }
    return true;
}

bool Keychain::remove(const QString& account)
{
    const QByteArray name = account.toUtf8();
    const Outcome cleared
        = withTimeout(Keychain::writeTimeout, [name](const Secret& api, GCancellable* cancellable) {
              GError* error = nullptr;
              // False without an error only means there was nothing to delete.
              api.secret_password_clear_sync(schema(), cancellable, &error, "service", Keychain::service,
                  "account", name.constData(), nullptr);
              if (error)
                  return failed(api, error);
              Outcome outcome;
              outcome.ok = true;
              return outcome;
          });
    if (!cleared.ok) {
        logInfo(QStringLiteral("Keychain silme başarısız (") + account + QStringLiteral("): ") + cleared.failure);
        return false;
    }
    return true;
}

} // namespace vorlex
