#pragma once

#include "foundation/AIProvider.h"
#include "foundation/AppSettings.h"
#include "foundation/StandInCalls.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace vorlex {

class Agent;

// The spoken voice chat with a realtime model; a stand-in that never connects: once started it
// stays connecting until it is stopped.
class RealtimeSession {
public:
    enum class Status { connecting, listening, thinking, speaking };

    RealtimeSession() { StandInCalls::record("RealtimeSession.init"); }

    // The agent whose tools the session runs; not owned.
    Agent* agent = nullptr;
    std::function<void(Status)> onStatus;
    std::function<void(const QString&)> onUserText;
    std::function<void(const QString&)> onAssistantDelta;
    std::function<void(const QString&)> onAssistantText;
    std::function<void(float)> onLevel;
    // The session's error message; none on a normal end.
    std::function<void(const std::optional<QString>&)> onEnd;

    bool isActive = false;

    // A realtime model is configured and an OpenAI key is stored.
    static bool isAvailable()
    {
        const AppSettings& settings = AppSettings::shared();
        const QString model = settings.model(settings.provider());
        return AppSettings::isRealtimeModel(model) && settings.apiKey(AIProvider::openai).has_value();
    }

    // Throws AppError when the session cannot start.
    QCoro::Task<void> start()
    {
        StandInCalls::record("RealtimeSession.start");
        isActive = true;
        co_return;
    }
    void stopPlayback() { StandInCalls::record("RealtimeSession.stopPlayback"); }
    void stopMicrophone() { StandInCalls::record("MicrophoneTap.stop"); }
    // Tears the session down; onEnd is not called.
    void stop()
    {
        StandInCalls::record("RealtimeSession.stop");
        isActive = false;
    }
};

} // namespace vorlex
