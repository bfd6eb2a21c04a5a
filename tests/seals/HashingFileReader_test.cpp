// Reading a file into one buffer while a second thread hashes it: the bytes
// and the digest must be the file's whatever its length against the read
// piece, and a file that cannot be read whole gives no digest.
#include "support/ZeloTest.h"

#include "seals/ByteRangeDigest.h"
#include "seals/HashingFileReader.h"
#include "support/TestSupport.h"

namespace {

// Builds a repeatable byte pattern: each step mixes the index into a 32-bit running value and
// keeps bits 11 to 18 of it, so two files of the same size always hold the same bytes.
std::vector<unsigned char> Pattern(size_t size)
{
    std::vector<unsigned char> bytes(size);
    uint32_t seed = 2166136261u;
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 16777619u ^ static_cast<uint32_t>(i);
        bytes[i] = static_cast<unsigned char>(seed >> 11);
    }
    return bytes;
}

// Renders a digest as lowercase hex, high nibble first, so a byte 0x3a gives "3a" and the result
// compares directly with the digest strings in the cases.
std::string Hex(const Sha1Digest& digest)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : digest) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// The running digest is SHA-1: the FIPS 180-1 examples and the platform
// provider's digest of every length around the block and padding
// boundaries, fed whole and in uneven pieces.
TEST(RunningSha1, IsSha1HoweverItIsFed)
{
    struct Case {
        std::string message;
        std::string digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.substr(0, 16));
        // Piece sizes are single bytes, 55 and 64 around the 64-byte block, and 4097 across many
        // blocks; size + 1 feeds the whole message in one call, and for the empty message the
        // inner loop never runs, so Finish works on a digest that was never fed.
        for (size_t piece : {size_t(1), size_t(55), size_t(64), size_t(4097), c.message.size() + 1}) {
            RunningSha1 sha;
            // The last call takes only what is left: "abc" with piece 55 is one feed of 3 bytes,
            // and the million-byte message with piece 4097 ends on a feed of 1000000 - 244 * 4097
            // = 332 bytes.
            for (size_t at = 0; at < c.message.size(); at += piece)
                ASSERT_TRUE(sha.Feed(reinterpret_cast<const uint8_t*>(c.message.data()) + at,
                                     std::min(piece, c.message.size() - at)));
            Sha1Digest digest;
            ASSERT_TRUE(sha.Finish(digest));
            EXPECT_EQ(Hex(digest), c.digest) << "piece " << piece;
        }
    }
    // Every length from 0 through 300 is checked against DigestByteRange over the same bytes,
    // split into two feeds at length / 3: length 10 feeds 3 then 7, and lengths 0 to 2 begin with
    // an empty feed.
    const std::vector<unsigned char> data = Pattern(300);
    for (size_t length = 0; length <= data.size(); ++length) {
        Sha1Digest expected, digest;
        ASSERT_TRUE(DigestByteRange(data.data(), length, {length, length, 0}, expected));
        RunningSha1 sha;
        ASSERT_TRUE(sha.Feed(data.data(), length / 3));
        ASSERT_TRUE(sha.Feed(data.data() + length / 3, length - length / 3));
        ASSERT_TRUE(sha.Finish(digest));
        EXPECT_EQ(digest, expected) << "length " << length;
    }
}

TEST(HashingFileReader, BytesAndDigestAreTheFilesWhateverItsLengthAgainstThePiece)
{
    zelotest::ScratchDir dir("hashing-reader");
    // With a 64-byte piece the sizes fall short of, on, and just past one piece, and 7 * 64 + 13 =
    // 461 ends on a 13-byte remainder; the last case uses the reader's default piece over a file
    // of just over 3 MiB.
    const size_t piece = 64;
    struct Case {
        size_t size;
        size_t piece;
    } cases[] = {
        {1, piece},
        {piece - 1, piece},
        {piece, piece},
        {piece + 1, piece},
        {7 * piece + 13, piece},
        {100000, 4096},
        {3 * 1048576 + 5, HashingFileReader::kDefaultPiece},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + ", piece " + std::to_string(c.piece));
        const std::vector<unsigned char> file = Pattern(c.size);
        ASSERT_TRUE(zelotest::WriteHostFile(dir.HostFile("f.bin"), file));
        Sha1Digest expected;
        ASSERT_TRUE(DigestByteRange(file.data(), file.size(), {file.size(), file.size(), 0}, expected));

        HashingFileReader reader(c.piece);
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(reader.Read(dir.HostFile("f.bin"), bytes, error)) << error;
        EXPECT_EQ(bytes, file);
        // FinishDigest comes after Read and before Digest() is used; Fed() must then equal the
        // file size, so a piece hashed twice or skipped fails here too.
        ASSERT_TRUE(reader.FinishDigest());
        EXPECT_EQ(reader.Digest().Fed(), c.size);
        Sha1Digest digest;
        ASSERT_TRUE(reader.Digest().Finish(digest));
        EXPECT_EQ(digest, expected);
    }
}

// The caller goes on feeding what follows the file: the digest is that of
// the file and the rest together, as a seal's signed bytes are.
TEST(HashingFileReader, TheDigestContinuesOverWhatFollows)
{
    zelotest::ScratchDir dir("hashing-reader");
    const std::vector<unsigned char> file = Pattern(1000), tail = Pattern(77);
    ASSERT_TRUE(zelotest::WriteHostFile(dir.HostFile("f.bin"), file));
    std::vector<unsigned char> whole(file);
    whole.insert(whole.end(), tail.begin(), tail.end());
    Sha1Digest expected;
    ASSERT_TRUE(DigestByteRange(whole.data(), whole.size(), {whole.size(), whole.size(), 0}, expected));

    // A 100-byte piece divides the 1000-byte file exactly, so the read ends on a piece boundary
    // before the tail is fed.
    HashingFileReader reader(100);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(reader.Read(dir.HostFile("f.bin"), bytes, error)) << error;
    // FinishDigest leaves the SHA-1 open: the tail fed after it continues the same digest, and
    // only Digest().Finish closes it.
    ASSERT_TRUE(reader.FinishDigest());
    ASSERT_TRUE(reader.Digest().Feed(tail.data(), tail.size()));
    Sha1Digest digest;
    ASSERT_TRUE(reader.Digest().Finish(digest));
    EXPECT_EQ(digest, expected);
    EXPECT_FALSE(reader.Digest().Finish(digest)) << "a finished digest takes nothing more";
}

TEST(HashingFileReader, AFileThatCannotBeReadGivesNoBytesAndNoDigest)
{
    zelotest::ScratchDir dir("hashing-reader");
    struct Case {
        const char* what;
        std::string path;
        const char* message;
    } cases[] = {
        {"missing", dir.HostFile("none.bin"), "cannot read"},
        {"a folder", dir.HostPath(), "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HashingFileReader reader;
        // The buffer starts non-empty so the check below shows that a failed Read clears it
        // instead of leaving old bytes.
        std::vector<uint8_t> bytes{1, 2, 3};
        std::string error;
        EXPECT_FALSE(reader.Read(c.path, bytes, error));
        EXPECT_TRUE(bytes.empty());
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // After a failed Read, FinishDigest returns false too, so no digest is taken of an absent
        // or unreadable file.
        EXPECT_FALSE(reader.FinishDigest());
    }
}

} // namespace
