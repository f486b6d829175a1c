// A telnet peer that breaks the protocol: the decoder passes the data it can
// find and never hangs, grows or answers without end.
#include <gtest/gtest.h>

#include <string>

#include "platform/link/telnet_codec.h"

namespace verdax {
namespace {

using namespace std::string_literals;

TEST(TelnetHostileTest, MalformedNegotiationLosesNoLaterData) {
  const struct {
    const char* name;
    std::string stream;
  } cases[] = {
      {"subnegotiation never ended, then its end", "\xFF\xFA\x18"s + std::string(100000, 'x') + "\xFF\xF0ok"},
      {"SE with no SB", "\xFF\xF0ok"s},
      {"unknown command bytes", "\xFF\x01\xFF\x7Fok"s},
      {"option byte only in the next chunk", "\xFF\xFD"s},
      {"a storm of DO/DONT for every option",
       [] {
         std::string s;
         for (int i = 0; i < 256; ++i) s += "\xFF\xFD"s + static_cast<char>(i) + "\xFF\xFE"s + static_cast<char>(i);
         return s + "ok";
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetCodec codec;
    (void)codec.Start();
    std::string data = codec.Decode(c.stream);
    // Each request gets one answer at most.
    EXPECT_LE(codec.TakeReplies().size(), 3 * 2 * 256u);
    // The stream goes on afterwards (a pending option byte takes the 0x18).
    data += codec.Decode("\x18\xFF\xFF" "after");
    EXPECT_NE(data.find("\xFF" "after"), std::string::npos);
  }
}

}  // namespace
}  // namespace verdax
