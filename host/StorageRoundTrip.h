// The demo's storage round-trip mode (see StorageRoundTrip.cpp).
#pragma once

#include <string>
#include <vector>

#include "host/DemoSupport.h"

// Each document's class object comes from the registry, by its type's
// ProgID.  0 when every document loaded, stored and loaded back.
int RunStorageRoundTrip(const std::u16string& folder, const std::vector<std::u16string>& files);
