#pragma once

#include "tasks/TaskSkills.h"

#include <QtCore/QString>

#include <vector>

namespace vorlex {

// The system prompt of a background task's model, written for unattended work: the workspace
// rules, the skill guides (one line each), safety, the interface language, then the user's
// personalization as stored now and memorySection (empty, or beginning with a blank line).
QString taskSystemPrompt(const std::vector<SkillInfo>& skills, const QString& memorySection);

} // namespace vorlex
