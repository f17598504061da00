#pragma once

#include "foundation/Paths.h"
#include "llm/LocalModelManager.h"
#include "runtime/LocalRuntime.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <deque>
#include <functional>
#include <memory>

namespace vorlex::test {

// An on-device runtime that answers from a script: tests of the code above the runtime see
// every load, every session made and every message fed.
class ScriptedRuntime : public runtime::LocalRuntime {
public:
    struct Reply {
        std::vector<runtime::GenerationEvent> events;
        std::exception_ptr error; // closes the stream after the events
        bool hold = false;        // leaves the stream open: the test closes held
    };
    static Reply say(std::vector<runtime::GenerationEvent> events, std::exception_ptr error = nullptr, bool hold = false)
    {
        return Reply{std::move(events), std::move(error), hold};
    }

    class Session : public runtime::ChatSession {
    public:
        Session(ScriptedRuntime& runtime, runtime::SessionOptions options)
            : runtime(runtime), options(std::move(options)), tools(this->options.tools)
        {
        }
        void setTools(std::optional<std::vector<runtime::TemplateValue>> list) override
        {
            tools = std::move(list);
            ++toolChanges;
        }
        AsyncChannel<runtime::GenerationEvent> streamReply(std::vector<runtime::ChatMessage> messages,
                                                           CancelToken) override
        {
            fed.push_back(std::move(messages));
            AsyncChannel<runtime::GenerationEvent> channel;
            Reply reply = runtime.replies.empty() ? say({runtime::TextChunk{"ok"}}) : runtime.replies.front();
            if (!runtime.replies.empty())
                runtime.replies.pop_front();
            for (auto& event : reply.events)
                channel.send(event);
            if (reply.hold)
                runtime.held = channel;
            else
                channel.close(reply.error);
            return channel;
        }

        ScriptedRuntime& runtime;
        runtime::SessionOptions options;
        std::optional<std::vector<runtime::TemplateValue>> tools;
        int toolChanges = 0;
        std::vector<std::vector<runtime::ChatMessage>> fed;
    };

    class Container : public runtime::ModelContainer {
    public:
        Container(ScriptedRuntime& runtime, QString folder, bool vision)
            : runtime(runtime), m_folder(std::move(folder)), m_vision(vision)
        {
        }
        QString folder() const override { return m_folder; }
        bool takesImages() const override { return m_vision; }
        std::shared_ptr<runtime::ChatSession> makeSession(runtime::SessionOptions options) override
        {
            auto session = std::make_shared<Session>(runtime, std::move(options));
            runtime.sessions.push_back(session);
            return session;
        }
        ScriptedRuntime& runtime;

    private:
        QString m_folder;
        bool m_vision;
    };

    struct Load {
        QString folder;
        bool vision;
    };

    QCoro::Task<std::shared_ptr<runtime::ModelContainer>> loadTextModel(
        QString folder, std::shared_ptr<const runtime::RuntimeTokenizerLoader> loader) override
    {
        co_return load(std::move(folder), std::move(loader), false);
    }
    QCoro::Task<std::shared_ptr<runtime::ModelContainer>> loadVisionModel(
        QString folder, std::shared_ptr<const runtime::RuntimeTokenizerLoader> loader) override
    {
        co_return load(std::move(folder), std::move(loader), true);
    }

    // A folder the model-folder rules take for a downloaded model.
    static QString placeModel(const QString& id)
    {
        const QString folder = LocalModelManager::hub().snapshotsFolder(*ModelHub::parse(id)) + QStringLiteral("/abc");
        QDir().mkpath(folder);
        for (const char* name : {"config.json", "model.safetensors"}) {
            QFile file(QDir(folder).filePath(QString::fromLatin1(name)));
            file.open(QIODevice::WriteOnly);
            file.write("{}");
        }
        // Complete by the download's own marker, as the weights are no real file.
        QDir().mkpath(folder + QStringLiteral("/../../complete"));
        QFile(folder + QStringLiteral("/../../complete/abc")).open(QIODevice::WriteOnly);
        return folder;
    }

    std::vector<Load> loads;
    std::exception_ptr loadError;
    std::function<void()> duringLoad;
    std::deque<Reply> replies;
    std::vector<std::shared_ptr<Session>> sessions;
    std::optional<AsyncChannel<runtime::GenerationEvent>> held;

private:
    std::shared_ptr<runtime::ModelContainer> load(QString folder, std::shared_ptr<const runtime::RuntimeTokenizerLoader>,
                                                  bool vision)
    {
        loads.push_back({folder, vision});
        if (duringLoad)
            duringLoad();
        if (auto error = std::exchange(loadError, nullptr))
            std::rethrow_exception(error);
        return std::make_shared<Container>(*this, std::move(folder), vision);
    }
};

} // namespace vorlex::test
