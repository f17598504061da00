#include "platform/filechooser/FileChooser.h"

#include "foundation/Clock.h"
#include "foundation/DBusCall.h"
#include "foundation/OneShot.h"

#include <QtCore/QMimeDatabase>
#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCall>
#include <QtDBus/QDBusServiceWatcher>
#include <QtDBus/QDBusVariant>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

#include <memory>

namespace vorlex {

namespace {

using namespace std::chrono_literals;

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString chooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// A bus that has the portal answers at once; one that must start it may take a moment. The
// request itself waits as long as D-Bus would: a late answer would put up a second chooser.
constexpr Clock::Duration portalProbeTimeout = 5s;
constexpr Clock::Duration openTimeout = 25s;

// One pattern of a portal filter: kind 0 is a glob, 1 a MIME type.
struct PortalRule {
    uint kind = 1;
    QString pattern;
};

struct PortalFilter {
    QString name;
    QList<PortalRule> rules;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalRule& rule)
{
    argument.beginStructure();
    argument << rule.kind << rule.pattern;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalRule& rule)
{
    argument.beginStructure();
    argument >> rule.kind >> rule.pattern;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const PortalFilter& filter)
{
    argument.beginStructure();
    argument << filter.name << filter.rules;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalFilter& filter)
{
    argument.beginStructure();
    argument >> filter.name >> filter.rules;
    argument.endStructure();
    return argument;
}

} // namespace

} // namespace vorlex

Q_DECLARE_METATYPE(vorlex::PortalRule)
Q_DECLARE_METATYPE(vorlex::PortalFilter)

namespace vorlex {

namespace {

bool answered(const std::optional<QDBusMessage>& reply)
{
    return reply && reply->type() == QDBusMessage::ReplyMessage;
}

// The object path the portal gives a request made with the token: the caller's unique name
// without its colon, dots made underscores.
QString requestPath(const QDBusConnection& bus, const QString& token)
{
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

QList<QUrl> urlsOf(const QVariantMap& results)
{
    QList<QUrl> urls;
    for (const QString& uri : results.value(QStringLiteral("uris")).toStringList())
        urls.append(QUrl(uri));
    return urls;
}

} // namespace

// Hands a portal request's Response signal to the waiting chooser.
class PortalResponse : public QObject {
    Q_OBJECT

public:
    explicit PortalResponse(OneShot<QList<QUrl>> answer) : m_answer(std::move(answer)) {}

public Q_SLOTS:
    void response(uint code, const QVariantMap& results)
    {
        // 0 is the user's choice; 1 cancelled, 2 ended otherwise.
        m_answer.resume(code == 0 ? urlsOf(results) : QList<QUrl>());
    }

private:
    OneShot<QList<QUrl>> m_answer;
};

QString FileChooser::portalParent(QWindow* window)
{
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    return QStringLiteral("x11:") + QString::number(window->winId(), 16);
}

QStringList FileChooser::globs(const QStringList& mimeTypes)
{
    QStringList patterns;
    const QMimeDatabase database;
    const auto add = [&](const QMimeType& type) {
        for (const QString& pattern : type.globPatterns())
            if (!patterns.contains(pattern))
                patterns.append(pattern);
    };
    for (const QString& name : mimeTypes) {
        if (name.endsWith(QLatin1String("/*"))) {
            const QString prefix = name.chopped(1);
            for (const QMimeType& type : database.allMimeTypes())
                if (type.name().startsWith(prefix))
                    add(type);
        } else {
            add(database.mimeTypeForName(name));
        }
    }
    return patterns;
}

QCoro::Task<std::optional<QList<QUrl>>> FileChooser::portal(Request request, CancelToken token)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return std::nullopt;
    QDBusMessage probe = QDBusMessage::createMethodCall(portalService, portalPath,
                                                        QStringLiteral("org.freedesktop.DBus.Properties"),
                                                        QStringLiteral("Get"));
    probe << chooserInterface << QStringLiteral("version");
    const auto probed = co_await callWithin(bus, probe, portalProbeTimeout);
    if (!answered(probed) || token.isCancelled())
        co_return std::nullopt;

    qDBusRegisterMetaType<PortalRule>();
    qDBusRegisterMetaType<QList<PortalRule>>();
    qDBusRegisterMetaType<PortalFilter>();
    qDBusRegisterMetaType<QList<PortalFilter>>();
    PortalFilter filter{request.filterName, {}};
    for (const QString& type : request.mimeTypes)
        filter.rules.append(PortalRule{1, type});

