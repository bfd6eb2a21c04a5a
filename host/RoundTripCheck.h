// What the storage round trip compares: a document as its file holds it and
// as the compound file gave it back.  Plain data, no COM, so the comparison
// is checked on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RoundTripSide {
    int pages = -1;              // the engine's page count; -1 when it did not load
    std::vector<uint8_t> bytes;  // the file's bytes, or the stored stream's
};

// One line for each way the stored document differs from the file; none
// when the round trip kept it.  exactBytes: the stream must hold the file's
// bytes unchanged (PDF); the other types re-encode and only keep the pages.
inline std::vector<std::string> RoundTripDifferences(const RoundTripSide& file, const RoundTripSide& stored,
                                                     bool exactBytes)
{
    std::vector<std::string> differences;
    if (file.pages < 0)
        differences.push_back("the file does not load");
    if (stored.pages < 0)
        differences.push_back("the stored document does not load");
    if (file.pages >= 0 && stored.pages >= 0 && file.pages != stored.pages)
        differences.push_back("pages: " + std::to_string(file.pages) + " in the file, " +
                              std::to_string(stored.pages) + " stored");
    if (exactBytes && file.bytes != stored.bytes) {
        size_t common = file.bytes.size() < stored.bytes.size() ? file.bytes.size() : stored.bytes.size();
        size_t at = 0;
        while (at < common && file.bytes[at] == stored.bytes[at])
            ++at;
        differences.push_back("bytes: " + std::to_string(file.bytes.size()) + " in the file, " +
                              std::to_string(stored.bytes.size()) + " stored, first difference at offset " +
                              std::to_string(at));
    }
    return differences;
}
