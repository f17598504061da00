#include "platform/clipboard/Clipboard.h"

#include "platform/x11/X11Connection.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include <xcb/xfixes.h>

#include <cstdlib>

namespace vorlex {

Clipboard& Clipboard::shared()
{
    static Clipboard clipboard;
    return clipboard;
}

Clipboard::Clipboard()
{
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, QGuiApplication::clipboard(),
                     [this](QClipboard::Mode mode) {
                         if (mode == QClipboard::Clipboard)
                             ++m_qtChanges;
                     });
    X11Connection* x = X11Connection::shared();
    if (!x)
        return;
    xcb_connection_t* c = x->connection();
    const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!fixes || !fixes->present)
        return;
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    m_fixesEvent = fixes->first_event;
    m_atom = x->atom("CLIPBOARD");
    // A window of our own to select on: selecting on the root would replace another layer's mask.
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, x->root(), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_xfixes_select_selection_input(c, window, m_atom,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    m_subscription = x->subscribe([this](const xcb_generic_event_t& event) {
        if ((event.response_type & 0x7f) != m_fixesEvent + XCB_XFIXES_SELECTION_NOTIFY)
            return;
        const auto& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
        if (notify.selection == m_atom)
            ++m_changes;
    });
    x->sync();
    // The owner the clipboard had at start is no change.
    m_changes = 0;
    m_qtChanges = 0;
}

int Clipboard::changeCount()
{
    if (X11Connection* x = X11Connection::shared())
        x->sync();
    return m_changes;
}

std::optional<Clipboard::Snapshot> Clipboard::save() const
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || mime->formats().isEmpty())
        return std::nullopt;
    Snapshot snapshot;
    for (const QString& format : mime->formats()) {
        const QByteArray bytes = mime->data(format);
        if (!bytes.isEmpty())
            snapshot.formats.emplace_back(format, bytes);
    }
    return snapshot;
}

void Clipboard::restore(const Snapshot& snapshot)
{
    clear();
    if (snapshot.formats.empty())
        return;
    auto* mime = new QMimeData;
    for (const auto& [format, bytes] : snapshot.formats)
        mime->setData(format, bytes);
    QGuiApplication::clipboard()->setMimeData(mime);
}

void Clipboard::clear() { QGuiApplication::clipboard()->clear(); }

void Clipboard::setText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

void Clipboard::setConcealedText(const QString& text)
{
    auto* mime = new QMimeData;
    mime->setText(text);
    mime->setData(QString::fromLatin1(kConcealedType), QByteArray());
    mime->setData(QString::fromLatin1(kPasswordHint), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(mime);
}

QString Clipboard::text() const { return QGuiApplication::clipboard()->text(); }

QStringList Clipboard::formats() const
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    return mime ? mime->formats() : QStringList();
}

QByteArray Clipboard::data(const QString& format) const
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    return mime ? mime->data(format) : QByteArray();
}

} // namespace vorlex
