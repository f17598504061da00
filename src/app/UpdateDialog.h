#pragma once

#include "app/Updater.h"

class QMessageBox;

namespace vorlex {

// The dialog that tells the outcome of an update check: the newer build with a button that
// opens its download page, "up to date", or why the check failed.
namespace UpdateDialog {

// A dialog that deletes itself when closed; not shown yet.
QMessageBox* create(const Updater::Outcome& outcome);

} // namespace UpdateDialog
} // namespace vorlex
