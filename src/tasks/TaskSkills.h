#pragma once

#include <QtCore/QString>

#include <vector>

namespace vorlex {

// One guide a task's model may read before it produces a deliverable.
struct SkillInfo {
    QString title;
    // The guide file's absolute path.
    QString path;
    // One sentence on when to read it.
    QString hint;

    bool operator==(const SkillInfo&) const = default;
};

// $XDG_DATA_HOME/Vorlex/skills. The folder belongs to the program: it holds the built-in guides
// and nothing else.
QString skillsFolderPath();

// Rebuilds the skills folder, at every launch: whatever else is in it goes, and each built-in
// guide that differs from the shipped text is written afresh (a user's edit does not survive). Every failure is ignored; the list
// names both guides in any case, and a missing one shows only when the model reads it.
std::vector<SkillInfo> seedSkillsFolder();

} // namespace vorlex
