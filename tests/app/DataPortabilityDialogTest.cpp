// The save, open and confirmation dialogs of the data export and import: what they propose,
// whose window they belong to, and what each answer gives.
#include "app/portability/DataPortability.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimeZone>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

using namespace vorlex;

namespace {

// An unreadable log gives an empty string, so the contains() checks for expected lines fail rather
// than pass by accident.
QString logText()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Takes the first visible top-level widget of the wanted type. The visibility check matters
// because a dialog that was already answered may still exist as a hidden widget.
template <typename Dialog>
Dialog* shown()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<Dialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Runs the event loop until a dialog of this type is up. On a timeout it records a failure and
// returns null, so callers assert the pointer before they use it.
template <typename Dialog>
Dialog* waitForShown()
{
    Dialog* dialog = nullptr;
    EXPECT_TRUE(test::processEventsUntil([&] { return (dialog = shown<Dialog>()) != nullptr; }));
    return dialog;
}

QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

// Gives each test an exposed window to act as the island and an empty file to choose as the
// archive. The dialogs yield a path, so the file needs to exist but needs no zip content.
class DataDialogTest : public testing::Test {
protected:
    DataDialogTest()
    {
        island.resize(640, 120);
        island.show();
        // Exposure is reported through window system events, so it has to be waited for after
        // show().
        EXPECT_TRUE(test::processEventsUntil([&] { return island.isExposed(); }));
        archive = test::TemporaryHome::path() + QStringLiteral("/data.zip");
        QFile file(archive);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // A failed assertion can leave a dialog open. It is rejected here, while the island and the
    // other members still exist, so that the next test does not find it through shown().
    ~DataDialogTest() override
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
                dialog->reject();
        QCoreApplication::processEvents();
    }

    // Past midnight three hours east of UTC: the UTC date is the day before.
    test::ManualClock clock{QDateTime(QDate(2026, 3, 1), QTime(1, 30), QTimeZone(3 * 3600))};
    QWindow island;
    QString archive;
};

} // namespace

TEST_F(DataDialogTest, TheSavePanelProposesTheUTCDateAndHangsFromTheIsland)
{
    // The task stays pending while the dialog is open. The test answers the dialog and then takes
    // the result from the same task with runTask().
    QCoro::Task<std::optional<QString>> asking = DataPortability::exportData(&island);
    QFileDialog* panel = waitForShown<QFileDialog>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    // The clock reads 01:30 on 1 March at UTC+3, which is 22:30 on 28 February in UTC, hence 02-28
    // in the name.
    EXPECT_EQ(QFileInfo(panel->selectedFiles().value(0)).fileName(), QStringLiteral("Vorlex-2026-02-28.zip"));
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->windowHandle()->transientParent(), &island);
    EXPECT_TRUE(panel->nameFilters().value(0).endsWith(QStringLiteral("(*.zip)")));
    EXPECT_TRUE(logText().contains(QStringLiteral("Dışa aktarma: kayıt penceresi açılıyor.")));
    EXPECT_TRUE(logText().contains(QStringLiteral("Panel adaya sheet olarak bağlanıyor.")));

    const QString chosen = test::TemporaryHome::path() + QStringLiteral("/mine.zip");
    panel->selectFile(chosen);
    // QFileDialog makes accept() protected, while QDialog has it public. The call is virtual, so
    // the override of QFileDialog still runs.
    static_cast<QDialog*>(panel)->accept();
    EXPECT_EQ(test::runTask(std::move(asking)), chosen);
}

