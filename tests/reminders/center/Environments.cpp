// One desktop (Xvfb and a private session bus, where dunst runs when a test starts it) and one
// private sound server for the whole executable.
#include "support/DesktopHarness.h"
#include "support/PrivateSoundServer.h"

[[maybe_unused]] static testing::Environment* const desktop =
    testing::AddGlobalTestEnvironment(new vorlex::test::DesktopHarness);
[[maybe_unused]] static testing::Environment* const soundServer =
    testing::AddGlobalTestEnvironment(new vorlex::test::PrivateSoundServer);
