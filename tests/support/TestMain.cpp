#include "support/ZeloTest.h"

#include <stdlib.h>

int main(int argc, char** argv)
{
    // Wine's loader marks its own environment with WINELOADERNOEXEC once it
    // has started through the preloader.  A `wine` that a test starts from a
    // shell would inherit the mark, skip the preloader and so run without the
    // low address ranges reserved: now and then something already sits where
    // the shared user data must go, and that process ends with status 1 and
    // only "failed to map the shared user data" on Wine's error channel.
    unsetenv("WINELOADERNOEXEC");
    ::testing::InitGoogleTest(&argc, argv);
    OleInitialize(nullptr);
    int rc = RUN_ALL_TESTS();
    OleUninitialize();
    return rc;
}