TEST_F(DataDialogTest, WithoutAVisibleIslandThePanelsStandAlone)
{
    island.hide();
    // Two ways of having no usable island: a window that is hidden, and no window at all.
    for (QWindow* islandPanel : {&island, static_cast<QWindow*>(nullptr)}) {
        QCoro::Task<std::optional<QString>> asking = DataPortability::exportData(islandPanel);
        QFileDialog* panel = waitForShown<QFileDialog>();
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->windowModality(), Qt::ApplicationModal);
        EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(panel->windowHandle()->transientParent(), nullptr);
        // Integer centres round, so one pixel is allowed over both axes together: a span of 640
        // pixels starting at 0 has its centre at 319.
        const QPoint offset = panel->frameGeometry().center() - panel->screen()->availableGeometry().center();
        EXPECT_LE(offset.manhattanLength(), 1) << "centred";
        panel->reject();
        EXPECT_EQ(test::runTask(std::move(asking)), std::nullopt);
    }
    const QString log = logText();
    // One line for each of the two passes above.
    EXPECT_EQ(log.count(QStringLiteral("Panel: ada bulunamadı, bağımsız modal yola düşüldü.")), 2);
    EXPECT_EQ(log.count(QStringLiteral("Dışa aktarma: vazgeçildi.")), 2);
    EXPECT_FALSE(log.contains(QStringLiteral("Panel adaya sheet olarak bağlanıyor.")));
}

TEST_F(DataDialogTest, ImportAsksForAnArchiveAndThenForConfirmation)
{
    // Cancelled at the open panel.
    QCoro::Task<std::optional<QString>> asking = DataPortability::importData(&island);
    QFileDialog* panel = waitForShown<QFileDialog>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
    panel->reject();
    EXPECT_EQ(test::runTask(std::move(asking)), std::nullopt);
    EXPECT_TRUE(logText().contains(QStringLiteral("İçe aktarma: vazgeçildi.")));

    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "confirmed" : "declined");
        asking = DataPortability::importData(&island);
        panel = waitForShown<QFileDialog>();
        ASSERT_TRUE(panel);
        panel->selectFile(archive);
        static_cast<QDialog*>(panel)->accept();
        // The confirmation comes up after the file panel has been accepted, so it needs a wait of
        // its own.
        QMessageBox* confirm = waitForShown<QMessageBox>();
        ASSERT_TRUE(confirm);
        EXPECT_EQ(confirm->text(), text("settings.data.import.confirmTitle"));
        EXPECT_EQ(confirm->informativeText(), text("settings.data.import.confirmText"));
        EXPECT_EQ(confirm->windowModality(), Qt::WindowModal);
        EXPECT_EQ(confirm->windowHandle()->transientParent(), &island);
        const QList<QAbstractButton*> buttons = confirm->buttons();
        ASSERT_EQ(buttons.size(), 2);
        QAbstractButton* ok = confirm->defaultButton();
        ASSERT_TRUE(ok);
        EXPECT_EQ(ok->text(), text("settings.data.import.confirmOK"));
        // With exactly two buttons, the one that is not the default is the other index: 1 if the
        // default is at 0, otherwise 0.
        QAbstractButton* cancel = buttons.value(buttons.indexOf(ok) == 0 ? 1 : 0);
        EXPECT_EQ(cancel->text(), text("common.cancel"));
        // The picture is taken in the declined pass, before the click closes the box.
        if (!replace) {
            QDir().mkpath(QStringLiteral(VORLEX_VIEW_STATES_DIR));
            EXPECT_TRUE(confirm->grab().save(QStringLiteral(VORLEX_VIEW_STATES_DIR "/data-import-confirm.png")));
        }
        (replace ? ok : cancel)->click();
        EXPECT_EQ(test::runTask(std::move(asking)), replace ? std::optional(archive) : std::nullopt);
    }
    const QString log = logText();
    // Three file panels were opened, the cancelled one and one in each pass of the loop, and one
    // confirmation was declined.
    EXPECT_EQ(log.count(QStringLiteral("İçe aktarma: dosya seçme penceresi açılıyor.")), 3);
    EXPECT_EQ(log.count(QStringLiteral("İçe aktarma: onay verilmedi.")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Panel adaya sheet olarak bağlanıyor.")), 3) << "for the file panels only";
}
