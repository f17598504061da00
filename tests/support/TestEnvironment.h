#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace vorlex::test {

// Gives every test its own HOME and XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_STATE_HOME,
// XDG_CACHE_HOME and XDG_RUNTIME_DIR below a temporary folder, removed when the test ends, so no
// test reads or writes the real user's files, and nothing it starts makes folders of its own in
// TMPDIR (the sound client's and Qt's runtime folders, without a runtime folder). Each test's
// log session starts in its own home.
class TemporaryHome : public testing::EmptyTestEventListener {
public:
    // Removes every home again: a store shared by the whole program keeps the path of the home
    // it was first used in and may write there later (at its next change, or at exit), which
    // makes that home anew.
    ~TemporaryHome() override;

    void OnTestStart(const testing::TestInfo&) override;
    void OnTestEnd(const testing::TestInfo&) override;

    // The current test's temporary home.
    static QString path();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_homes;
};

} // namespace vorlex::test
