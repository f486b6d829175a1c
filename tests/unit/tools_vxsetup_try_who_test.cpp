// vxsetup try --telnet's drop file and command line, and who --json.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/host_file_io.h"
#include "platform/process_identity.h"
#include "call/node_status.h"
#include "vxsetup_run.h"

namespace verdax {
namespace {

using testing::RunVxsetupOn;
using testing::ScratchDir;

// Runs vxsetup on scratch board directories and checks its exit codes, its output and the files it
// leaves behind. The try test points TMPDIR at a scratch directory, runs one telnet and one local
// call there, then reads both drop files back line by line. The JSON tests call the string escaper
// directly, then lay out lock and status files for a live node, a gone one and an unreadable one,
// and compare the whole array that who prints.
const std::string kScreens = std::string(VERDAX_SOURCE_DIR) + "/screens";

std::vector<std::string> Lines(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // getline splits at the line feed only, so a CRLF file leaves its carriage return at the end
    // of each line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The telnet call's DOOR.SYS names COM1: and the caller's time, and the door
// is started with the loopback listener behind COM1.
TEST(VxsetupTryTelnet, TheDropFileAndTheDoorsLinkForOneTelnetCall) {
  ScratchDir board;
  ASSERT_EQ(RunVxsetupOn(board, {"init", "--screens", kScreens}).code, 0);
  ScratchDir tmp;
  const char* oldTmp = std::getenv("TMPDIR");
  // Copied into a string because setenv may invalidate the pointer getenv returned.
  const std::string savedTmp = oldTmp != nullptr ? oldTmp : "";
  // With a temporary directory of their own, the two runs leave the only entries in it, so they
  // can be found and counted below.
  setenv("TMPDIR", tmp.path().c_str(), 1);
  const auto tried = RunVxsetupOn(board, {"try", "--telnet", "2424", "--print", "--minutes", "30",
                                          "--name", "Ann Caller", "--level", "95"});
  const auto local = RunVxsetupOn(board, {"try", "--print"});
  // Put back before the ASSERTs, since a failed ASSERT returns at once and would leave later tests
  // with this TMPDIR. A variable that was unset is unset again, not left empty.
  if (oldTmp != nullptr) setenv("TMPDIR", savedTmp.c_str(), 1); else unsetenv("TMPDIR");
  ASSERT_EQ(tried.code, 0) << tried.err;
  ASSERT_EQ(local.code, 0) << local.err;
  EXPECT_NE(tried.out.find(" VERDAX_COM1='telnet:listen:127.0.0.1:2424' "), std::string::npos)
      << tried.out;
  EXPECT_EQ(local.out.find("VERDAX_COM1"), std::string::npos) << local.out;

  // Directory order is unspecified, so the two files are told apart by their first line, not by
  // which run came first.
  std::vector<std::vector<std::string>> doorSys;
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) {
    doorSys.push_back(Lines(entry.path() / "drop" / "DOOR.SYS"));
    std::filesystem::remove_all(entry.path());
  }
  ASSERT_EQ(doorSys.size(), 2u);
  // The telnet try's has the caller given; the local one's the defaults.
  if (doorSys[0][0] != "COM1:") std::swap(doorSys[0], doorSys[1]);
  const std::vector<std::string>& telnet = doorSys[0];
  const std::vector<std::string>& plain = doorSys[1];
  ASSERT_EQ(telnet.size(), 52u);
  EXPECT_EQ(telnet[0], "COM1:");
  EXPECT_EQ(telnet[9], "Ann Caller");
  EXPECT_EQ(telnet[14], "95");
  EXPECT_EQ(telnet[17], "1800");  // seconds left
  EXPECT_EQ(telnet[18], "30");    // minutes left
  ASSERT_EQ(plain.size(), 52u);
  EXPECT_EQ(plain[0], "COM0:");
  // Without --minutes the call gets 60 minutes, so 60 * 60 = 3600 seconds.
  EXPECT_EQ(plain[17], "3600");
  EXPECT_EQ(plain[18], "60");

  // 65535 is the highest TCP port, so 65536 is the first number past the range.
  for (const char* bad : {"0", "65536", "port"}) {
    EXPECT_EQ(RunVxsetupOn(board, {"try", "--telnet", bad}).code, 2) << bad;
  }
  EXPECT_EQ(RunVxsetupOn(board, {"try", "--minutes", "0", "--print"}).code, 2);
}

// Every string escaped down to ASCII JSON whatever bytes it holds.
TEST(VxsetupWhoJson, StringsAreEscapedDownToAscii) {
  // The text with a NUL needs its length given, or the string would end before it. U+1F600 lies
  // above U+FFFF and becomes a surrogate pair: less 0x10000 it is 0xF600, whose upper ten bits
  // 0x3D give d83d and lower ten 0x200 give de00.
  const struct {
    std::string text, json;
  } cases[] = {
      {"ANN \"THE\" CALLER\\", R"("ANN \"THE\" CALLER\\")"},
      {"EVE \x1b[2J\x7f\r\n\t", R"("EVE \u001b[2J\u007f\u000d\u000a\u0009")"},
      {std::string("NUL\0", 4), R"("NUL\u0000")"},
      {"Jos\x82 P\x94l \xb0", R"("Jos\u00e9 P\u00f6l \u2591")"},  // code page 437
      {"J\xc3\xb6rg \xc2\x85 \xf0\x9f\x98\x80", R"("J\u00f6rg \u0085 \ud83d\ude00")"},  // UTF-8
      {"\xc0\xaf overlong", R"("\u2514\u00bb overlong")"},  // no UTF-8: code page 437
  };
  for (const auto& c : cases) EXPECT_EQ(vxsetup::JsonString(c.text), c.json) << c.text;
}

// who --json: the nodes who shows, the gone one cleared as who clears it.
TEST(VxsetupWhoJson, TheNodesWhoShowsAsAJsonArray) {
  ScratchDir board;
  EXPECT_EQ(RunVxsetupOn(board, {"who", "--json"}).out, "[]\n");
  // A node is live while its lock is held.
  const LockAttempt lock = TakeHostLockFile((board.path() / "verdax-node10.lock").string());
  ASSERT_NE(lock.held, nullptr);
  NodeStatusRecord live;
  live.process = OwnProcess();
  live.node = "10";
  live.caller = "Jos\xc3\xa9 \\ CALLER";
  live.level = 20;
  live.since = "2001-01-02T04:30:12";
  // 41.5 minutes are shown as 42, the started minute counting whole. The 30 seconds to spare keep
  // that answer while the test runs.
  live.endsAt = static_cast<int64_t>(std::time(nullptr)) + 41 * 60 + 30;
  live.doing = "transfer: file 1 of 2, 512 of 900 bytes, 9000 cps";
  // The copy still has an end time and a doing text, yet who must print null and an empty string
  // for a gone node.
  NodeStatusRecord gone = live;
  gone.node = "2";
  gone.caller = "GONE CALLER";
  gone.process.startTicks += 1;  // its number now belongs to another process
  board.Write("verdax-node10.status", EncodeNodeStatus(live));
  board.Write("verdax-node2.status", EncodeNodeStatus(gone));
  // Not a status record: the node is listed as unknown with no further fields, and its file is
  // left in place.
  board.Write("verdax-node3.status", "not mine");

  const auto who = RunVxsetupOn(board, {"who", "--json"});
  ASSERT_EQ(who.code, 0) << who.err;
  // Nodes are ordered by number, 2, 3, 10; ordered as text, 10 would come first.
  EXPECT_EQ(who.out,
            "[\n"
            "  {\"node\": \"2\", \"state\": \"gone\", \"caller\": \"GONE CALLER\", \"level\": 20, "
            "\"since\": \"2001-01-02T04:30:12\", \"minutesLeft\": null, \"doing\": \"\"},\n"
            "  {\"node\": \"3\", \"state\": \"unknown\"},\n"
            "  {\"node\": \"10\", \"state\": \"on-line\", \"caller\": \"Jos\\u00e9 \\\\ CALLER\", "
            "\"level\": 20, \"since\": \"2001-01-02T04:30:12\", \"minutesLeft\": 42, "
            "\"doing\": \"transfer: file 1 of 2, 512 of 900 bytes, 9000 cps\"}\n"
            "]\n");
  EXPECT_FALSE(board.Exists("verdax-node2.status"));
  EXPECT_TRUE(board.Exists("verdax-node3.status"));
  EXPECT_EQ(RunVxsetupOn(board, {"who", "--json", "--watch"}).code, 2);
}

}  // namespace
}  // namespace verdax
