// The confirmation list: its bytes towards the caller.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "transfer/transfer_list.h"
#include "transfer_fixture.h"

namespace verdax {
namespace {

using testing::TransferTest;

const std::string kGap(8, ' ');

class TransferListTest : public TransferTest {
 protected:
  TransferListTest() {
    fake.dir.Write("FILES/GAME.ZIP", std::string(900, 'g'));
    SetLocalDate(fake.dir.path() / "FILES/GAME.ZIP", 1995, 3, 7);
    WriteCatalogue({{"GAME.ZIP"}});
    fake.link.QueueInput("Q\r");  // any answer starts the transfer
  }

  static void SetLocalDate(const std::filesystem::path& file, int year, int month, int day) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    auto system = std::chrono::system_clock::from_time_t(std::mktime(&local));
    std::filesystem::last_write_time(file, std::chrono::file_clock::from_sys(system));
  }

  // What ShowTransferList sends for these file lines.
  std::string Expected(const std::vector<std::string>& fileLines) const {
    const ColourSet& c = session.terminal.colours;
    std::string bytes = " FileName:   " + kGap + "Date:   " + kGap + "Size:" +
                        c.colourCyanOnBlack + c.lineEnd;
    bytes += std::string(48, '=') + c.colourCyanOnBlack + c.lineEnd;
    for (const std::string& line : fileLines) bytes += line + c.colourBrightCyanOnBlack + c.lineEnd;
    bytes += std::string(42, '.') + "Hit Return to Begin Transfer." + c.colourBrightWhiteOnBlack +
             c.lineEnd;
    return bytes;
  }

  // The bytes sent before the echo of the caller's answer.
  std::string SentBeforeAnswer() const {
    const std::string& sent = fake.link.sent;
    size_t closing = sent.find("Hit Return to Begin Transfer.");
    if (closing == std::string::npos) return sent;
    size_t end = sent.find(session.terminal.colours.lineEnd, closing);
    return sent.substr(0, end + session.terminal.colours.lineEnd.size());
  }
};

TEST_F(TransferListTest, ListsNameDateAndSizeEightBlanksApart) {
  ShowTransferList(session, {"FILES\\GAME.ZIP", "C:\\NOWHERE\\LOST.ZIP"});
  EXPECT_EQ(SentBeforeAnswer(),
            Expected({" GAME.ZIP" + kGap + "3-7-1995" + kGap + "900",
                      " NOT FONUD!" + kGap + " N/A " + kGap + " N/A "}));
  EXPECT_NE(fake.console.ScreenText().find(" GAME.ZIP" + kGap + "3-7-1995" + kGap + "900"),
            std::string::npos);
  // The last lookup is what the DLF macros show afterwards.
  EXPECT_EQ(session.lastLookup.shownName, "NOT FONUD!");
  EXPECT_TRUE(fake.link.pending.empty() && fake.link.script.empty());
}

// The longest name vxsetup takes (50 bytes) is cut so its line fits the
// screen: the size is never pushed onto the next line.
TEST_F(TransferListTest, LongNameIsCutSoTheSizeStaysOnItsLine) {
  const std::string name = "newsletter-2026-" + std::string(30, 'x') + ".txt";
  ASSERT_EQ(name.size(), 50u);
  fake.dir.Write("FILES/" + name, std::string(3000, 'n'));
  SetLocalDate(fake.dir.path() / ("FILES/" + name), 1995, 3, 7);
  WriteCatalogue({{"GAME.ZIP"}, {"FILES/" + name}});
  ShowTransferList(session, {"FILES/" + name});
  const std::string line = " " + name.substr(0, 79 - 1 - 16 - 8 - 4) + kGap + "3-7-1995" + kGap + "3000";
  EXPECT_EQ(line.size(), 79u);
  EXPECT_EQ(SentBeforeAnswer(), Expected({line}));
}

// With a longer date and size the name is cut, and keeps its extension.
TEST_F(TransferListTest, CutNameKeepsItsExtension) {
  const std::string name = "newsletter-2026-" + std::string(30, 'x') + ".txt";
  fake.dir.Write("FILES/" + name, std::string(1234567, 'n'));
  SetLocalDate(fake.dir.path() / ("FILES/" + name), 2026, 12, 31);
  WriteCatalogue({{"FILES/" + name}});
  ShowTransferList(session, {"FILES/" + name});
  const std::string shown = "newsletter-2026-" + std::string(24, 'x') + "~.txt";
  const std::string line = " " + shown + kGap + "12-31-2026" + kGap + "1234567";
  EXPECT_EQ(line.size(), 79u);
  EXPECT_EQ(SentBeforeAnswer(), Expected({line}));
}

TEST_F(TransferListTest, EmptyBatchShowsOnlyTheFrame) {
  ShowTransferList(session, {});
  EXPECT_EQ(SentBeforeAnswer(), Expected({}));
}

}  // namespace
}  // namespace verdax
