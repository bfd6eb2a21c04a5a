// Choosing a local seal: the platform's open-file dialog for the seal
// package file, then the seal password prompt, then the package itself.
// This is the plain form of the local seal selection; it returns the same
// package data as the full dialog.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "seals/PackageFormat.h"

struct LocalSealChoice {
    std::u16string path;
    std::vector<uint8_t> image;
    SealPackageHeader info;
};

// 1 when a package was opened (the password it opened with is in
// `password`, 33 bytes), 2 when the user cancelled or the package could not
// be read (its message has been shown).  A wrong password asks again, at
// most three opens in all.
int ChooseLocalSeal(HWND owner, char* password, int minimum, int maximum, LocalSealChoice& choice);
