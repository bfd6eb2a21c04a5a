// Small DER edits of PKCS#7 SignedData messages.  No Windows header.
#pragma once

#include <cstdint>
#include <vector>

// Rewrites the SHA-1 algorithm identifiers of a DER SignedData (its
// digestAlgorithms set and each signer's digestAlgorithm) so that they carry
// no parameters instead of a NULL.  Nothing that is signed changes: without
// authenticated attributes the signature covers only the content.  Returns
// false, leaving the message as it was, when it does not have the shape of a
// SignedData content info.
bool OmitSha1Parameters(std::vector<uint8_t>& message);
