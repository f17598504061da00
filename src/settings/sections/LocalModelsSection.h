#pragma once

#include "llm/LocalModel.h"
#include "llm/LocalModelManager.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vorlex {

class SettingsView;

// The on-device models card: one row per catalogue model over the shared manager's states and
// errors. A change of the manager redraws only the rows whose state or error changed, so a
// download's progress does not rebuild the card.
class LocalModelsSection : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made for the settings page.")
    Q_PROPERTY(bool noticeShown READ noticeShown NOTIFY noticeShownChanged)
    Q_PROPERTY(QColor errorColour READ errorColour CONSTANT)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        // The last failed download's text in place of the detail while there is one.
        DetailRole,
        FailedRole,
        SelectedRole,
        DownloadedRole,
        // "notDownloaded", "downloading" or "downloaded".
        StateRole,
        ProgressRole,
        // The size to download, the percentage or the size on disk.
        TrailingTextRole,
    };

    LocalModelsSection(SettingsView& view, LocalModelManager& manager, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The card came on screen: states are read again from the disk.
    Q_INVOKABLE void refresh();
    // Chooses a downloaded model, stored under "localModel"; others are ignored.
    Q_INVOKABLE void select(int row);
    Q_INVOKABLE void download(int row);
    Q_INVOKABLE void cancel(int row);
    // At once, without a question.
    Q_INVOKABLE void remove(int row);

    // The chosen model is not on disk and not downloading.
    bool noticeShown() const;
    const std::vector<LocalModel>& models() const { return m_models; }

    // The radio mark: filled in the accent colour when chosen, else a circle, faint unless on disk.
    Q_INVOKABLE static QString radioSymbol(bool selected);
    Q_INVOKABLE static QColor radioColour(bool selected);
    Q_INVOKABLE static qreal radioOpacity(bool selected, bool downloaded);
    static QColor errorColour() { return QColor::fromRgb(255, 159, 10); }

Q_SIGNALS:
    void noticeShownChanged();

private:
    struct Shown {
        LocalModelManager::ModelState state;
        QString error;
        bool operator==(const Shown&) const = default;
    };
    Shown shown(size_t row) const;
    void managerChanged();
    const LocalModel* model(int row) const;

    QPointer<SettingsView> m_view;
    LocalModelManager& m_manager;
    std::vector<LocalModel> m_models;
    std::vector<Shown> m_shown;
    bool m_noticeShown = false;
    QString m_selected;
};

} // namespace vorlex
