// Memory and file byte streams: growth, ownership, reading past the end.
#include "support/ZeloTest.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "model/ByteStream.h"

namespace {

// Each byte is (i * 31 + seed) & 0xFF, so neighbouring bytes differ and a different seed shifts
// the whole run; with seed 1 the data starts 1, 32, 63.
std::vector<unsigned char> Pattern(size_t n, unsigned seed = 1)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<unsigned char>((i * 31 + seed) & 0xFF);
    return v;
}

// Capacity is counted in 65536-byte steps: 70000 bytes need two steps (131072), a total of exactly
// 131072 needs no more, and one byte past it takes a third (196608).
TEST(MemoryStream, GrowsInWholeSteps)
{
    struct Step {
        int write;
        int length;
        int capacity;
    } steps[] = {
        {70000, 70000, 131072},   // 70000 rounds down to 65536, plus one step
        {61072, 131072, 131072},  // exactly full: no growth
        {1, 131073, 196608},      // one past: a further step
    };
    MemoryStream stream;
    std::vector<unsigned char> expected;
    for (const Step& s : steps) {
        // The step's expected length doubles as the seed, so each chunk differs from the one
        // before and the final memcmp shows that each reallocation copied the earlier bytes.
        std::vector<unsigned char> data = Pattern(static_cast<size_t>(s.write), static_cast<unsigned>(s.length));
        ASSERT_EQ(stream.Write(data.data(), 1, s.write), s.write);
        expected.insert(expected.end(), data.begin(), data.end());
        EXPECT_EQ(stream.Length(), s.length);
        EXPECT_EQ(stream.Capacity(), s.capacity);
    }
    ASSERT_EQ(std::memcmp(stream.Data(), expected.data(), expected.size()), 0) << "growth must keep the contents";
}

// The same two totals reached by two writes instead of three: 70000 + 61073 = 131073, one byte
// past two steps, so the second write alone takes capacity to three steps.
TEST(MemoryStream, SeventyThousandThenSixtyOneThousand)
{
    MemoryStream stream;
    std::vector<unsigned char> a = Pattern(70000), b = Pattern(61073, 7);
    ASSERT_EQ(stream.Write(a.data(), 1, 70000), 70000);
    EXPECT_EQ(stream.Capacity(), 131072);
    ASSERT_EQ(stream.Write(b.data(), 1, 61073), 61073);
    EXPECT_EQ(stream.Capacity(), 196608);
    EXPECT_EQ(stream.Length(), 131073);
}

TEST(MemoryStream, CallersBlockIsUsedInPlaceThenTakenOverWhenOutgrown)
{
    // The block comes from malloc because the stream takes it over once outgrown and the detached
    // result is released with free.
    auto* block = static_cast<unsigned char*>(malloc(10));
    std::memcpy(block, "0123456789", 10);
    unsigned char* detached = nullptr;
    {
        // Over the caller's 10 bytes the length is 10 and the position starts at 0; the stream
        // does not own the block yet.
        MemoryStream stream(block, 10);
        EXPECT_EQ(stream.Length(), 10);
        EXPECT_FALSE(stream.OwnsBlock());
        char two[2];
        ASSERT_EQ(stream.Read(two, 1, 2), 2);
        EXPECT_EQ(std::memcmp(two, "01", 2), 0);
        // After reading two bytes the position is 2, so "ab" overwrites "23" inside the caller's
        // block itself.
        ASSERT_EQ(stream.Write("ab", 1, 2), 2);
        EXPECT_EQ(std::memcmp(block, "01ab", 4), 0) << "writes within the block go in place";

        // Five bytes at offset 8 need 13 bytes, more than the 10 given, so the stream moves to a
        // block of its own of one step (65536) and keeps the old contents ahead of the write.
        ASSERT_TRUE(stream.Seek(8, SEEK_SET));
        ASSERT_EQ(stream.Write("VWXYZ", 1, 5), 5);
        EXPECT_EQ(stream.Length(), 13);
        EXPECT_EQ(stream.Capacity(), 65536);
        EXPECT_TRUE(stream.OwnsBlock());
        EXPECT_EQ(std::memcmp(stream.Data(), "01ab4567VWXYZ", 13), 0);

        // Once detached, the buffer belongs to the test; the stream no longer owns it, so leaving
        // the scope does not release it.
        detached = stream.Detach(true);
        EXPECT_FALSE(stream.OwnsBlock());
    }
    // The stream's destruction left the detached block alone.
    ASSERT_NE(detached, nullptr);
    EXPECT_EQ(std::memcmp(detached, "01ab4567VWXYZ", 13), 0);
    free(detached);
}

