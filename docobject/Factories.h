// The two factories that turn a document class id into its format engine
// and its page viewer.  They sit above engines/ and viewer/ (the only place
// that knows every engine) and below server/ and the document object, which
// both call them.
#pragma once

#include <windows.h>

class DocumentEngine;
class PageViewer;

DocumentEngine* CreateEngine(REFCLSID clsid);
PageViewer* CreateViewer(REFCLSID clsid);
