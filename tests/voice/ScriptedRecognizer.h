#pragma once

#include "platform/speech/RecognizerBackend.h"

#include <QtCore/QCoreApplication>

#include <vector>

namespace vorlex::test {

// A recogniser whose events come from the test; one that is never sent to recognises nothing,
// so its runs end by cancel or by the stop's time-out.
class ScriptedRecognizer : public RecognizerBackend {
public:
    bool isAvailable() const override { return true; }
    quint64 begin(double, Handler handler) override
    {
        handlers.push_back(std::move(handler));
        return handlers.size();
    }
    void append(quint64, std::span<const float>) override {}
    void endAudio(quint64) override {}
    void cancel(quint64) override {}
    std::chrono::milliseconds backlog() const override { return queued; }

    // An event for the latest run, delivered before this returns.
    void send(Event::Kind kind, const QString& text = {}, int code = 0)
    {
        handlers.back()({kind, text, code});
        QCoreApplication::processEvents();
    }

    std::vector<Handler> handlers;
    // What backlog reports: decoding still to do.
    std::chrono::milliseconds queued{};
};

} // namespace vorlex::test
