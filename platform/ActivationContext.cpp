/*
 * Creates and activates an activation context from the module's manifest resource, then undoes
 * both in reverse order on destruction. A step that fails skips the later ones, and the destructor
 * undoes only the steps that succeeded.
 */
#include "platform/ActivationContext.h"

ModuleActivationScope::ModuleActivationScope(HMODULE module)
{
    if (!module || !FindResourceW(module, MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(24)))
        return;
    WCHAR path[MAX_PATH] = {};
    if (!GetModuleFileNameW(module, path, MAX_PATH))
        return;
    ACTCTXW context = {};
    context.cbSize = sizeof(context);
    context.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.hModule = module;
    context.lpSource = path;
    context.lpResourceName = MAKEINTRESOURCEW(2);
    context_ = CreateActCtxW(&context);
    if (context_ != INVALID_HANDLE_VALUE)
        active_ = ActivateActCtx(context_, &cookie_) != FALSE;
}

ModuleActivationScope::~ModuleActivationScope()
{
    if (active_)
        DeactivateActCtx(0, cookie_);
    if (context_ != INVALID_HANDLE_VALUE)
        ReleaseActCtx(context_);
}
