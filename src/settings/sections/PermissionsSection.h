#pragma once

#include "foundation/Job.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariantList>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

class SettingsView;

// The permissions page of the settings: accessibility, microphone, speech recognition and
// screen capture, each granted or not in the central state's snapshot, with a Grant button for
// what is missing. Accessibility is switched on first (the desktop's accessibility support);
// the others have no prompt on this desktop and only open their settings page, where the
// desktop has one. A new snapshot redraws the rows.
class PermissionsSection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made for the settings page.")
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QColor grantedColour READ grantedColour CONSTANT)
    Q_PROPERTY(QColor missingColour READ missingColour CONSTANT)

public:
    enum class Row { accessibility, microphone, speech, screenRecording };

    explicit PermissionsSection(SettingsView& view, QObject* parent = nullptr);

    // [{granted, title, detail, symbol}] in the order above, in the interface language.
    QVariantList rows() const;
    static QColor grantedColour() { return QColor::fromRgb(52, 199, 89); }
    static QColor missingColour() { return QColor::fromRgb(255, 69, 58); }

    // The row's Grant.
    Q_INVOKABLE void grant(int row);
    // Completes once the grants started so far have ended.
    QCoro::Task<void> grantsFinished() const;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> grantRow(Row row);

    QPointer<SettingsView> m_view;
    std::vector<Job> m_grants;
};

} // namespace vorlex
