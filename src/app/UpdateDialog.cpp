/*
 * Builds the message box for each of the three outcomes of a check, with texts looked up at that
 * moment. The caller gets it unshown and decides when it appears.
 */
#include "app/UpdateDialog.h"

#include "foundation/AppVersion.h"
#include "foundation/Localization.h"

#include <QtGui/QDesktopServices>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace vorlex::UpdateDialog {

// The box has no parent and deletes itself on closing, so a caller that keeps a pointer needs one
// that notices this, such as QPointer. An outcome of kind available must carry a release, which is
// dereferenced here without a test.
QMessageBox* create(const Updater::Outcome& outcome)
{
    const Localization& texts = Localization::shared();
    auto* box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Vorlex"));
    // The version comes from the feed: shown as it stands, never read as markup.
    box->setTextFormat(Qt::PlainText);
    switch (outcome.kind) {
    case Updater::Outcome::Kind::available: {
        box->setIcon(QMessageBox::Information);
        box->setText(texts.format(QStringLiteral("update.available.title"), {outcome.release->version}));
        box->setInformativeText(texts.format(QStringLiteral("update.available.body"), {AppVersion::shortVersion()}));
        QPushButton* open = box->addButton(texts.string(QStringLiteral("update.available.open")), QMessageBox::AcceptRole);
        box->addButton(texts.string(QStringLiteral("update.available.later")), QMessageBox::RejectRole);
        box->setDefaultButton(open);
        // The address is copied into the handler, because the outcome may be gone by the time the
        // user clicks.
        QObject::connect(open, &QPushButton::clicked, [url = outcome.release->url] { QDesktopServices::openUrl(url); });
        break;
    }
    case Updater::Outcome::Kind::upToDate:
        box->setIcon(QMessageBox::Information);
        box->setText(texts.string(QStringLiteral("update.upToDate.title")));
        box->setInformativeText(texts.format(QStringLiteral("update.upToDate.body"), {AppVersion::shortVersion()}));
        box->addButton(texts.string(QStringLiteral("update.ok")), QMessageBox::AcceptRole);
        break;
    case Updater::Outcome::Kind::failed:
        box->setIcon(QMessageBox::Warning);
        box->setText(texts.string(QStringLiteral("update.failed.title")));
        // Shown as it comes: the outcome already holds a text meant for the user.
        box->setInformativeText(outcome.error);
        box->addButton(texts.string(QStringLiteral("update.ok")), QMessageBox::AcceptRole);
        break;
    }
    return box;
}

} // namespace vorlex::UpdateDialog
