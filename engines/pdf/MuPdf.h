// The PDF library's headers.  Only engines/pdf/ includes this file: nothing
// else in the project talks to the library.
#pragma once

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}
