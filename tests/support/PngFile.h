// Pictures of what a test shows, for people to look at: pixels written as a
// PNG file (a host path; its folder is made) through ImageMagick's convert.
#pragma once

#include <string>
#include <vector>

#include "support/TestContainer.h"
#include "support/TestSupport.h"

namespace zelotest {

inline bool SavePng(const Pixels& pixels, const std::string& path)
{
    std::string header = "P6\n" + std::to_string(pixels.width) + " " + std::to_string(pixels.height) + "\n255\n";
    std::vector<unsigned char> ppm(header.begin(), header.end());
    for (DWORD p : pixels.data) {
        ppm.push_back(static_cast<unsigned char>(p >> 16));
        ppm.push_back(static_cast<unsigned char>(p >> 8));
        ppm.push_back(static_cast<unsigned char>(p));
    }
    if (RunHostCommand("mkdir -p \"$(dirname '" + path + "')\"") != 0 || !WriteHostFile(path + ".ppm", ppm))
        return false;
    return RunHostCommand("convert '" + path + ".ppm' '" + path + "' && rm -f '" + path + ".ppm'") == 0;
}

} // namespace zelotest
