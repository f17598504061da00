#pragma once

#include "llm/ToolDefinition.h"

#include <vector>

namespace vorlex {

// The five tools a background task's model works through, in the order it is offered them:
// run_shell, read_file, write_file, render_pdf and run_script. Built once, on first use.
const std::vector<ToolDefinition>& taskToolDefinitions();

} // namespace vorlex
