// The scrambler's key stream and its block layout, on disk and in memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "terminal/scrambler.h"
#include "test_support.h"

namespace verdax {
namespace {

using testing::FakeHost;

// Ten distinct bytes, so a wrong index into the key shows up as a wrong byte. The i % 10 and i /
// 10 in the first test rely on this length.
const std::string kKey = "0123456789";

// The factor 7 alone would repeat after 256 bytes; i / 251 breaks that period, so a misplaced
// block does not look right by chance. Byte 0 is 0, and byte 256 is (1792 + 1) & 0xff = 1.
std::string Varied(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

// Goes through uint8_t so that bytes from 128 up enter the sums as 128 to 255, whether plain char
// is signed or not.
uint8_t At(const std::string& s, size_t i) { return static_cast<uint8_t>(s[i]); }

TEST(ScrambleTextTest, KeyBytePlusOneAddendPerPass) {
  // Zeros come out as the bare key stream, and 25 bytes cover two passes over the key and half of
  // a third. Byte 12 must be key byte 2 plus twice the addend, modulo 256.
  std::string data(25, '\0');
  ScrambleText(data, kKey);
  const auto addend = static_cast<uint8_t>(At(data, 0) - At(kKey, 0));
  // With a zero addend the loop below would also accept a stream that merely repeats the key.
  ASSERT_NE(addend, 0);
  for (size_t i = 0; i < data.size(); ++i)
    EXPECT_EQ(At(data, i), static_cast<uint8_t>(At(kKey, i % 10) + addend * (i / 10 + 1))) << i;
}

TEST(ScrambleTextTest, EveryCallStartsFromTheKey) {
  // The cut at 10 falls on a pass boundary: byte 10 of the whole has two addends on key byte 0,
  // while the same byte at the start of split2 has one. So the heads agree and the tails differ.
  std::string whole = Varied(25), split1 = whole.substr(0, 10), split2 = whole.substr(10);
  const std::string original = whole;
  ScrambleText(whole, kKey);
  ScrambleText(split1, kKey);
  ScrambleText(split2, kKey);
  EXPECT_EQ(whole.substr(0, 10), split1);
  EXPECT_NE(whole.substr(10), split2);
  ScrambleText(whole, kKey);
  EXPECT_EQ(whole, original);
}

TEST(ScrambleTextTest, UnusableKeyLeavesDataAlone) {
  const std::string original = Varied(50);
  for (const std::string& key : {std::string(), std::string(MAX_KEY_LENGTH + 1, 'k')}) {
    std::string data = original;
    ScrambleText(data, key);
    EXPECT_EQ(data, original) << key.size();
  }
  // A key of exactly MAX_KEY_LENGTH still works, which puts the limit between this length and the
  // next.
  std::string data = original;
  ScrambleText(data, std::string(MAX_KEY_LENGTH, 'k'));
  EXPECT_NE(data, original);
}

TEST(ScreenFileKeyTest, TenPrintableBytes) {
  ASSERT_EQ(ScreenFileKey().size(), 10u);
  for (char c : ScreenFileKey()) EXPECT_TRUE(c >= 32 && c < 127);
}

class ScrambleFileTest : public ::testing::Test {
 protected:
  // Scrambles a file of zero bytes, which leaves the key stream of each block.
  std::string StreamOfFile(size_t size) {
    fake.dir.Write("zero.bin", std::string(size, '\0'));
    ScrambleFile(*fake.files, "zero.bin", kKey);
    return fake.dir.Read("zero.bin");
  }
  FakeHost fake;
};

struct LayoutCase {
  size_t size;
  size_t block;  // every block but the last
};

TEST_F(ScrambleFileTest, BlockLayouts) {
  // 4100 bytes with a 10-byte key: a first block of 4096, one fresh key stream.
  const std::string reference = StreamOfFile(4100).substr(0, SCRAMBLE_BLOCK);
  // 10003 bytes give blocks of 4093, 4093 and 1817; 20000 give four of 4096 and one of 3616. The
  // block size depends on the file size, so a change to that choice changes files already
  // scrambled.
  for (const LayoutCase c : {LayoutCase{5, 5}, LayoutCase{10003, 4093}, LayoutCase{20000, 4096}}) {
    SCOPED_TRACE(c.size);
    const std::string stream = StreamOfFile(c.size);
    ASSERT_EQ(stream.size(), c.size);
    for (size_t start = 0; start < c.size; start += c.block) {
      const size_t length = std::min(c.block, c.size - start);
      EXPECT_TRUE(stream.compare(start, length, reference, 0, length) == 0)
          << "block at " << start << " is not a fresh key stream";
    }
  }
}

TEST_F(ScrambleFileTest, SecondCallRestores) {
  const std::string original = Varied(10003);
  fake.dir.Write("mx010.001", original);
  ScrambleFile(*fake.files, "mx010.001", ScreenFileKey());
  const std::string scrambled = fake.dir.Read("mx010.001");
  EXPECT_EQ(scrambled.size(), original.size());
  EXPECT_NE(scrambled, original);
  ScrambleFile(*fake.files, "mx010.001", ScreenFileKey());
  EXPECT_EQ(fake.dir.Read("mx010.001"), original);
}

TEST_F(ScrambleFileTest, EmptyFileStaysEmpty) {
  fake.dir.Write("empty", "");
  ScrambleFile(*fake.files, "empty", kKey);
  EXPECT_TRUE(fake.dir.Exists("empty"));
  EXPECT_EQ(fake.dir.Read("empty"), "");
}

TEST_F(ScrambleFileTest, UnusableKeyLeavesFileAlone) {
  const std::string original = Varied(300);
  fake.dir.Write("plain", original);
  ScrambleFile(*fake.files, "plain", "");
  ScrambleFile(*fake.files, "plain", std::string(MAX_KEY_LENGTH + 1, 'k'));
  EXPECT_EQ(fake.dir.Read("plain"), original);
}

TEST_F(ScrambleFileTest, MissingFileIsNotCreated) {
  ScrambleFile(*fake.files, "missing", kKey);
  EXPECT_FALSE(fake.dir.Exists("missing"));
}

TEST_F(ScrambleFileTest, BytesInMemoryMatchFile) {
  for (size_t size : {0, 1, 5, 10, 44, 4096, 4097, 10003, 20000}) {
    for (const std::string& key : {kKey, std::string("k"), std::string(MAX_KEY_LENGTH, 'z')}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, key of " + std::to_string(key.size()));
      const std::string original = Varied(size);
      // ScrambleFile works in place, so each round has to put the plain bytes back first.
      fake.dir.Write("screen", original);
      ScrambleFile(*fake.files, "screen", key);
      const std::string onDisk = fake.dir.Read("screen");
      EXPECT_EQ(ScrambleBytes(original, key), onDisk);
      EXPECT_EQ(ScrambleBytes(onDisk, key), original);
    }
  }
}

}  // namespace
}  // namespace verdax