TEST(MemoryStream, FixedBlockIsNeverReallocated)
{
    std::vector<unsigned char> owner = {'a', 'b', 'c', 'd'};
    // The stream only borrows the vector's storage, which outlives it; the unique_ptr deletes the
    // stream itself.
    std::unique_ptr<MemoryStream> stream(MemoryStream::OverFixedBlock(owner.data(), 4));
    ASSERT_TRUE(stream->Seek(2, SEEK_SET));
    EXPECT_EQ(stream->Write("XY", 1, 2), 2) << "writes inside the block go in place";
    EXPECT_EQ(std::string(owner.begin(), owner.end()), "abXY");
    EXPECT_EQ(stream->Write("Z", 1, 1), 0) << "a write past the block fails";
    EXPECT_FALSE(stream->PutByte('Z'));
    EXPECT_EQ(stream->Data(), owner.data());
    EXPECT_EQ(stream->Length(), 4);
    EXPECT_FALSE(stream->OwnsBlock());
}

TEST(MemoryStream, EmptyStreamAnswers)
{
    // Without a block, queries answer -1 or false and PutByte fails; only Write allocates one,
    // after which PutByte appends.
    MemoryStream stream;
    EXPECT_EQ(stream.Tell(), -1);
    EXPECT_EQ(stream.Length(), -1);
    EXPECT_FALSE(stream.Flush());
    EXPECT_TRUE(stream.AtEnd());
    EXPECT_EQ(stream.HasError(), -1);
    EXPECT_FALSE(stream.PutByte('x')) << "PutByte needs a block";
    EXPECT_EQ(stream.GetByte(), -1);
    EXPECT_EQ(stream.Write("x", 1, 1), 1) << "Write allocates one";
    EXPECT_EQ(stream.Length(), 1);
    EXPECT_TRUE(stream.PutByte('y'));
    EXPECT_EQ(stream.Length(), 2);
    EXPECT_EQ(stream.ScanValue("%d", nullptr), 0);

    // Open gives a blockless stream an empty block of length 0; a second Open fails because the
    // block already exists.
    MemoryStream opened;
    EXPECT_TRUE(opened.Open());
    EXPECT_FALSE(opened.Open()) << "a second Open on a stream with a block";
    EXPECT_EQ(opened.Length(), 0);
    EXPECT_TRUE(opened.PutByte('z'));
    EXPECT_EQ(opened.Length(), 1);
}

TEST(MemoryStream, ReadingPastTheEndAndSeeking)
{
    MemoryStream stream;
    ASSERT_EQ(stream.Write("abcdefg", 1, 7), 7);
    ASSERT_TRUE(stream.Seek(4, SEEK_SET));
    char buffer[8] = {};
    // Read counts whole items: 8 one-byte items asked from offset 4 of 7 give 3, and the zeroed
    // buffer supplies the terminator for the string check.
    EXPECT_EQ(stream.Read(buffer, 1, 8), 3) << "returns what was available";
    EXPECT_STREQ(buffer, "efg");
    EXPECT_TRUE(stream.AtEnd());
    EXPECT_EQ(stream.Read(buffer, 2, 1), 0);

    // From position 7 a move of -100 would fall before the start, so it stops at 0; then 3-byte
    // items from 7 bytes give 2, and the seventh byte is not read.
    ASSERT_TRUE(stream.Seek(-100, SEEK_CUR));
    EXPECT_EQ(stream.Tell(), 0) << "negative positions clamp to 0";
    EXPECT_FALSE(stream.AtEnd()) << "Seek clears the end flag";
    EXPECT_EQ(stream.Read(buffer, 3, 3), 2) << "whole items only";

    // Seek allows a position past the length (7 + 3 = 10); HasError reports 1 until a write at 10
    // makes the length 11.
    ASSERT_TRUE(stream.Seek(3, SEEK_END));
    EXPECT_EQ(stream.Tell(), 10);
    EXPECT_EQ(stream.HasError(), 1) << "position past the length";
    ASSERT_EQ(stream.Write("!", 1, 1), 1);
    EXPECT_EQ(stream.Length(), 11);
    EXPECT_EQ(stream.HasError(), 0);
}

