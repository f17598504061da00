#pragma once

#include "platform/accessibility/AccessibleRef.h"

#include <QtCore/QObject>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorlex::test {

// A fixture application on the DesktopHarness desktop: our Qt one (accessibility on) or the GTK3
// one, each with a "Send" and a "Save" button, a line edit ("name"), a text edit ("notes"), a
// password field ("password") and a disabled "Delete" button; or the tree one, which serves a
// generated accessibility tree of its own (see fixtures/TreeFixture.cpp for its options).
//
// Each reports what it received on the control interface com.kestrova.vorlex.Fixture at /Fixture
// on the session bus, under the name com.kestrova.vorlex.Fixture.p<pid>: the signal
// Report(kind, target, detail) with kind "click" (target: the button's label), "key" (target:
// the focused field, detail: the key's name), "text" (target: the field, detail: its whole
// text) or "focus" (target: the field). Methods: Reset() empties the fields and focuses "name"
// (reporting that focus even when it did not move);
// AddButtons(n) adds n buttons "Button 1"..; Copy(text) (GTK only) puts text on the clipboard;
// CopyFormats(formats) (Qt only) takes the clipboard with those formats' bytes and reports "copy";
// Quit().
class DesktopFixture : public QObject {
    Q_OBJECT
public:
    enum class Toolkit { qt, gtk, tree };

    struct Report {
        QString kind;
        QString target;
        QString detail;
    };

    // Starts the fixture and returns once its window is mapped, the window manager made it active
    // and its accessible application is registered; nullptr (with a test failure) otherwise.
    static std::unique_ptr<DesktopFixture> start(Toolkit toolkit, const QStringList& arguments = {});
    ~DesktopFixture() override;

    Toolkit toolkit() const { return m_toolkit; }
    qint64 pid() const { return m_process.processId(); }
    // The X window of its main window.
    uint32_t window() const { return m_window; }
    // The desktop-file id and name the harness installed for it.
    QString bundleID() const;
    QString appName() const;

    // Asks the window manager to make its window the active one and waits until it is and, for
    // the Qt fixture, until the fixture itself has the keyboard focus.
    bool activate();
    // Calls a method of the control interface and waits for the answer.
    bool call(const QString& method, const QVariantList& arguments = {});

    const std::vector<Report>& reports() const { return m_reports; }
    void clearReports() { m_reports.clear(); }
    // Runs the event loop until a report of kind about target arrived (with detail, when given).
    bool waitForReport(const QString& kind, const QString& target, const std::optional<QString>& detail = {});

    // SIGSTOP and SIGCONT: a stopped fixture answers nothing.
    void pause();
    void resume();
    // Ends the process and waits for it.
    void kill();

private Q_SLOTS:
    void onReport(const QString& kind, const QString& target, const QString& detail);
    void onRegistryChanged();

private:
    explicit DesktopFixture(Toolkit toolkit) : m_toolkit(toolkit) {}
    bool launch(const QStringList& arguments);
    QString service() const;

    Toolkit m_toolkit;
    QProcess m_process;
    uint32_t m_window = 0;
    std::vector<Report> m_reports;
    int m_registryChanges = 0;
};

// Starts the fixture into slot the first time (one per test suite), then makes it the active
// window, empties its fields and waits for the focus on "name", so each test starts alike.
void prepareShared(std::unique_ptr<DesktopFixture>& slot, DesktopFixture::Toolkit toolkit);

// Asks the window manager to make window the active one and waits until it is, and until
// hasFocus (when given) agrees (a test failure when it never is).
bool activateWindow(uint32_t window, const std::function<bool()>& hasFocus = {});

// Sets a field's whole text through its accessible object, as the user's typing or an assistive
// tool would; false when the bus or the field did not answer.
bool setAccessibleText(const AccessibleRef& field, const QString& text);

} // namespace vorlex::test
