#pragma once

#include "guides/ChecklistActions.h"
#include "guides/ChecklistProbe.h"

#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>
#include <vector>

namespace vorlex {

// One feature the getting-started checklist invites the user to try. Its texts are looked up
// by keys made from the id.
struct ChecklistQuest {
    QString id;
    QString icon;
    std::function<bool(const ChecklistProbe&)> isDone;
    std::function<void(const ChecklistActions&)> open;

    static constexpr int total = 11;
    // The fixed catalogue, in display order (also the order in which ticks are celebrated).
    static const std::vector<ChecklistQuest>& all();
    static const QSet<QString>& allIDs();
};

} // namespace vorlex
