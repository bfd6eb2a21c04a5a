// Seal package fixtures shared by the package tests: packages made with our
// writer or with the independent Python writer, and the plain/scrambled
// round trip that hostile packages are built with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "seals/PackageFormat.h"
#include "seals/SealPackage.h"

namespace packagetest {

inline std::vector<uint8_t> ImageBytes(size_t n, unsigned seed = 1)
{
    std::vector<uint8_t> bytes(n);
    uint32_t x = seed * 2654435761u + 12345u;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

// A package of `version` made by our writer (code page 936).
inline std::vector<uint8_t> Make(uint32_t version, const std::u16string& name, const std::u16string& owner,
                                 const std::string& serial, const std::string& password,
                                 const std::vector<uint8_t>& image)
{
    PackageContents contents;
    contents.version = version;
    contents.sealName = name;
    contents.ownerName = owner;
    contents.serial = serial;
    contents.password = password;
    contents.codePage = 936;
    contents.image = image;
    std::vector<uint8_t> package;
    std::string error;
    if (!WritePackage(contents, SystemPackageTextRules(), package, error))
        ADD_FAILURE() << "WritePackage: " << error;
    return package;
}

inline uint32_t VersionOf(const std::vector<uint8_t>& package)
{
    return uint32_t(package[8]) | (uint32_t(package[9]) << 8) | (uint32_t(package[10]) << 16) |
           (uint32_t(package[11]) << 24);
}

// Unscrambles the range of the package's version (no CRC check).
inline std::vector<uint8_t> Plain(std::vector<uint8_t> package, uint32_t version)
{
    size_t start = PackageScrambleOffset(version);
    ScramblePackageRange(package.data() + start, package.size() - start);
    return package;
}

// Scrambles plain bytes as `version` and stores a matching CRC.
inline std::vector<uint8_t> Seal(std::vector<uint8_t> plain, uint32_t version)
{
    size_t start = PackageScrambleOffset(version);
    ScramblePackageRange(plain.data() + start, plain.size() - start);
    uint32_t crc = Crc32(plain.data() + start, plain.size() - start);
    size_t at = PackageCrcOffset(version);
    for (int k = 0; k < 4; ++k)
        plain[at + k] = static_cast<uint8_t>(crc >> (8 * k));
    return plain;
}

} // namespace packagetest
