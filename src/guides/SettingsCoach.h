#pragma once

#include "foundation/CancelToken.h"
#include "guides/CoachPanel.h"
#include "platform/accessibility/AccessibleRef.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QRectF>
#include <QtCore/QStringList>

#include <memory>
#include <optional>

class QQmlEngine;

namespace vorlex {

class AtspiReader;

// Leads the user through the desktop's settings application to where a system voice is
// downloaded: every 0.4 s it looks at the application over the accessibility bus and lays a
// highlight over the element to click next. It never clicks or types itself. Main thread only.
class SettingsCoach : public QObject {
    Q_OBJECT

public:
    enum class Stage { none = 0, info = 1, sheet = 2, voice = 3 };
    struct Step {
        Stage stage = Stage::info;
        QRectF rect;
        QString text;
    };
    struct Evaluation {
        bool reachedSheet = false;
        std::optional<Step> step;
        bool settingsGone = false;
    };

    static constexpr int kMaxLooks = 160;
    static constexpr std::chrono::milliseconds kInterval{400};

    // The settings applications, by desktop-file id: GNOME's and KDE's.
    explicit SettingsCoach(QStringList applicationIds = {QStringLiteral("org.gnome.Settings"),
                                                        QStringLiteral("systemsettings")},
                           QObject* parent = nullptr);
    ~SettingsCoach() override;
    static SettingsCoach& shared();

    void start(std::optional<QString> voiceID = std::nullopt);
    void stop();

    CoachPanel* panel() const { return m_panel.get(); }
    bool running() const { return m_running; }
    int looks() const { return m_looks; }

    // One look at the settings application.
    QCoro::Task<Evaluation> evaluate(std::optional<QString> voiceID, Stage reached, Stage lastShown);

private:
    QCoro::Task<void> walk(std::optional<QString> voiceID, CancelToken token);
    static QCoro::Task<AccessibleRef> settingsApplication(AtspiReader& reader, QStringList applicationIds);
    void showPanel(const Step& step);
    void removePanel();

    QStringList m_applicationIds;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<CoachPanel> m_panel;
    std::optional<CancelSource> m_walk;
    bool m_running = false;
    // Shared with the looks, which may outlive the coach.
    std::shared_ptr<bool> m_rightColumnLogged = std::make_shared<bool>(false);
    int m_looks = 0;
};

} // namespace vorlex
