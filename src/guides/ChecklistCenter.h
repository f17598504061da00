#pragma once

#include "guides/ChecklistProbe.h"

#include "foundation/AppSettings.h"
#include "foundation/Clock.h"
#include "foundation/Job.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QSet>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace vorlex {

class AppState;
class LocalModelManager;
class SettingsStore;

// The single owner of the getting-started checklist's state: which quests are ticked (stored,
// never taken back), whether the list shows, is collapsed or was dismissed, which tick is being
// celebrated, and whether the island draws its home dot. It draws nothing: the checklist window
// and the island's checklist chip observe it. Main thread only.
class ChecklistCenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application owns the checklist center.")
    Q_PROPERTY(int completedCount READ completedCount NOTIFY completedChanged)
    Q_PROPERTY(bool isOpen READ isOpen WRITE setOpen NOTIFY isOpenChanged)
    Q_PROPERTY(bool collapsed READ collapsed WRITE setCollapsed NOTIFY collapsedChanged)
    Q_PROPERTY(QString celebrating READ celebrating NOTIFY celebratingChanged)
    Q_PROPERTY(bool iconVisible READ iconVisible WRITE setIconVisible NOTIFY iconVisibleChanged)
    Q_PROPERTY(bool dotVisible READ dotVisible NOTIFY dotVisibleChanged)
    Q_PROPERTY(QRectF homeDotRect READ homeDotRect WRITE setHomeDotRect)

public:
    // A number the quests test, kept by a store of another subsystem, with the signal that
    // tells of its changes; an unset one counts 0.
    struct Count {
        std::function<int()> value;
        // Connects the change signal to a callback, for as long as context lives.
        std::function<void(QObject* context, std::function<void()> changed)> subscribe;

        template <typename Source, typename Signal>
        static Count of(Source* source, Signal changed, std::function<int()> value)
        {
            return {std::move(value), [source, changed](QObject* context, std::function<void()> fn) {
                        QObject::connect(source, changed, context, std::move(fn));
                    }};
        }
    };
    struct Counts {
        Count connections;
        Count reminders;
        Count backgroundTasks;
        Count meetings;
    };
    // What the installed-asset quests ask: the local models on disk, and whether an enhanced
    // or premium system voice exists for the speech locale (the voice subsystem's answer).
    struct Assets {
        LocalModelManager* models = nullptr;
        std::function<QCoro::Task<bool>()> enhancedVoice;
    };

    // Reads the stored ticks (dropping ids that are no quest) and the collapsed flag; nothing is
    // ticked, shown or logged here. The flags live in settings (the shared store by default).
    explicit ChecklistCenter(AppState& state, QObject* parent = nullptr);
    ChecklistCenter(AppState& state, SettingsStore& settings, QObject* parent = nullptr);
    ~ChecklistCenter() override;

    const QSet<QString>& completed() const { return m_completed; }
    int completedCount() const { return int(m_completed.size()); }
    bool isOpen() const { return m_isOpen; }
    void setOpen(bool open);
    bool collapsed() const { return m_collapsed; }
    // Stored under "checklistCollapsed".
    void setCollapsed(bool collapsed);
    QString celebrating() const { return m_celebrating.value_or(QString()); }
    bool iconVisible() const { return m_iconVisible; }
    void setIconVisible(bool visible);
    bool dotVisible() const { return m_dotVisible; }
    // Screen rectangle of the island's home dot, written by the checklist chip.
    QRectF homeDotRect() const { return m_homeDotRect; }
    void setHomeDotRect(const QRectF& rect) { m_homeDotRect = rect; }

    // Installed by the checklist window.
    std::function<void(const QRectF& sealRect)> onFlightRequested;
    std::function<void()> onReturnFlightRequested;

    // Keeps the stores' counts and follows them, AppState and the application: a changed
    // count, permissions or model state and the closing of settings re-tick; the features and
    // clipboard pages mark themselves seen; the tour step hides or reveals the list (its
    // current value at once); becoming the active application re-reads the installed assets,
    // as bind itself does last.
    void bind(Counts counts, Assets assets);
    // Re-reads the local models and asks for the voices, then ticks what they show.
    QCoro::Task<void> refreshInstalledAssets();

    ChecklistProbe probe() const;
    // Ticks what the probe shows; celebrates the first new tick while the list is open.
    void refresh();
    bool showIfNeeded(bool force);
    void reopen();
    void dismiss();
    void hide();
    void completeTour(std::optional<QRectF> sealRect, std::function<void()> finish);
    void finishTour();
    void returnFlightLanded();

Q_SIGNALS:
    void completedChanged();
    void isOpenChanged();
    void collapsedChanged();
    void celebratingChanged();
    void iconVisibleChanged();
    void dotVisibleChanged();

private:
    void celebrate(const QString& questID);
    void scheduleReveal();
    void tourStepChanged();
    void setDotVisible(bool visible);
    void startAssetRefresh();
    bool anyModelDownloaded() const;
    void setCelebrating(std::optional<QString> id);
    void logProgress(const QString& prefix, const QString& suffix) const;

    AppState& m_state;
    AppSettings m_settings;
    QSet<QString> m_completed;
    bool m_isOpen = false;
    bool m_collapsed = false;
    std::optional<QString> m_celebrating;
    bool m_iconVisible = true;
    bool m_dotVisible = true;
    QRectF m_homeDotRect;
    std::function<void()> m_tourFinish;
    Counts m_counts;
    Assets m_assets;
    bool m_enhancedVoiceInstalled = false;
    bool m_offlineModelDownloaded = false;
    std::optional<std::optional<int>> m_lastTourStep;
    std::unique_ptr<ClockTimer> m_celebrationTimer;
    // The delayed reveal (its wait, then its task), or the end-of-tour sequence.
    std::unique_ptr<ClockTimer> m_revealTimer;
    Job m_revealTask;
    std::unique_ptr<ClockTimer> m_menuCloseTimer;
};

} // namespace vorlex
