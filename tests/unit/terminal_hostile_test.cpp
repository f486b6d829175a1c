// A caller who floods the line or sends NUL and 0xFF storms, and a display
// file of one enormous line: the door reads short lines and goes on.
#include <gtest/gtest.h>

#include <string>

#include "terminal/display_file.h"
#include "terminal/input.h"
#include "terminal/program_end.h"
#include "test_support.h"

namespace verdax::testing {
namespace {

TEST(TerminalHostileTest, FloodsAndStormsGiveShortLinesAndTheNextLineIsRead) {
  const struct {
    const char* name;
    std::string flood;
  } cases[] = {
      {"4 MB of letters", std::string(4 << 20, 'A')},
      {"NUL storm", std::string(1 << 20, '\0')},
      {"0xFF storm", std::string(1 << 20, '\xFF')},
      {"CR storm", std::string(1 << 20, '\r')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost fake;
    Terminal terminal(fake.host);
    int16_t irq = 0;
    fake.link.OpenPort(1, irq, 8, 0, 38400, 3, 0);
    fake.link.QueueInput(c.flood);
    fake.link.QueueInput("Q\r");
    std::string line = ReadLine(terminal);
    EXPECT_LE(line.size(), 256u);
    EXPECT_TRUE(fake.link.pending.empty());  // the rest of the flood is not kept
    EXPECT_LE(fake.link.sent.size(), 512u);  // nor echoed
    if (line != "Q\r") {
      EXPECT_EQ(ReadLine(terminal), "Q\r");
    }
  }
}

TEST(TerminalHostileTest, DisplayFileOfOneMegabyteLine) {
  MacroValues values;
  values.firstName = "Ann";
  const std::string line = std::string(1 << 20, 'x') + "@FIRST@";
  const std::vector<std::string> lines = PrepareDisplayLines(line, values, "\r\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), (1u << 20) + 3 + 2);
  EXPECT_EQ(lines[0].substr(lines[0].size() - 5), "Ann\r\n");
}

}  // namespace
}  // namespace verdax::testing
