// The exported functions of zeloole.dll and its entry point.
#include <windows.h>
#include <ole2.h>

#include "dialogs/SealDialogs.h"
#include "platform/ModuleState.h"
#include "platform/TextWrappers.h"
#include "server/ClassFactory.h"
#include "model/DocumentTypeTable.h"
#include "server/Registration.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        ModuleProcessAttach(instance);
        // The layers below the seal dialogs (signing, the package reader)
        // show their messages in the dialogs' own message box.
        SetMessagePresenter(&ShowMessage);
        FillDocumentTypeTable();
        DisableThreadLibraryCalls(instance);
        break;
    case DLL_PROCESS_DETACH:
        ModuleProcessDetach();
        break;
    }
    return TRUE;
}

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    return ServerGetClassObject(clsid, riid, ppv);
}

extern "C" HRESULT WINAPI DllCanUnloadNow()
{
    return ServerCanUnloadNow();
}

extern "C" HRESULT WINAPI DllRegisterServer()
{
    return ServerRegister();
}

extern "C" HRESULT WINAPI DllUnregisterServer()
{
    return ServerUnregister();
}
