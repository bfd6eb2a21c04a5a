/*
 * Re-encodes a DER CMS SignedData message so that every SHA-1 AlgorithmIdentifier written with a
 * NULL parameter is written without it. This covers the digestAlgorithms set and the digest
 * algorithm of each SignerInfo. ReadTlv and Children parse elements in place as pointers into the
 * message. The changed parts are rebuilt bottom-up with Wrap, which recomputes each enclosing
 * length, since dropping a NULL shortens every element that contains it; everything else is copied
 * byte for byte. The message is replaced only at the end, so any failure returns false and leaves
 * it unchanged.
 */
#include "seals/SignedDataDer.h"

#include <cstddef>
#include <cstring>

namespace {

struct Tlv {
    uint8_t tag = 0;
    const uint8_t* start = nullptr; // first byte of the tag
    const uint8_t* value = nullptr;
    size_t length = 0; // of the value
    size_t total = 0;  // tag, length and value
};

// One DER element at p (definite lengths, single-byte tags).
bool ReadTlv(const uint8_t* p, size_t available, Tlv& tlv)
{
    // A tag whose low five bits are all set uses the multi-byte tag form, which is refused, as is
    // a buffer shorter than two bytes.
    if (available < 2 || (p[0] & 0x1F) == 0x1F)
        return false;
    size_t header = 2;
    size_t length = p[1];
    if (length & 0x80) {
        size_t bytes = length & 0x7F;
        // In the long form, a count of zero means an indefinite length, and more than
        // sizeof(size_t) length bytes could overflow; both are refused. For example, 82 01 00
        // gives length 256 and a 4-byte header.
        if (bytes == 0 || bytes > sizeof(size_t) || available < 2 + bytes)
            return false;
        length = 0;
        for (size_t i = 0; i < bytes; ++i)
            length = (length << 8) | p[2 + i];
        header += bytes;
    }
    // available is at least header here, so the subtraction cannot wrap, and an element longer
    // than the bytes left is refused.
    if (length > available - header)
        return false;
    tlv.tag = p[0];
    tlv.start = p;
    tlv.value = p + header;
    tlv.length = length;
    tlv.total = header + length;
    return true;
}

bool Children(const Tlv& parent, std::vector<Tlv>& children)
{
    children.clear();
    size_t at = 0;
    // The children must fill the parent's value exactly: a child that overruns fails the whole
    // parse, and an empty value yields no children.
    while (at < parent.length) {
        Tlv child;
        if (!ReadTlv(parent.value + at, parent.length - at, child))
            return false;
        children.push_back(child);
        at += child.total;
    }
    return true;
}

void Append(std::vector<uint8_t>& out, const Tlv& tlv) { out.insert(out.end(), tlv.start, tlv.start + tlv.total); }

std::vector<uint8_t> Wrap(uint8_t tag, const std::vector<uint8_t>& content)
{
    std::vector<uint8_t> out;
    out.push_back(tag);
    size_t n = content.size();
    // Lengths get the minimal DER form: the short form below 128, otherwise 0x80 plus the count of
    // big-endian length bytes. For example, 300 bytes give 82 01 2C.
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else {
        uint8_t bytes[sizeof(size_t)];
        size_t count = 0;
        for (size_t v = n; v; v >>= 8)
            bytes[count++] = static_cast<uint8_t>(v & 0xFF);
        out.push_back(static_cast<uint8_t>(0x80 | count));
        while (count)
            out.push_back(bytes[--count]);
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

const uint8_t kSha1Oid[] = {0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A};
const uint8_t kSignedDataOid[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};

bool Is(const Tlv& tlv, const uint8_t* bytes, size_t length)
{
    // Compares the whole encoding, tag and length included, not just the value.
    return tlv.total == length && memcmp(tlv.start, bytes, length) == 0;
}

// An AlgorithmIdentifier: SHA-1 with a NULL loses the NULL, anything else is
// copied unchanged.
std::vector<uint8_t> AlgorithmWithoutNull(const Tlv& algorithm, bool& ok)
{
    std::vector<uint8_t> out;
    std::vector<Tlv> parts;
    // ok is only ever set to false here, so it gathers failures across all calls, and the caller
    // checks it once after both loops.
    if (algorithm.tag != 0x30 || !Children(algorithm, parts)) {
        ok = false;
        return out;
    }
    // Only the exact pair of the SHA-1 OID followed by an empty NULL is rewritten, into a SEQUENCE
    // holding the OID alone.
    if (parts.size() == 2 && Is(parts[0], kSha1Oid, sizeof(kSha1Oid)) && parts[1].tag == 0x05 &&
        parts[1].length == 0) {
        std::vector<uint8_t> oid(kSha1Oid, kSha1Oid + sizeof(kSha1Oid));
        return Wrap(0x30, oid);
    }
    Append(out, algorithm);
    return out;
}

} // namespace

bool OmitSha1Parameters(std::vector<uint8_t>& message)
{
    Tlv contentInfo;
    // The ContentInfo must span the whole message, so trailing bytes are refused.
    if (message.empty() || !ReadTlv(message.data(), message.size(), contentInfo) || contentInfo.tag != 0x30 ||
        contentInfo.total != message.size())
        return false;
    std::vector<Tlv> outer;
    if (!Children(contentInfo, outer) || outer.size() != 2 || !Is(outer[0], kSignedDataOid, sizeof(kSignedDataOid)) ||
        outer[1].tag != 0xA0)
        return false;
    std::vector<Tlv> explicitContent;
    if (!Children(outer[1], explicitContent) || explicitContent.size() != 1 || explicitContent[0].tag != 0x30)
        return false;
    std::vector<Tlv> signedData;
    // At least four elements are needed; digestAlgorithms is taken from index 1 and signerInfos
    // from the last index, and both must be SETs.
    if (!Children(explicitContent[0], signedData) || signedData.size() < 4 || signedData[1].tag != 0x31 ||
        signedData.back().tag != 0x31)
        return false;

    bool ok = true;
    // digestAlgorithms
    std::vector<Tlv> algorithms;
    if (!Children(signedData[1], algorithms))
        return false;
    std::vector<uint8_t> algorithmSet;
    for (const Tlv& a : algorithms) {
        std::vector<uint8_t> rewritten = AlgorithmWithoutNull(a, ok);
        algorithmSet.insert(algorithmSet.end(), rewritten.begin(), rewritten.end());
    }
    // signerInfos: the third element of each SignerInfo is its digestAlgorithm.
    std::vector<Tlv> signers;
    if (!Children(signedData.back(), signers))
        return false;
    std::vector<uint8_t> signerSet;
    for (const Tlv& signer : signers) {
        std::vector<Tlv> fields;
        // Requiring at least five fields guarantees that index 2, the digest algorithm, exists.
        if (signer.tag != 0x30 || !Children(signer, fields) || fields.size() < 5)
            return false;
        std::vector<uint8_t> content;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i == 2) {
                std::vector<uint8_t> rewritten = AlgorithmWithoutNull(fields[i], ok);
                content.insert(content.end(), rewritten.begin(), rewritten.end());
            } else {
                Append(content, fields[i]);
            }
        }
        std::vector<uint8_t> wrapped = Wrap(0x30, content);
        signerSet.insert(signerSet.end(), wrapped.begin(), wrapped.end());
    }
    if (!ok)
        return false;

    std::vector<uint8_t> body;
    Append(body, signedData[0]);
    std::vector<uint8_t> set = Wrap(0x31, algorithmSet);
    body.insert(body.end(), set.begin(), set.end());
    // Every element between digestAlgorithms and signerInfos is kept as it was, whether required
    // or optional.
    for (size_t i = 2; i + 1 < signedData.size(); ++i)
        Append(body, signedData[i]);
    set = Wrap(0x31, signerSet);
    body.insert(body.end(), set.begin(), set.end());

    std::vector<uint8_t> info;
    Append(info, outer[0]);
    // The [0] wrapper and its SEQUENCE are rebuilt as well, because their lengths change with the
    // body.
    std::vector<uint8_t> wrapped = Wrap(0xA0, Wrap(0x30, body));
    info.insert(info.end(), wrapped.begin(), wrapped.end());
    // This is the only place where message is changed.
    message = Wrap(0x30, info);
    return true;
}
