// Activates a module's own activation context (its embedded manifest,
// resource 2) for the lifetime of the scope, so that windows and libraries
// created meanwhile bind to the side-by-side components the module asks for.
// A module without a manifest leaves the current context as it is.
#pragma once

#include <windows.h>

class ModuleActivationScope {
public:
    explicit ModuleActivationScope(HMODULE module);
    ~ModuleActivationScope();
    ModuleActivationScope(const ModuleActivationScope&) = delete;
    ModuleActivationScope& operator=(const ModuleActivationScope&) = delete;

    bool Active() const { return active_; }

private:
    HANDLE context_ = INVALID_HANDLE_VALUE;
    ULONG_PTR cookie_ = 0;
    bool active_ = false;
};