TEST(MemoryStream, GapAfterSeekingPastTheEndReadsAsZeros)
{
    // Grow the block so its spare room holds old data, then shrink the use.
    MemoryStream stream;
    std::vector<unsigned char> junk(1000, 0xAB);
    ASSERT_EQ(stream.Write(junk.data(), 1, 1000), 1000);
    MemoryStream fresh;
    // "head" at 0, then "tail" at 100 leaves a gap at offsets 4..99 that must read as zeros.
    ASSERT_EQ(fresh.Write("head", 1, 4), 4);
    ASSERT_TRUE(fresh.Seek(100, SEEK_SET));
    ASSERT_EQ(fresh.Write("tail", 1, 4), 4);
    ASSERT_EQ(fresh.Length(), 104);
    for (int i = 4; i < 100; ++i)
        ASSERT_EQ(fresh.Data()[i], 0) << "offset " << i;

    // The same inside an already allocated block.
    ASSERT_TRUE(stream.Seek(0, SEEK_SET));
    // Here the 10 bytes already allocate a block covering offset 500, so the gap 10..499 lies
    // inside it and must still be zeroed by the write past the end.
    MemoryStream reuse(nullptr, 0);
    ASSERT_EQ(reuse.Write(junk.data(), 1, 10), 10);
    ASSERT_TRUE(reuse.Seek(500, SEEK_SET));
    ASSERT_EQ(reuse.Write("x", 1, 1), 1);
    for (int i = 10; i < 500; ++i)
        ASSERT_EQ(reuse.Data()[i], 0) << "offset " << i;
}

TEST(MemoryStream, ReadLine)
{
    MemoryStream stream;
    const char text[] = "first\nsecond line\ntail";
    ASSERT_EQ(stream.Write(text, 1, static_cast<int>(strlen(text))), static_cast<int>(strlen(text)));
    stream.Seek(0, SEEK_SET);
    char line[64];
    // ReadLine works like fgets: it keeps the line feed, stores at most n - 1 bytes plus a
    // terminator, and the next call resumes mid-line.
    ASSERT_NE(stream.ReadLine(line, sizeof(line)), nullptr);
    EXPECT_STREQ(line, "first\n");
    char shortLine[5];
    ASSERT_NE(stream.ReadLine(shortLine, sizeof(shortLine)), nullptr);
    EXPECT_STREQ(shortLine, "seco") << "at most n-1 bytes";
    ASSERT_NE(stream.ReadLine(line, sizeof(line)), nullptr);
    EXPECT_STREQ(line, "nd line\n");
    EXPECT_EQ(stream.ReadLine(line, sizeof(line)), nullptr) << "data ends before a line feed";
}

TEST(FileStream, WithoutAFileEverythingFails)
{
    // A stream with no file fails every operation and reports -1 for position and length; Close
    // still succeeds.
    FileStream stream;
    char b;
    EXPECT_EQ(stream.Read(&b, 1, 1), 0);
    EXPECT_EQ(stream.Write(&b, 1, 1), 0);
    EXPECT_FALSE(stream.Seek(0, SEEK_SET));
    EXPECT_EQ(stream.Tell(), -1);
    EXPECT_EQ(stream.Length(), -1);
    EXPECT_FALSE(stream.Flush());
    EXPECT_TRUE(stream.AtEnd());
    EXPECT_EQ(stream.GetByte(), -1);
    EXPECT_EQ(stream.ReadLine(&b, 1), nullptr);
    EXPECT_TRUE(stream.Close());
}

TEST(FileStream, OwnsWhatItOpensButNotWhatItIsGiven)
{
    zelotest::ScratchDir dir("filestream");
    std::u16string path = dir.Path("data.bin");
    {
        FileStream stream;
        // A stream that opens the file by path owns the FILE, so its destructor closes it and
        // flushes the 11 bytes to disk.
        ASSERT_TRUE(stream.Open(path.c_str(), "w+b"));
        ASSERT_EQ(stream.Write("hello world", 1, 11), 11);
        EXPECT_EQ(stream.Length(), 11);
        ASSERT_TRUE(stream.Seek(6, SEEK_SET));
        EXPECT_EQ(stream.Length(), 11);
        EXPECT_EQ(stream.Tell(), 6) << "Length keeps the position";
        EXPECT_EQ(stream.GetByte(), 'w');
    }
    EXPECT_EQ(zelotest::ReadHostFile(dir.HostFile("data.bin")).size(), 11u) << "destruction closed and flushed";

    FILE* file = fopen(dir.HostFile("data.bin").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    {
        // A stream given an open FILE only borrows it: its Close succeeds but leaves the FILE open
        // for the test to seek, read and close.
        FileStream borrowed(file);
        char five[5];
        EXPECT_EQ(borrowed.Read(five, 5, 1), 1);
        EXPECT_TRUE(borrowed.Close());
    }
    // Still open: the stream did not own it.
    EXPECT_EQ(fseek(file, 0, SEEK_SET), 0);
    EXPECT_EQ(fgetc(file), 'h');
    fclose(file);

    FileStream missing;
    // Open fails when a folder on the path does not exist.
    EXPECT_FALSE(missing.Open(dir.Path("no/such/folder/x.bin").c_str(), "rb"));
}

} // namespace
