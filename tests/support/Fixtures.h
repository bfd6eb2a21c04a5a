// Small documents made at test time.
#pragma once

#include <string>
#include <vector>

namespace zelotest {

// A TIF with `pages` 8-bit grey pages of width x height, written by libtiff.
bool MakeTifFile(const std::string& hostPath, int pages, int width, int height);

// A valid PDF with `pages` empty pages of the given MediaBox size, with a
// correct cross-reference table.
std::vector<unsigned char> MakePdfBytes(int pages, int width = 612, int height = 792);

} // namespace zelotest