    // Listen before asking: the answer may come before the call returns.
    const QString handleToken = QStringLiteral("vorlex") + QUuid::createUuid().toString(QUuid::Id128);
    QString path = requestPath(bus, handleToken);
    OneShot<QList<QUrl>> answer;
    PortalResponse receiver(answer);
    const auto listen = [&](const QString& at, bool on) {
        if (on)
            bus.connect(portalService, at, requestInterface, QStringLiteral("Response"), &receiver,
                        SLOT(response(uint, QVariantMap)));
        else
            bus.disconnect(portalService, at, requestInterface, QStringLiteral("Response"), &receiver,
                           SLOT(response(uint, QVariantMap)));
    };
    listen(path, true);

    QVariantMap options{{QStringLiteral("handle_token"), handleToken},
                        {QStringLiteral("modal"), true},
                        {QStringLiteral("multiple"), request.multiple},
                        {QStringLiteral("filters"), QVariant::fromValue(QList<PortalFilter>{filter})},
                        {QStringLiteral("current_filter"), QVariant::fromValue(filter)}};
    QDBusMessage open = QDBusMessage::createMethodCall(portalService, portalPath, chooserInterface,
                                                       QStringLiteral("OpenFile"));
    open << portalParent(request.parent) << request.title << options;
    const std::optional<QDBusMessage> handle = co_await callWithin(bus, open, openTimeout);
    if (!answered(handle) || handle->arguments().isEmpty()) {
        listen(path, false);
        co_return std::nullopt;
    }
    // Portals older than the handle token give a path of their own.
    const QString given = handle->arguments().constFirst().value<QDBusObjectPath>().path();
    if (!given.isEmpty() && given != path) {
        listen(path, false);
        path = given;
        listen(path, true);
    }
    const auto close = [bus, path]() {
        bus.asyncCall(QDBusMessage::createMethodCall(portalService, path, requestInterface, QStringLiteral("Close")));
    };
    if (token.isCancelled()) {
        listen(path, false);
        close();
        co_return QList<QUrl>();
    }

    // The portal going away, or our caller giving up, ends the wait with nothing.
    QDBusServiceWatcher gone(portalService, bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&gone, &QDBusServiceWatcher::serviceUnregistered, &gone,
                     [answer]() mutable { answer.resume({}); });
    CancelRegistration cancelled = token.onCancel([answer, close]() mutable {
        if (answer.resume({}))
            close();
    });
    QList<QUrl> chosen = co_await answer;
    listen(path, false);
    co_return chosen;
}

QCoro::Task<QList<QUrl>> FileChooser::dialog(Request request, CancelToken token)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        co_return {};
    std::unique_ptr<QFileDialog, void (*)(QFileDialog*)> dialog(new QFileDialog(nullptr, request.title),
                                                               [](QFileDialog* d) { d->deleteLater(); });
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setNameFilter(request.filterName + QStringLiteral(" (") + globs(request.mimeTypes).join(QLatin1Char(' ')) +
                          QLatin1Char(')'));
    if (request.parent) {
        // A native window first, so that it can be given its transient parent; the dialog then
        // stays over the island and opens centred on it.
        dialog->winId();
        dialog->windowHandle()->setTransientParent(request.parent);
        dialog->setWindowModality(Qt::WindowModal);
    } else {
        // No window to belong to: centred on the screen, over every other window.
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    OneShot<int> answer;
    QObject::connect(dialog.get(), &QDialog::finished, dialog.get(), [answer](int result) mutable { answer.resume(result); });
    CancelRegistration cancelled = token.onCancel([answer]() mutable { answer.resume(QDialog::Rejected); });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    const int result = co_await answer;
    co_return result == QDialog::Accepted ? dialog->selectedUrls() : QList<QUrl>();
}

QCoro::Task<QList<QUrl>> FileChooser::openFiles(Request request, CancelToken token)
{
    if (std::optional<QList<QUrl>> chosen = co_await portal(request, token))
        co_return *chosen;
    if (token.isCancelled())
        co_return {};
    co_return co_await dialog(std::move(request), token);
}

} // namespace vorlex

#include "FileChooser.moc"
