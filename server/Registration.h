// Self-registration: the class, ProgID and type library keys of every
// document type and the two component categories that let pages create
// and script the objects.
#pragma once

#include <windows.h>

// The bodies of the exported DllRegisterServer and DllUnregisterServer.
// A registration that fails part-way removes what it wrote before it
// reports the error, so no half set of keys stays behind.
HRESULT ServerRegister();
HRESULT ServerUnregister();
