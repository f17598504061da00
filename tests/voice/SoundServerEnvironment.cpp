// One private sound server for the whole executable.
#include "support/PrivateSoundServer.h"

[[maybe_unused]] static testing::Environment* const soundServer =
    testing::AddGlobalTestEnvironment(new vorlex::test::PrivateSoundServer);
