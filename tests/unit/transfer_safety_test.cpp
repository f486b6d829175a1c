// What the door hands to the host: the protocol program runs with no shell
// between, and nothing the door creates is writable by every user.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/host_factories.h"
#include "session/forced_steps.h"
#include "transfer/download.h"
#include "transfer_fixture.h"

namespace verdax::testing {
namespace {

namespace fs = std::filesystem;

// Even under a umask of 0 (a board started from a careless script).
class NoUmask {
 public:
  // umask returns the mask it replaces, and the mask belongs to the whole process: unless the
  // destructor puts it back, later tests would create files under 0.
  NoUmask() : saved_(umask(0)) {}
  ~NoUmask() { umask(saved_); }

 private:
  mode_t saved_;
};

class TransferSafetyTest : public TransferTest {
 protected:
  TransferSafetyTest() {
    fake.dir.Write("GAME.ZIP", "game");
    // A program directory whose name a shell would take apart.
    probeDir = fake.dir.path() / "pro grams; touch SHELL1 $(touch SHELL2)";
    // The probe writes one argument a line to args.txt beside itself, then the octal mode of the
    // file its last argument names, without the "@". The mode is taken while the program runs, as
    // the program itself sees the list.
    fake.dir.Write(fs::relative(probeDir / "probe", fake.dir.path()).string(),
                   "#!/bin/sh\n"
                   "here=$(dirname \"$0\")\n"
                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$here/args.txt\"\n"
                   "for a; do last=$a; done\n"
                   "stat -c %a \"${last#@}\" > \"$here/listmode.txt\"\n");
    fs::permissions(probeDir / "probe", fs::perms::owner_all);
    session.config.protocolProgram = (probeDir / "probe").string();
    link.open = true;
  }
  static bool WorldWritable(const fs::path& path) {
    return (fs::status(path).permissions() & fs::perms::others_write) != fs::perms::none;
  }

  fs::path probeDir;
  MemoryLink link;  // not a host link: the program's standard streams are /dev/null
  std::unique_ptr<ProgramRunner> runner = MakeHostRunner(link, fake.console, *fake.files);
  // Only the runner differs from the fake host. Members are built in declaration order, so link
  // and runner must stay above the Host that refers to them.
  Host realHost{fake.link, fake.console, fake.clock, *fake.files, *runner, fake.environment};
};

TEST_F(TransferSafetyTest, SettingsAndNamesWithShellSyntaxAreOnlyWords) {
  WriteCatalogue({{"GAME.ZIP"}});
  session.catalogue[1].markState = MARK_SELECTED;
  session.config.portAddressSetting = "3F8;touch$IFS/tmp/verdax-shell3";
  session.config.irqSetting = "4 $(touch SHELL4) `touch SHELL5`";
  // The fixture's session is bound to the fake host, so a second one on realHost gets the state
  // copied over, after the mark and settings are in place.
  DoorSession call{realHost};
  call.terminal.colours = session.terminal.colours;
  call.caller = session.caller;
  call.config = session.config;
  call.catalogue = session.catalogue;
  fake.link.QueueInput("\r");
  RunDownload(call);

  const std::string args = fake.dir.Read(fs::relative(probeDir / "args.txt", fake.dir.path()));
  // Cut at "@", since the list's path varies. Blanks split the IRQ setting into words, but "$(",
  // ";" and backquotes arrive as typed.
  EXPECT_EQ(args.substr(0, args.find('@')),
            "portx\n3F8;touch$IFS/tmp/verdax-shell3,4\n$(touch\nSHELL4)\n`touch\nSHELL5`\n"
            "pB1024\nha\non\nsz\n");
  for (const char* made : {"SHELL1", "SHELL2", "SHELL4", "SHELL5"})
    EXPECT_FALSE(fake.dir.Exists(made)) << made;
  EXPECT_FALSE(fs::exists("SHELL1") || fs::exists("SHELL2") || fs::exists("SHELL4"));
  EXPECT_FALSE(fs::exists("/tmp/verdax-shell3"));
  EXPECT_NE(fake.console.Row(21).find("Good Transfer"), std::string::npos);
}

TEST_F(TransferSafetyTest, FilesTheDoorCreatesAreNotWorldWritable) {
  // Must precede the first file created: under a mask of 022 a file made with 0666 would show 0644
  // and pass unnoticed.
  NoUmask noUmask;
  WriteCatalogue({{"GAME.ZIP", 'Y'}});
  session.forcedFilePath = Path("forced.dat");
  DoorSession call{realHost};
  call.terminal.colours = session.terminal.colours;
  call.caller = session.caller;
  call.config = session.config;
  call.catalogue = session.catalogue;
  call.forced = session.forced;
  call.forcedFilePath = session.forcedFilePath;
  fake.link.QueueInput("\r");
  RunDownload(call);
  WriteForcedRecord(call);

  for (const char* name : {"userlog.txt", "forced.dat"}) {
    // Checked first, because a missing file's permissions read as unknown, with every bit set, and
    // would look world-writable.
    ASSERT_TRUE(fake.dir.Exists(name)) << name;
    EXPECT_FALSE(WorldWritable(fake.dir.path() / name)) << name;
  }
  const std::string listMode =
      fake.dir.Read(fs::relative(probeDir / "listmode.txt", fake.dir.path()));
  ASSERT_FALSE(listMode.empty()) << "the program did not see tosend.lst";
  // Three octal digits and the newline, as in "644\n"; index 2 is the digit for other users, where
  // 2 is the write bit, also contained in 6 and 7.
  EXPECT_EQ(listMode.size(), 4u) << listMode;
  EXPECT_NE(listMode[2], '2') << "tosend.lst mode " << listMode;
  EXPECT_NE(listMode[2], '6') << "tosend.lst mode " << listMode;
  EXPECT_NE(listMode[2], '7') << "tosend.lst mode " << listMode;
}

}  // namespace
}  // namespace verdax::testing
