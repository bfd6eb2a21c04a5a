// VariantSha1 and VariantMd5 against the independent Python reference
// (digest_vectors.py beside this file), and the hexadecimal text form.
#include "support/ZeloTest.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "seals/Digests.h"
#include "seals/HexText.h"

namespace {

std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
    return bytes;
}

struct Vector {
    size_t length;
    std::string sha1;
    std::string md5;
};

// Runs the reference script for the given lengths.
std::vector<Vector> ReferenceVectors(const std::vector<size_t>& lengths)
{
    std::string command = "python3 '" + zelotest::SourceDir() + "/tests/seals/digest_vectors.py'";
    for (size_t n : lengths)
        command += " " + std::to_string(n);
    std::vector<Vector> vectors;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return vectors;
    std::string output;
    char chunk[512];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        output.append(chunk, got);
    if (pclose(pipe) != 0)
        return {};
    std::istringstream lines(output);
    Vector v;
    while (lines >> v.length >> v.sha1 >> v.md5)
        vectors.push_back(v);
    return vectors;
}

const std::vector<size_t> kLengths = {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 100000};

TEST(VariantDigests, MatchTheReferenceAroundEveryBlockBoundary)
{
    std::vector<Vector> vectors = ReferenceVectors(kLengths);
    ASSERT_EQ(vectors.size(), kLengths.size()) << "python3 reference script failed";
    for (const Vector& v : vectors) {
        std::vector<uint8_t> data = Pattern(v.length);
        SCOPED_TRACE("length " + std::to_string(v.length));
        EXPECT_EQ(VariantSha1::TextOf(data.data(), data.size()), v.sha1);
        EXPECT_EQ(VariantMd5(data.data(), data.size()), v.md5);

        // Fed in uneven pieces, the incremental form gives the same digest.
        for (size_t piece : {1u, 7u, 63u, 64u, 65u}) {
            VariantSha1 sha;
            for (size_t at = 0; at < data.size(); at += piece)
                sha.Update(data.data() + at, std::min(piece, data.size() - at));
            sha.Final();
            EXPECT_EQ(sha.Text(), v.sha1) << "piece " << piece;
        }
    }
}

TEST(VariantDigests, DifferFromTheStandardDigests)
{
    // SHA-1("") = da39a3ee...; the variant starts elsewhere.
    std::string empty = VariantSha1::TextOf("", 0);
    EXPECT_EQ(empty.size(), 40u);
    EXPECT_NE(empty, "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    EXPECT_EQ(empty.find_first_of("abcdef"), std::string::npos) << "text must be upper-case";
    EXPECT_NE(VariantMd5("", 0), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(VariantMd5("", 0).size(), 32u);
}

TEST(VariantDigests, ResetStartsOverAndFinalClearsTheState)
{
    std::vector<uint8_t> data = Pattern(70);
    VariantSha1 sha;
    sha.Update(data.data(), 30);
    sha.Reset();
    sha.Update(data.data(), data.size());
    sha.Final();
    std::string once = sha.Text();
    EXPECT_EQ(once, VariantSha1::TextOf(data.data(), data.size()));
    // Final leaves no chaining state behind: the object must be reset before reuse.
    sha.Reset();
    sha.Update(data.data(), data.size());
    sha.Final();
    EXPECT_EQ(sha.Text(), once);
}

TEST(VariantDigests, Md5ZeroPaddingMakesTrailingZerosInvisible)
{
    // No marker and no length are added: an input and the same input with
    // zero bytes up to the block end digest alike, a full block of zeros more
    // does not.
    std::vector<uint8_t> data = Pattern(10);
    std::vector<uint8_t> padded = data;
    padded.resize(63, 0);
    EXPECT_EQ(VariantMd5(data.data(), data.size()), VariantMd5(padded.data(), padded.size()));
    padded.resize(64, 0);
    EXPECT_NE(VariantMd5(data.data(), data.size()), VariantMd5(padded.data(), padded.size()));
}

TEST(DigestText, ComparisonIgnoresCaseOnly)
{
    EXPECT_TRUE(DigestTextEquals("0A1B2C", "0a1b2c"));
    EXPECT_FALSE(DigestTextEquals("0A1B2C", "0A1B2D"));
    EXPECT_FALSE(DigestTextEquals("0A1B2C", "0A1B2"));
}

TEST(HexText, EncodesLowerCaseAndDecodesStrictly)
{
    const uint8_t bytes[] = {0x00, 0x01, 0x7f, 0x80, 0xab, 0xff};
    std::string text = HexEncode(bytes, sizeof(bytes));
    EXPECT_EQ(text, "00017f80abff");

    std::vector<uint8_t> decoded;
    ASSERT_TRUE(HexDecode(text.c_str(), text.size(), decoded));
    EXPECT_EQ(decoded, std::vector<uint8_t>(bytes, bytes + sizeof(bytes)));

    // Upper-case digits, as other PDF writers use them, and mixed case.
    ASSERT_TRUE(HexDecode("00017F80ABFF", 12, decoded));
    EXPECT_EQ(decoded, std::vector<uint8_t>(bytes, bytes + sizeof(bytes)));
    ASSERT_TRUE(HexDecode("aBfF", 4, decoded));
    EXPECT_EQ(decoded, std::vector<uint8_t>({0xab, 0xff}));

    // An odd count decodes the whole pairs only.
    ASSERT_TRUE(HexDecode("abc", 3, decoded));
    EXPECT_EQ(decoded, std::vector<uint8_t>({0xab}));

    struct Bad {
        const char* text;
    } bad[] = {{"0G"}, {"0g"}, {"0 "}, {"x0"}, {"0\xff"}, {"@0"}, {"`0"}};
    for (const Bad& b : bad) {
        EXPECT_FALSE(HexDecode(b.text, 2, decoded)) << b.text;
        EXPECT_TRUE(decoded.empty());
    }
    EXPECT_TRUE(HexDecode("", 0, decoded));
    EXPECT_TRUE(decoded.empty());
}

} // namespace
