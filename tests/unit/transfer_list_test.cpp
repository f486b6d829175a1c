// The confirmation list: its bytes towards the caller, and how tosend.lst is read.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "transfer/list_file.h"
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
  fake.dir.Write("list", Path("FILES/GAME.ZIP") + "\r\nC:\\NOWHERE\\LOST.ZIP\r\n");
  ShowTransferList(session, Path("list"));
  EXPECT_EQ(SentBeforeAnswer(),
            Expected({" GAME.ZIP" + kGap + "3-7-1995" + kGap + "900",
                      " NOT FONUD!" + kGap + " N/A " + kGap + " N/A "}));
  EXPECT_NE(fake.console.ScreenText().find(" GAME.ZIP" + kGap + "3-7-1995" + kGap + "900"),
            std::string::npos);
  // The last lookup is what the DLF macros show afterwards.
  EXPECT_EQ(session.lastLookup.shownName, "NOT FONUD!");
  EXPECT_TRUE(fake.link.pending.empty() && fake.link.script.empty());
}

TEST_F(TransferListTest, EmptyOrMissingListShowsOnlyTheFrame) {
  fake.dir.Write("empty", "");
  ShowTransferList(session, Path("empty"));
  EXPECT_EQ(SentBeforeAnswer(), Expected({}));

  fake.link.sent.clear();
  fake.link.QueueInput("\r");
  ShowTransferList(session, Path("missing"));
  EXPECT_EQ(SentBeforeAnswer(), Expected({}));
}

struct SplitCase {
  const char* name;
  std::string contents;
  std::vector<std::string> lines;
};

// The case's name, so test listings show it instead of the object's bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class ReadTransferListTest : public TransferTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(ReadTransferListTest, SplitsAtEveryLineEnd) {
  fake.dir.Write("list", GetParam().contents);
  EXPECT_EQ(ReadTransferList(*fake.files, Path("list")), GetParam().lines);
}

std::string ManyLines(int count) {
  std::string text;
  for (int n = 1; n <= count; ++n) text += "F" + std::to_string(n) + "\r\n";
  return text;
}

std::vector<std::string> Names(int count) {
  std::vector<std::string> names;
  for (int n = 1; n <= count; ++n) names.push_back("F" + std::to_string(n));
  return names;
}

INSTANTIATE_TEST_SUITE_P(
    LineEnds, ReadTransferListTest,
    ::testing::Values(SplitCase{"CrLf", "A\r\nB\r\n", {"A", "B"}},
                      SplitCase{"LfOnly", "A\nB\n", {"A", "B"}},
                      SplitCase{"LoneCr", "A\rB\r", {"A", "B"}},
                      SplitCase{"NoFinalLineEnd", "A\r\nB", {"A", "B"}},
                      SplitCase{"BlankSlotKept", "A\r\n\r\nB\r\n", {"A", "", "B"}},
                      SplitCase{"Empty", "", {}},
                      SplitCase{"CutAtFiftyTwo", ManyLines(60), Names(52)}),
    ::testing::PrintToStringParamName());

TEST_F(TransferTest, MissingListReadsAsEmpty) {
  EXPECT_TRUE(ReadTransferList(*fake.files, Path("no-such.lst")).empty());
}

}  // namespace
}  // namespace verdax
