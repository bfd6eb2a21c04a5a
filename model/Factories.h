// The two factories that turn a document class id into its format engine
// and its page viewer.  Implemented by the server, which knows every engine.
#pragma once

#include <windows.h>

class DocumentEngine;
class PageViewer;

DocumentEngine* CreateEngine(REFCLSID clsid);
PageViewer* CreateViewer(REFCLSID clsid);
