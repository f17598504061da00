#pragma once

#include "platform/accessibility/AtspiNode.h"
#include "platform/accessibility/AtspiReader.h"

#include <QCoro/QCoroTask>
#include <QtCore/QHash>
#include <QtCore/QRectF>
#include <QtCore/QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace vorlex {

// The coach's searches in the settings application during one look: its windows, a sheet, the
// row of a voice, the row to use in the voice sheet and the information button of the system
// voice. Every read is an asynchronous call with the reader's time-out; a read that fails counts
// as missing, so the worst answer is none. Rectangles are in screen points, y down.
class CoachFinders {
public:
    using Test = std::function<QCoro::Task<bool>(const AtspiNode&)>;

    // application: the settings application's root on the accessibility bus (null when it is not
    // running). rightColumnLogged, when given, keeps the developer log to once a walk.
    CoachFinders(AtspiReader reader, AccessibleRef application, bool devMode = false, bool* rightColumnLogged = nullptr);

    // Its focused window (when it has one) followed by all its top-level children.
    QCoro::Task<std::vector<AtspiNode>> settingsElements();
    QCoro::Task<std::optional<AtspiNode>> settingsMainWindow();
    // Depth first, an element before its descendants, the first 120 children of each, 20 levels
    // below root; root itself is not tested.
    // readsIdentifiers: the test asks for identifiers, which the walk then reads a few ahead.
    QCoro::Task<std::optional<AtspiNode>> firstDescendant(const AtspiNode& root, Test test, bool readsIdentifiers = false);
    QCoro::Task<std::vector<AtspiNode>> descendants(const AtspiNode& root, Test test = {});
    QCoro::Task<std::optional<AtspiNode>> findSheet();
    QCoro::Task<std::optional<QRectF>> voiceRowTarget(QString identifier, bool scroll);
    QCoro::Task<std::optional<QRectF>> sheetRowTarget();
    QCoro::Task<std::optional<QRectF>> infoButtonTarget(bool scroll);

    // The four identifier tests of the information button, in the order they are tried.
    static bool matchesInfoButton(int matcher, const QString& identifier);
    static constexpr int kInfoButtonMatchers = 4;
    // The row target above a sheet's right column (frames of its sliders and spin buttons, in
    // tree order); none when no control is in that column. pitch, when given, receives the pitch.
    static std::optional<QRectF> rowTarget(const QRectF& sheet, std::vector<QRectF> controls, int* kept = nullptr,
                                           double* pitch = nullptr);
    // The developer log's lines for entries (rectangle, text), ten to a line, then the total.
    static QStringList rightColumnLines(std::vector<std::pair<QRectF, QString>> entries);
    static QString describeRect(const QRectF& r);
    static bool isSheet(const AtspiNode& node);
    // Wholly outside the union of screens (none: never off-screen).
    static bool isOffScreen(const QRectF& r, const std::vector<QRectF>& screens);
    static bool isOffScreen(const QRectF& r);
    // Accessibility points to the screen coordinates of our windows: both are y-down, only the
    // device pixel ratio differs.
    static QRectF toScreenCoordinates(const QRectF& r);

private:
    QCoro::Task<std::vector<AtspiNode>> childNodes(const AtspiNode& node);
    QCoro::Task<std::optional<QRectF>> frame(const AccessibleRef& ref);
    QCoro::Task<std::optional<QString>> identifier(const AtspiNode& node);
    QCoro::Task<void> readIdentifiers(const std::vector<AtspiNode>& nodes, size_t from);
    QCoro::Task<std::optional<QString>> valueString(const AtspiNode& node);
    QCoro::Task<void> logRightColumn(const AtspiNode& sheet, double x0);
    QCoro::Task<std::optional<std::pair<QRectF, QString>>> describeElement(const AtspiNode& node, double x0);
    QCoro::Task<void> walk(const AtspiNode& root, const Test& test, bool firstOnly, bool readsIdentifiers,
                           std::vector<AtspiNode>& found);

    AtspiReader m_reader;
    QHash<AccessibleRef, std::optional<QString>> m_identifiers;
    AccessibleRef m_application;
    bool m_devMode;
    bool* m_logged;
};

} // namespace vorlex
