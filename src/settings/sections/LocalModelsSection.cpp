#include "settings/sections/LocalModelsSection.h"

#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "settings/SettingsNumbers.h"
#include "settings/SettingsView.h"

#include <utility>

namespace vorlex {

namespace {

using Kind = LocalModelManager::ModelState::Kind;

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::downloading: return QStringLiteral("downloading");
    case Kind::downloaded: return QStringLiteral("downloaded");
    case Kind::notDownloaded: return QStringLiteral("notDownloaded");
    }
    return {};
}

} // namespace

LocalModelsSection::LocalModelsSection(SettingsView& view, LocalModelManager& manager, QObject* parent)
    : QAbstractListModel(parent), m_view(&view), m_manager(manager), m_models(LocalModel::catalogue())
{
    for (size_t row = 0; row < m_models.size(); ++row)
        m_shown.push_back(shown(row));
    m_noticeShown = noticeShown();
    m_selected = view.localModel();
    connect(&manager, &LocalModelManager::statesChanged, this, &LocalModelsSection::managerChanged);
    connect(&manager, &LocalModelManager::lastErrorChanged, this, &LocalModelsSection::managerChanged);
    connect(&view, &SettingsView::aiChoiceChanged, this, &LocalModelsSection::managerChanged);
}

int LocalModelsSection::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_models.size());
}

QVariant LocalModelsSection::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const size_t row = size_t(index.row());
    const LocalModel& model = m_models[row];
    const Shown& now = m_shown[row];
    const QString locale = Localization::shared().languageCode();
    switch (role) {
    case IdRole: return model.id;
    case NameRole: return model.name;
    case DetailRole: return now.error.isEmpty() ? model.detail : now.error;
    case FailedRole: return !now.error.isEmpty();
    case SelectedRole: return m_view && m_view->localModel() == model.id;
    case DownloadedRole: return now.state.kind() == Kind::downloaded;
    case StateRole: return kindName(now.state.kind());
    case ProgressRole: return now.state.progress();
    case TrailingTextRole:
        switch (now.state.kind()) {
        case Kind::notDownloaded: return model.sizeText;
        case Kind::downloading: return SettingsNumbers::percent(now.state.progress(), locale);
        case Kind::downloaded: return SettingsNumbers::byteCount(now.state.bytes(), locale);
        }
        return {};
    }
    return {};
}

QHash<int, QByteArray> LocalModelsSection::roleNames() const
{
    return {{IdRole, "modelId"},
            {NameRole, "name"},
            {DetailRole, "detail"},
            {FailedRole, "failed"},
            {SelectedRole, "selected"},
            {DownloadedRole, "downloaded"},
            {StateRole, "modelState"},
            {ProgressRole, "progress"},
            {TrailingTextRole, "trailingText"}};
}

void LocalModelsSection::refresh() { m_manager.refreshStates(); }

void LocalModelsSection::select(int row)
{
    const LocalModel* chosen = model(row);
    if (!chosen || !m_view || m_manager.state(chosen->id).kind() != Kind::downloaded)
        return;
    m_view->services().settings->defaults().set(QStringLiteral("localModel"), JSONValue(chosen->id));
    m_view->setLocalModelChoice(chosen->id);
}

void LocalModelsSection::download(int row)
{
    if (const LocalModel* chosen = model(row))
        m_manager.download(chosen->id);
}

void LocalModelsSection::cancel(int row)
{
    if (const LocalModel* chosen = model(row))
        m_manager.cancel(chosen->id);
}

void LocalModelsSection::remove(int row)
{
    if (const LocalModel* chosen = model(row))
        m_manager.deleteModel(chosen->id);
}

bool LocalModelsSection::noticeShown() const
{
    return m_view && m_manager.state(m_view->localModel()).kind() == Kind::notDownloaded;
}

LocalModelsSection::Shown LocalModelsSection::shown(size_t row) const
{
    const QString& id = m_models[row].id;
    return {m_manager.state(id), m_manager.lastError().value(id)};
}

void LocalModelsSection::managerChanged()
{
    const QString selected = m_view ? m_view->localModel() : QString();
    const QString previous = std::exchange(m_selected, selected);
    for (size_t row = 0; row < m_models.size(); ++row) {
        Shown now = shown(row);
        const QString& id = m_models[row].id;
        const bool selectionMoved = selected != previous && (id == selected || id == previous);
        if (now == m_shown[row] && !selectionMoved)
            continue;
        m_shown[row] = std::move(now);
        const QModelIndex changed = index(int(row));
        Q_EMIT dataChanged(changed, changed);
    }
    const bool notice = noticeShown();
    if (notice != m_noticeShown) {
        m_noticeShown = notice;
        Q_EMIT noticeShownChanged();
    }
}

QString LocalModelsSection::radioSymbol(bool selected)
{
    return selected ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle");
}

QColor LocalModelsSection::radioColour(bool selected)
{
    return selected ? QColor::fromRgb(10, 132, 255) : QColor::fromRgbF(1, 1, 1, 0.55f);
}

qreal LocalModelsSection::radioOpacity(bool selected, bool downloaded) { return selected || downloaded ? 1 : 0.4; }

const LocalModel* LocalModelsSection::model(int row) const
{
    return row >= 0 && size_t(row) < m_models.size() ? &m_models[size_t(row)] : nullptr;
}

} // namespace vorlex
