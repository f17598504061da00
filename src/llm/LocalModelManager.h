#pragma once

#include "foundation/Job.h"
#include "llm/ModelHub.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <cstdint>
#include <optional>

namespace vorlex {

// The on-device models on disk: downloads with their progress and errors as observable state,
// cancelling and deleting. Whether a model is downloaded is always read from disk. Lives and is
// used on the main thread; the disk checks may be called from any thread.
class LocalModelManager : public QObject {
    Q_OBJECT

public:
    // A model's state. notDownloaded carries the bytes of a partial download kept for resuming
    // (0 when there is none).
    class ModelState {
    public:
        enum class Kind { downloading, downloaded, notDownloaded };

        static ModelState downloading(double progress) { return ModelState(Kind::downloading, progress, 0); }
        static ModelState downloaded(int64_t bytes) { return ModelState(Kind::downloaded, 0, bytes); }
        static ModelState notDownloaded(int64_t partialBytes = 0) { return ModelState(Kind::notDownloaded, 0, partialBytes); }

        Kind kind() const { return m_kind; }
        double progress() const { return m_progress; }
        // downloaded: the whole repository folder; notDownloaded: what a partial download holds.
        int64_t bytes() const { return m_bytes; }
        bool operator==(const ModelState&) const = default;

    private:
        ModelState(Kind kind, double progress, int64_t bytes) : m_kind(kind), m_progress(progress), m_bytes(bytes) {}
        Kind m_kind;
        double m_progress;
        int64_t m_bytes;
    };

    LocalModelManager(QObject* parent = nullptr);
    // The application's one manager, made on the main thread on first use.
    static LocalModelManager& shared();

    // $XDG_DATA_HOME/Vorlex/Models, read afresh (the environment decides).
    static QString modelsRoot();
    static ModelHub& hub();

    // The newest snapshot folder of the model that holds a complete model, or none.
    static std::optional<QString> modelDirectory(const QString& modelID);
    static ModelState diskState(const QString& modelID);
    // Regular files of the whole tree; symbolic links and unreadable items add nothing.
    static int64_t directorySize(const QString& folder);

    ModelState state(const QString& modelID) const;
    const QHash<QString, ModelState>& states() const { return m_states; }
    const QHash<QString, QString>& lastError() const { return m_lastError; }

    // Every catalogue model not downloading now takes its state from disk.
    void refreshStates();
    void download(const QString& modelID);
    void cancel(const QString& modelID);
    void deleteModel(const QString& modelID);

Q_SIGNALS:
    void statesChanged();
    void lastErrorChanged();

private:
    void setState(const QString& modelID, ModelState state);
    void setLastError(const QString& modelID, std::optional<QString> text);
    void reportProgress(const QString& modelID, int generation, double fraction);
    bool isCurrent(const QString& modelID, int generation) const;

    QHash<QString, ModelState> m_states;
    QHash<QString, QString> m_lastError;
    QHash<QString, Job> m_downloadTasks;
    QHash<QString, int> m_downloadGeneration;
};

} // namespace vorlex
