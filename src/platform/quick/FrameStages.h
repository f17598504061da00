#pragma once

#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickItem>

namespace vorlex {

// A view built over several frames: `stage` starts at 0 and goes up by one after each frame
// its window prepares, until it reaches `count`, when `complete` holds. A view makes what its
// first frame shows at stage 0 and what lies below the fold at the later stages, so that no
// single frame pays for all of it. The frame is noticed in its polish, which every render loop
// and a window's grab run on the main thread; the next stage is posted from there, so it is
// made after that frame is drawn. While the view it is in is hidden, the stages wait.
class FrameStages : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)
    Q_PROPERTY(int stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(bool complete READ complete NOTIFY stageChanged)

public:
    explicit FrameStages(QQuickItem* parent = nullptr);

    int count() const { return m_count; }
    void setCount(int count);
    int stage() const { return m_stage; }
    bool complete() const { return m_stage >= m_count; }

Q_SIGNALS:
    void countChanged();
    void stageChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void updatePolish() override;
    void componentComplete() override;

private:
    void advance();
    bool shown() const;

    int m_count = 1;
    int m_stage = 0;
    bool m_posted = false;
    QMetaObject::Connection m_shown;
};

} // namespace vorlex
