// Keys as fast as a terminal sends them, to the real door on a pty and over
// telnet: all in one write, 0.1 ms, 1 ms and 30 ms apart, and byte by byte.
// Keys typed ahead on the selection screen answer the prompts that follow in
// order; a screen the caller is to read or confirm takes none of the keys of
// the answer that asked for it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <tuple>

#include "e2e_support.h"
#include "telnet_caller.h"

namespace verdax::e2e {
namespace {

enum class Line { kPty, kTelnet };

struct Spread {
  const char* name;
  int gapUs;         // between writes
  bool byteByByte;   // one write a byte; else the whole text in one write
};
const Spread kSpreads[] = {{"Together", 0, false},
                           {"TenthMsApart", 100, true},
                           {"OneMsApart", 1000, true},
                           {"ThirtyMsApart", 30000, true},
                           {"ByteByByte", 0, true}};

void PrintTo(const Spread& spread, std::ostream* os) { *os << spread.name; }
void PrintTo(Line line, std::ostream* os) { *os << (line == Line::kPty ? "pty" : "telnet"); }

// The door and its caller on either line, read and written the same way.
class Call {
 public:
  Call(const Board& board, Line line) {
    DoorOptions options;
    options.environment["PATH"] = std::string(VERDAX_BINARY_DIR) + ":/usr/bin:/bin";
    if (line == Line::kTelnet) {
      const int port = FreeTcpPort();
      options.caller = CallerSide::kNone;
      options.environment["VERDAX_COM1"] = "telnet:listen:127.0.0.1:" + std::to_string(port);
      door = std::make_unique<DoorProcess>(board, options);
      const int fd = ConnectTcp(port, 15000);
      if (fd >= 0) telnet = std::make_unique<TelnetCaller>(fd);
    } else {
      door = std::make_unique<DoorProcess>(board, options);
    }
  }
  [[nodiscard]] bool Ready() const { return door && (telnet || !IsTelnet()); }
  [[nodiscard]] bool IsTelnet() const { return telnet != nullptr; }
  void Send(const std::string& bytes) {
    if (telnet) {
      telnet->Send(bytes);
    } else {
      (void)door->Write(bytes);
    }
  }
  void Type(const std::string& keys, const Spread& spread) {
    if (!spread.byteByByte) return Send(keys);
    for (const char key : keys) {
      Send(std::string(1, key));
      if (spread.gapUs > 0) usleep(static_cast<useconds_t>(spread.gapUs));
    }
  }
  bool ReadUntil(const std::string& needle, int timeoutMs = 15000) {
    return telnet ? telnet->ReadUntil(needle, timeoutMs) : door->ReadUntil(needle, timeoutMs);
  }
  [[nodiscard]] const std::string& Received() const {
    return telnet ? telnet->Received() : door->Received();
  }
  // Whatever arrives in the next ms milliseconds.
  void Settle(int ms) {
    if (telnet) {
      (void)telnet->ReadUntil("\x01never\x01", ms);
    } else {
      door->ReadFor(ms);
    }
  }
  void Hangup() {
    if (telnet) telnet->Close();
    door->CloseCaller();
  }

  std::unique_ptr<DoorProcess> door;
  std::unique_ptr<TelnetCaller> telnet;
};

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class TypeAhead : public ::testing::TestWithParam<std::tuple<Line, Spread>> {
 protected:
  void SetUp() override {
    std::string problem;
    ASSERT_TRUE(PrepareSampleBoard(board, &problem)) << problem;
    call = std::make_unique<Call>(board, std::get<0>(GetParam()));
    ASSERT_TRUE(call->Ready()) << call->door->StandardError();
    ASSERT_TRUE(call->ReadUntil(kPrompt)) << call->door->ScreenDump();
    ASSERT_TRUE(call->door->WaitForScreen(kPrompt)) << call->door->ScreenDump();
  }
  void TearDown() override {
    if (!call) return;
    call->Hangup();
    EXPECT_EQ(call->door->WaitExit(15000), 0) << call->door->ScreenDump();
  }
  [[nodiscard]] const Spread& spread() const { return std::get<1>(GetParam()); }

  Board board;
  std::unique_ptr<Call> call;
};

// N, Enter, P, Enter, 3, Enter: page 2, page 1, entry 3 marked; each page
// drawn once.
TEST_P(TypeAhead, KeysAnswerThePromptsThatFollowInOrder) {
  const size_t before = call->Received().size();
  call->Type("N\rP\r3\r", spread());
  ASSERT_TRUE(call->ReadUntil("\x1b[7;5H\x1b[1;36;40m*")) << call->Received().substr(before);
  ASSERT_TRUE(call->door->WaitForScreen("<*>  [ 3]")) << call->door->ScreenDump();
  call->Settle(300);
  EXPECT_NE(call->door->ScreenDump().find("[ 1]"), std::string::npos) << call->door->ScreenDump();
  EXPECT_EQ(CountOf(call->Received().substr(before), "\x1b[2J"), 2);
}

// The answer's own second CR neither starts the transfer nor dismisses a
// notice or help; Enter typed once the screen is up does.
TEST_P(TypeAhead, ScreensToBeReadTakeNoKeyOfTheAnswerBeforeThem) {
  const struct {
    const char* name;
    std::string before;  // keys answered first, one prompt at a time
    std::string keys;
    std::string shown;   // the screen's last words, on both screens
    std::string after;   // what the caller gets once the screen is answered
  } cases[] = {
      {"ForcedNotice", "", "Q\r\r", "Press Enter to go on.", kPrompt},
      {"Help", "", "H\r\r", "Press Enter to go back to the file list.", kPrompt},
      {"RefusedNotice", "N\r", "14\r\r", "Press Enter to go on.", kPrompt},
      // Last: the transfer holds the call.
      {"ConfirmationList", "", "D\r\r", "Hit Return to Begin Transfer.", "**\x18" "B00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.before.empty()) {
      call->Send(c.before);
      ASSERT_TRUE(call->ReadUntil(kPrompt)) << call->door->ScreenDump();
      ASSERT_TRUE(call->door->WaitForScreen("[14]")) << call->door->ScreenDump();
    }
    call->Type(c.keys, spread());
    ASSERT_TRUE(call->ReadUntil(c.shown)) << call->Received();
    ASSERT_TRUE(call->door->WaitForScreen(c.shown)) << call->door->ScreenDump();
    call->Settle(100);  // the rest of the screen, drawn by now
    const size_t shownAt = call->Received().size();
    call->Settle(500);
    EXPECT_EQ(call->Received().size(), shownAt) << call->Received().substr(shownAt);
    EXPECT_NE(call->door->ScreenDump().find(c.shown), std::string::npos)
        << call->door->ScreenDump();
    call->Send("\r");
    ASSERT_TRUE(call->ReadUntil(c.after)) << call->Received().substr(shownAt);
    if (c.after == kPrompt) {
      ASSERT_TRUE(call->door->WaitForScreen(kPrompt)) << call->door->ScreenDump();
    }
  }
}

std::string Name(const ::testing::TestParamInfo<std::tuple<Line, Spread>>& info) {
  return std::string(std::get<0>(info.param) == Line::kPty ? "Pty" : "Telnet") +
         std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Lines, TypeAhead,
                         ::testing::Combine(::testing::Values(Line::kPty, Line::kTelnet),
                                            ::testing::ValuesIn(kSpreads)),
                         Name);

}  // namespace
}  // namespace verdax::e2e
