// The caller-charset edge: what a UTF-8 caller receives and what their keys
// become; a CP437 caller's bytes pass untouched both ways.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/caller_charset.h"
#include "terminal/input.h"
#include "test_support.h"

namespace verdax {
namespace {

using testing::FakeHost;

// A host whose caller link is the charset edge in front of the memory link.
struct CharsetHost {
  CharsetHost() {
    int16_t irq = 0;
    fake.link.OpenPort(1, irq, 8, 0, 19200, 0, 0);
    edge.SetCharset(CallerCharset::kUtf8);
    BuildColourSet(terminal.colours);
  }
  // Members are built in the order declared, and each takes the ones above it: the edge wraps
  // fake.link, the host gets the edge instead of that link, and the terminal sits on the host. A
  // member moved up would be built from one that does not exist yet.
  FakeHost fake;
  CallerCharsetLink edge{fake.link};
  Host host{edge, fake.console, fake.clock, *fake.files, fake.runner, fake.environment};
  Terminal terminal{host};
};

TEST(CallerCharsetTest, Utf8CallerReceivesGlyphs) {
  struct Case {
    const char* name;
    std::vector<std::string> sends;
    std::string received;
  };
  // The control-byte row states its length, 8, because a plain literal would stop at the final
  // NUL. ESC [2J gains ESC [H behind it, but ESC [22J and ESC [2K do not, so the whole sequence
  // has to match.
  const Case cases[] = {
      {"frame", {"\xd5\xcd\xd1\xb8\xb3\xc6\xb5\xd4\xbe"}, "╒═╤╕│╞╡╘╛"},
      {"colours and position untouched", {"\x1b[5;3H\x1b[1;37;40m\xdb 7"},
       "\x1b[5;3H\x1b[1;37;40m█ 7"},
      {"control bytes as they are", {std::string("\x07\x08\x0c\r\n\x1b\x01\x00", 8)},
       std::string("\x07\x08\x0c\r\n\x1b\x01\x00", 8)},
      {"upper half", {"\x80\xe1\xfe\xff"}, "Çß■\u00a0"},
      {"clear then home", {"\x1b[40m\x1b[2J"}, "\x1b[40m\x1b[2J\x1b[H"},
      {"clear split across sends", {"\x1b[", "2", "J", "x"}, "\x1b[2J\x1b[Hx"},
      {"no home for other erases", {"\x1b[2K\x1b[J\x1b[22J"}, "\x1b[2K\x1b[J\x1b[22J"},
      {"escape twice then clear", {"\x1b\x1b[2J"}, "\x1b\x1b[2J\x1b[H"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host per case, so a half-read escape sequence or bytes already sent do not leak into
    // the next one.
    CharsetHost h;
    for (const std::string& text : c.sends) h.edge.SendText(text);
    EXPECT_EQ(h.fake.link.sent, c.received);
  }
}

TEST(CallerCharsetTest, Cp437CallerIsPassedThrough) {
  CharsetHost h;
  h.edge.SetCharset(CallerCharset::kCp437);
  std::string every;
  for (int byte = 0; byte < 256; ++byte) every.push_back(static_cast<char>(byte));
  h.edge.SendText(every + "\x1b[2J");
  EXPECT_EQ(h.fake.link.sent, every + "\x1b[2J");
  // In UTF-8 these three bytes are one box character; here they must be read as three keys, not as
  // the single byte C4.
  h.fake.link.pending = "\xe2\x94\x80";
  std::string read;
  while (h.edge.DataWaiting() != 0) read.push_back(static_cast<char>(h.edge.ReadByte()));
  EXPECT_EQ(read, "\xe2\x94\x80");
}

// ReadLine on a UTF-8 caller: one character is one key, and keeps the rules
// of a one-byte key (two keys end the answer, Backspace takes one back).
TEST(CallerCharsetTest, Utf8KeysBecomeCp437Bytes) {
  struct Case {
    const char* name;
    std::vector<std::string> arrivals;  // 100 ms apart
    std::string result, echoed;
  };
  // Glyphs that CP437 keeps at control positions are dropped: E2 98 BA would otherwise become byte
  // 01. "\xc3" "5" is in two pieces because the hex escape would take the 5 as another digit.
  const Case cases[] = {
      {"one accented letter", {"\xc3\xa9", "\r"}, "\x82", "é"},
      {"a box character split across arrivals", {"\xe2\x94", "\x80", "\r"}, "\xc4", "─"},
      {"two characters end the answer", {"\xc3\xa9", "\xc3\xbc"}, "\x82\x81", "éü"},
      {"backspace takes a character back", {"\xc3\xa9", "\x7f", "5", "\r"}, "5", "é\b \b5"},
      {"no glyph: ignored", {"\xe2\x82\xac", "\xf0\x9f\x98\x80", "7", "\r"}, "7", "7"},
      {"control-range glyph: ignored", {"\xe2\x98\xba", "\xe2\x8c\x82", "\r"}, "", ""},
      {"broken bytes: ignored", {"\x80", "\xc3" "5", "\xff", "\r"}, "5", "5"},
      {"plain keys as they are", {"N", "\r"}, "N", "N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CharsetHost h;
    int64_t at = 100;
    for (const std::string& bytes : c.arrivals) {
      h.fake.link.ArriveAt(at, bytes);
      at += 100;
    }
    EXPECT_EQ(ReadLine(h.terminal), c.result);
    // The echo passes the edge too: byte 82 from ReadLine goes out as the two bytes of é.
    EXPECT_EQ(h.fake.link.sent, c.echoed);
  }
}

TEST(CallerCharsetTest, FlushDropsAHalfCharacter) {
  CharsetHost h;
  h.fake.link.pending = "\xe2\x94";
  EXPECT_EQ(h.edge.DataWaiting(), 0);
  h.edge.FlushInput();
  // Had the half survived the flush, 80 would complete it and C4 would be read first. Alone, 80 is
  // ignored and A comes next.
  h.fake.link.pending = "\x80" "A";
  EXPECT_NE(h.edge.DataWaiting(), 0);
  EXPECT_EQ(h.edge.ReadByte(), 'A');
}

}  // namespace
}  // namespace verdax
