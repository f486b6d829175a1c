/*
 * Runs the host implementation of FileServices against real files in a scratch directory: DOS
 * names turned into host paths, wildcard lookups, numbered handles, whole-file writes, locks and
 * the run directory. The fixture lays out the directories and variables first and then builds the
 * services from them. Many calls report through state kept in the services object, so a test reads
 * LastCallFailed (0 or -1) or ErrorNumber straight after the call it is about. Tests that need a
 * second process fork one; the child answers through a pipe or its exit status and leaves by
 * _exit, so it runs neither the fixture's clean-up nor the remaining tests.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>

#include "platform/host_factories.h"
#include "test_support.h"

namespace verdax {
namespace {

namespace fs = std::filesystem;

// The door's working directory is <scratch>/bbs/door (never the process's
// own); drive D is <scratch>/bbs.
class FilesTest : public ::testing::Test {
 protected:
  FilesTest() {
    // Writing the hidden file is what creates bbs/door, which must exist as the working directory
    // given below. The tests that count or match files have to allow for it.
    dir.Write("bbs/door/.keep", "");
    env.values["VERDAX_DRIVE_D"] = Host("bbs");
    env.values["TMPDIR"] = dir.path().string();
    env.values["XDG_RUNTIME_DIR"] = Host("run");
    dir.Write("run/.keep", "");
    files = MakeHostFileServices(env, Host("bbs/door"));
  }
  std::string Host(const std::string& relative) const { return (dir.path() / relative).string(); }
  fs::perms Perms(const std::string& relative) const {
    return fs::status(dir.path() / relative).permissions();
  }
  // Another node (a child process) takes FILEBASE.DAT's lock; once the parent
  // is waiting for it (or soon will be) it runs whileHeld and exits, 0 when
  // that returned true. False when the child did not get the lock.
  bool ForkLockHolder(const std::function<bool(LockedFile&)>& whileHeld, pid_t& child) {
    // The child reports over this pipe whether it has the lock, so the parent cannot reach its own
    // open first.
    int ready[2];
    if (pipe(ready) != 0) return false;
    child = fork();
    if (child == 0) {
      // Opened after the fork, so the lock belongs to the child and is not one shared with the
      // parent.
      auto held = files->OpenLocked("FILEBASE.DAT", false);
      char byte = held ? 'y' : 'n';
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      // Gives the parent 50 ms to start waiting. A slower parent finds the change already made, so
      // the callers' checks hold either way.
      usleep(50000);
      // No destructor runs on _exit, so held lets go only when the process ends, after whileHeld
      // has finished.
      _exit(held && whileHeld(*held) ? 0 : 1);
    }
    char byte = 0;
    // The fork is checked first: after a failed one nobody would write, and the read would block
    // because this process still has the write end open.
    const bool holds = child > 0 && read(ready[0], &byte, 1) == 1 && byte == 'y';
    close(ready[0]);
    close(ready[1]);
    return holds;
  }

  testing::ScratchDir dir;
  MapEnvironment env;
  std::unique_ptr<FileServices> files;
};

TEST_F(FilesTest, CurrentDriveIsTheLongestMatch) {
  // Both C (the host root) and D contain the working directory; D wins because its root is the
  // longer prefix.
  EXPECT_EQ(files->CurrentDriveLetter(), 'D');
  EXPECT_EQ(files->LastCallFailed(), 0);
  // An empty drive means the current one, and a letter is taken in either case, with or without
  // its colon.
  EXPECT_EQ(files->CurrentDirectory(""), "\\door");
  EXPECT_EQ(files->CurrentDirectory("d:"), "\\door");
  // C (the host root) holds the working directory too.
  std::string onC = files->CurrentDirectory("C");
  std::string expected = Host("bbs/door");
  // On C the directory is the whole host path with its slashes turned, so /a/bbs/door becomes
  // \a\bbs\door.
  for (char& c : expected) c = c == '/' ? '\\' : c;
  EXPECT_EQ(onC, expected);
}

TEST_F(FilesTest, UnmappedDriveFailsAndOthersStandAtTheirRoot) {
  EXPECT_EQ(files->CurrentDirectory("Q"), "");
  EXPECT_EQ(files->LastCallFailed(), -1);
  // The working directory is not under E's root, so E stands at "\". The directory "other" is not
  // created here, and the call succeeds all the same.
  env.values["VERDAX_DRIVE_E"] = Host("other");
  auto withE = MakeHostFileServices(env, Host("bbs/door"));
  EXPECT_EQ(withE->CurrentDirectory("E"), "\\");
  EXPECT_EQ(withE->LastCallFailed(), 0);
}

TEST_F(FilesTest, DefaultDriveMapIsTheHostRootOnC) {
  // With no variables set, C is the only drive these checks can resolve; a path on A comes back
  // empty.
  MapEnvironment bare;
  auto plain = MakeHostFileServices(bare, Host("bbs"));
  EXPECT_EQ(plain->CurrentDriveLetter(), 'C');
  auto atRoot = MakeHostFileServices(bare, "/");
  EXPECT_EQ(atRoot->CurrentDirectory(""), "\\");
  EXPECT_EQ(plain->HostPath("C:\\etc\\x"), "/etc/x");
  EXPECT_EQ(plain->HostPath("A:\\x"), "");
}

TEST_F(FilesTest, HostPathTable) {
  dir.Write("bbs/Files/Game.Zip", "z");
  dir.Write("bbs/door/DOOR.SYS", "d");
  // Parts that exist take their spelling from the disk, and parts that don't keep the caller's: in
  // \FILES\NEW.TXT the first becomes Files and the second stays. FILES\NEW\x.TXT is relative to
  // door, which has no such directory, so it stays whole. Going up stops at the drive's root: from
  // \door the first ".." reaches it and the other two change nothing. An unmapped drive or an
  // empty name gives an empty path.
  const std::pair<std::string, std::string> cases[] = {
      {"DOOR.SYS", Host("bbs/door/DOOR.SYS")},
      {"door.sys", Host("bbs/door/DOOR.SYS")},
      {"D:\\FILES\\GAME.ZIP", Host("bbs/Files/Game.Zip")},
      {"d:/files/game.zip", Host("bbs/Files/Game.Zip")},
      {"\\files\\game.zip", Host("bbs/Files/Game.Zip")},
      {"..\\FILES\\game.zip", Host("bbs/Files/Game.Zip")},
      {"D:..\\..\\..\\FILES\\GAME.ZIP", Host("bbs/Files/Game.Zip")},
      {"D:new.txt", Host("bbs/door/new.txt")},
      {"FILES\\NEW\\x.TXT", Host("bbs/door/FILES/NEW/x.TXT")},
      {"\\FILES\\NEW.TXT", Host("bbs/Files/NEW.TXT")},
      {Host("bbs/FILES/game.zip"), Host("bbs/Files/Game.Zip")},
      {"Q:\\X", ""},
      {"", ""},
  };
  for (const auto& [name, host] : cases) EXPECT_EQ(files->HostPath(name), host) << name;
}

TEST_F(FilesTest, ExactCaseWinsThenFirstInByteOrder) {
  dir.Write("bbs/door/readme", "lower");
  dir.Write("bbs/door/ReadMe", "mixed");
  EXPECT_EQ(files->HostPath("readme"), Host("bbs/door/readme"));
  EXPECT_EQ(files->HostPath("README"), Host("bbs/door/ReadMe"));  // 'R' < 'r'
  // Reading resolves names by the same rule: no file is spelled rEADME, so ReadMe comes before
  // readme.
  EXPECT_EQ(files->ReadWholeFile("rEADME"), "mixed");
}

struct ExistsCase {
  const char* name;
  // A DOS-style truth value: -1 for found, 0 for not found.
  int16_t exists;
};

TEST_F(FilesTest, FileExistsWithWildcards) {
  dir.Write("bbs/door/GAME.ZIP", "z");
  dir.Write("bbs/door/readme", "r");
  dir.Write("bbs/door/Sub/inner.txt", "i");
  dir.Write("bbs/door/.hidden", "h");
  // Only files count, so SUB and S* find nothing although the directory Sub matches them. "*.*"
  // and "readme.*" also match a name without a dot, while a plain name must match to its end:
  // GAME.ZI does not find GAME.ZIP. Wildcards work in the last part after a directory found
  // without regard to case.
  const ExistsCase cases[] = {
      {"GAME.ZIP", -1}, {"game.zip", -1},  {"*.ZIP", -1},    {"G?ME.*", -1},
      {"*.*", -1},      {"readme.*", -1},  {"*.TXT", 0},     {"NOPE", 0},
      {"SUB", 0},       {"S*", 0},         {"sub\\*.txt", -1}, {"sub\\INNER.TXT", -1},
      {".HIDDEN", -1},  {"GAME.ZI", 0},    {"Q:\\GAME.ZIP", 0}, {"missing\\x", 0},
  };
  for (const ExistsCase& c : cases) EXPECT_EQ(files->FileExists(c.name), c.exists) << c.name;
}

TEST_F(FilesTest, FileExistsReportsNoErrorForNoMatch) {
  // Finding nothing is an ordinary answer, so it leaves no error behind.
  EXPECT_EQ(files->FileExists("NOPE.TXT"), 0);
  EXPECT_EQ(files->LastCallFailed(), 0);
  // A name of PATH_MAX characters leaves no room for the closing null. The answer is 0 as for a
  // missing file, so only the error number tells a refused name from an absent one; the empty name
  // behaves the same.
  EXPECT_EQ(files->FileExists(std::string(PATH_MAX, 'a')), 0);
  EXPECT_EQ(files->ErrorNumber(), 64);
  EXPECT_EQ(files->FileExists(""), 0);
  EXPECT_EQ(files->ErrorNumber(), 64);
}

TEST_F(FilesTest, GetFileInfoFromTheModificationTime) {
  // More than 16 bits can hold, so the size fills both words: 70000 = 1 * 65536 + 4464.
  dir.Write("bbs/door/BIG.DAT", std::string(70000, 'x'));
  std::tm when{};
  when.tm_year = 2024 - 1900;
  when.tm_mon = 4;
  when.tm_mday = 6;
  when.tm_hour = 7;
  when.tm_min = 8;
  when.tm_sec = 9;
  // The stamp is made from UTC fields, but the record holds local time, so the expected fields
  // come from localtime_r and the test passes in any time zone.
  time_t stamp = timegm(&when);
  timespec times[2] = {{stamp, 0}, {stamp, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Host("bbs/door/BIG.DAT").c_str(), times, 0), 0);
  std::tm local{};
  localtime_r(&stamp, &local);

  FileInfoRecord info;
  files->GetFileInfo("big.dat", info);
  EXPECT_EQ(files->LastCallFailed(), 0);
  EXPECT_EQ(info.year, local.tm_year + 1900);
  EXPECT_EQ(info.month, local.tm_mon + 1);
  EXPECT_EQ(info.day, local.tm_mday);
  EXPECT_EQ(info.hour, local.tm_hour);
  EXPECT_EQ(info.minute, local.tm_min);
  // Seconds are kept in steps of two, as DOS stores them: 9 is rounded down to 8.
  EXPECT_EQ(info.second, local.tm_sec & ~1);
  EXPECT_EQ(info.second % 2, 0);
  EXPECT_EQ(info.sizeLow, 70000 - 65536);
  EXPECT_EQ(info.sizeHigh, 1);
  EXPECT_EQ(info.attribute & 0x10, 0);
}

TEST_F(FilesTest, GetFileInfoSizeWordsAreUnsigned) {
  dir.Write("bbs/door/W.DAT", std::string(40000, 'x'));
  FileInfoRecord info;
  files->GetFileInfo("W.DAT", info);
  // 40000 has the top bit of a 16-bit word set and would read as -25536 if signed, hence the cast.
  // The high word must stay 0, with no sign carried into it.
  EXPECT_EQ(static_cast<uint16_t>(info.sizeLow), 40000);
  EXPECT_EQ(info.sizeHigh, 0);
}

TEST_F(FilesTest, GetFileInfoMatchesDirectories) {
  dir.Write("bbs/door/Sub/x", "");
  FileInfoRecord info;
  files->GetFileInfo("SUB", info);
  // Year 0 is the mark for "no match", so any other year shows that the directory was found.
  EXPECT_NE(info.year, 0);
  EXPECT_EQ(info.attribute & 0x10, 0x10);
}

TEST_F(FilesTest, GetFileInfoWithoutAMatchOnlyClearsTheYear) {
  FileInfoRecord info;
  // Values set beforehand show which fields a failed call touches: a search without a match clears
  // the year and leaves the month.
  info.year = 1999;
  info.month = 7;
  files->GetFileInfo("MISSING.ZIP", info);
  EXPECT_EQ(info.year, 0);
  EXPECT_EQ(info.month, 7);
  EXPECT_EQ(files->LastCallFailed(), -1);

  info.year = 1999;
  // The name is refused before any search, so here even the year keeps its old value.
  files->GetFileInfo(std::string(PATH_MAX, 'a'), info);  // fails the length check
  EXPECT_EQ(info.year, 1999);
  EXPECT_EQ(files->ErrorNumber(), 64);
}

TEST_F(FilesTest, HandleServices) {
  dir.Write("bbs/door/DATA.BIN", "0123456789");
  int16_t handle = 0;
  files->OpenHandle("data.bin", handle);
  ASSERT_EQ(files->LastCallFailed(), 0);
  // Handles 0 to 4 are the ones DOS predefines, so an opened file must get a higher number.
  EXPECT_GT(handle, 4);
  EXPECT_EQ(files->HandleSize(handle), 10);

  int32_t offset = 6;
  files->SeekHandle(handle, offset);
  EXPECT_EQ(files->LastCallFailed(), 0);
  EXPECT_EQ(offset, 6);
  EXPECT_EQ(files->HandleSize(handle), 10);  // position stays
  std::string buffer(2, '.');
  files->ReadBlock(handle, buffer);
  EXPECT_EQ(buffer, "67");
  // The read of two bytes at 6 left the position at 8, so this overwrites "89" and the size stays
  // 10.
  files->WriteBlock(handle, "AB");
  EXPECT_EQ(files->LastCallFailed(), 0);

  buffer.assign(5, '.');  // 5 asked, 0 left after "AB" at 8..9
  offset = 7;
  files->SeekHandle(handle, offset);
  // From offset 7 only the three bytes "7AB" are left of the five asked for. They are delivered,
  // the last two places keep their dots, and the call still counts as failed.
  files->ReadBlock(handle, buffer);
  EXPECT_EQ(files->ErrorNumber(), 62);
  EXPECT_EQ(buffer, "7AB..");

  files->CloseHandle(handle);
  EXPECT_EQ(files->LastCallFailed(), 0);
  EXPECT_EQ(dir.Read("bbs/door/DATA.BIN"), "01234567AB");
}

TEST_F(FilesTest, ShortReadKeepsTheRestOfTheBuffer) {
  dir.Write("bbs/door/F", std::string(40, 'r'));
  int16_t handle = 0;
  files->OpenHandle("F", handle);
  std::string buffer(100, '-');
  files->ReadBlock(handle, buffer);
  EXPECT_EQ(files->LastCallFailed(), -1);
  EXPECT_EQ(buffer, std::string(40, 'r') + std::string(60, '-'));
  files->CloseHandle(handle);
}

struct HandleErrorCase {
  const char* what;
  // Gets the handle of a file that is really open; cases about unknown or reserved handles ignore
  // it.
  std::function<void(FileServices&, int16_t open)> call;
  int number;
};

TEST_F(FilesTest, HandleErrors) {
  dir.Write("bbs/door/F", "abc");
  int16_t open = 0;
  files->OpenHandle("F", open);
  ASSERT_GT(open, 4);
  // The cases share one open handle and none may close it, or the later ones would fail for the
  // wrong reason. Reserved handles (0 and 2) are refused just like unknown ones, and an empty read
  // or write is an error even on a good handle.
  const HandleErrorCase cases[] = {
      {"close stderr", [](FileServices& f, int16_t) { f.CloseHandle(2); }, 52},
      {"close unknown", [](FileServices& f, int16_t) { f.CloseHandle(99); }, 52},
      {"read unknown", [](FileServices& f, int16_t) { std::string b(3, ' '); f.ReadBlock(77, b); }, 52},
      {"read nothing", [](FileServices& f, int16_t h) { std::string b; f.ReadBlock(h, b); }, 83},
      {"write nothing", [](FileServices& f, int16_t h) { f.WriteBlock(h, ""); }, 83},
      {"seek handle 0", [](FileServices& f, int16_t) { int32_t o = 0; f.SeekHandle(0, o); }, 52},
      {"seek negative", [](FileServices& f, int16_t h) { int32_t o = -5; f.SeekHandle(h, o); }, 127},
      {"size unknown", [](FileServices& f, int16_t) { (void)f.HandleSize(9); }, 52},
      {"open name over PATH_MAX", [](FileServices& f, int16_t) { int16_t h; f.OpenHandle(std::string(PATH_MAX, 'a'), h); }, 64},
      {"open empty", [](FileServices& f, int16_t) { int16_t h; f.OpenHandle("", h); }, 64},
      {"open missing", [](FileServices& f, int16_t) { int16_t h; f.OpenHandle("NOPE", h); }, 53},
      {"open directory", [](FileServices& f, int16_t) { int16_t h; f.OpenHandle("..", h); }, 75},
  };
  for (const HandleErrorCase& c : cases) {
    c.call(*files, open);
    EXPECT_EQ(files->ErrorNumber(), c.number) << c.what;
    EXPECT_EQ(files->LastCallFailed(), -1) << c.what;
  }
  EXPECT_EQ(files->HandleSize(9), -1);
  // Starts at 3 so that the -1 can only have come from the failed open.
  int16_t handle = 3;
  files->OpenHandle("NOPE", handle);
  EXPECT_EQ(handle, -1);
  files->CloseHandle(open);
  files->CloseHandle(open);  // closed twice
  EXPECT_EQ(files->ErrorNumber(), 52);
}

TEST_F(FilesTest, WholeFileHelpers) {
  // nullopt keeps "could not be read" apart from a file that is merely empty.
  EXPECT_EQ(files->ReadWholeFile("NOPE"), std::nullopt);
  EXPECT_EQ(files->ReadWholeFile(".."), std::nullopt);  // a directory
  ASSERT_TRUE(files->WriteNewFile("NEW.TXT", "one\r\n"));
  EXPECT_EQ(dir.Read("bbs/door/NEW.TXT"), "one\r\n");
  EXPECT_EQ(Perms("bbs/door/NEW.TXT") & fs::perms::others_write, fs::perms::none);
  EXPECT_EQ(Perms("bbs/door/NEW.TXT") & fs::perms::group_write, fs::perms::none);

  // Appending finds NEW.TXT through its lower-case name rather than making a second file. When
  // there is no file, as for LOG.TXT next, it creates one.
  ASSERT_TRUE(files->AppendToFile("new.txt", "two\r\n"));
  ASSERT_TRUE(files->AppendToFile("LOG.TXT", "first\r\n"));
  EXPECT_EQ(files->ReadWholeFile("NEW.TXT"), "one\r\ntwo\r\n");
  EXPECT_EQ(dir.Read("bbs/door/LOG.TXT"), "first\r\n");

  EXPECT_TRUE(files->DeleteFile("log.txt"));
  EXPECT_FALSE(dir.Exists("bbs/door/LOG.TXT"));
  EXPECT_FALSE(files->DeleteFile("log.txt"));
  EXPECT_FALSE(files->WriteNewFile("Q:\\X", "x"));
  // A missing parent directory is not created; the write fails.
  EXPECT_FALSE(files->WriteNewFile("NODIR\\X", "x"));
}

TEST_F(FilesTest, ReplaceFileKeepsPermissionsAndLeavesNoTemporary) {
  dir.Write("bbs/USERINFO.DAT", "old");
  // The permissions are narrowed first because the contents arrive in a new file, which must take
  // over the old one's mode.
  fs::permissions(dir.path() / "bbs/USERINFO.DAT", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(files->ReplaceFile("D:\\userinfo.dat", "new"));
  EXPECT_EQ(dir.Read("bbs/USERINFO.DAT"), "new");
  EXPECT_EQ(Perms("bbs/USERINFO.DAT"), fs::perms::owner_read | fs::perms::owner_write);
  // Counts the regular files directly in bbs. The door directory is not one and is not entered, so
  // a left-over temporary would make this 2.
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(dir.path() / "bbs")) entries += entry.is_regular_file();
  EXPECT_EQ(entries, 1);

  ASSERT_TRUE(files->ReplaceFile("FRESH.DAT", "x"));  // no old file: made new
  EXPECT_EQ(Perms("bbs/door/FRESH.DAT") & fs::perms::others_write, fs::perms::none);
  EXPECT_FALSE(files->ReplaceFile("..", "x"));
}

// DOS's 78-character limit is not the host's: a board deep in a tree works.
TEST_F(FilesTest, EveryServiceTakesLongHostPaths) {
  // Each part stays within the host's limit for one name; it is the whole path that goes far past
  // 78 characters.
  std::string longDir = "bbs/" + std::string(100, 'd') + "/" + std::string(100, 'e');
  dir.Write(longDir + "/tosend.lst", "list");
  std::string path = Host(longDir + "/tosend.lst");
  ASSERT_GT(path.size(), 200u);
  EXPECT_EQ(files->FileExists(path), -1);
  FileInfoRecord info;
  files->GetFileInfo(path, info);
  EXPECT_NE(info.year, 0);
  // Cuts off the host path of bbs and the slash after it, then puts the drive in front. The
  // remaining slashes stay as they are, so the name mixes both separators.
  std::string dosName = "D:\\" + path.substr(Host("bbs").size() + 1);
  EXPECT_EQ(files->FileExists(dosName), -1);
  int16_t handle = -1;
  files->OpenHandle(path, handle);
  EXPECT_GT(handle, 4);
  files->CloseHandle(handle);
  EXPECT_EQ(files->ReadWholeFile(path), "list");
  EXPECT_TRUE(files->AppendToFile(path, "+"));
  EXPECT_TRUE(files->DeleteFile(path));
}

// A file-size limit refuses writes past it as a full disk does (a short write,
// then an error): what a whole write put before the refusal is taken back,
// the bytes it overwrote in place included.
TEST_F(FilesTest, WholeWritesTakeBackWhatAFullDiskCutShort) {
  dir.Write("bbs/door/USERLOG.TXT", "EARLIER\r\n");
  dir.Write("bbs/door/FORCED.DAT", "0123456789");
  // The limit applies to the whole process, so only a child may set it.
  const pid_t child = fork();
  if (child == 0) {
    // By default this signal would end the child at the first refused write; ignored, the write
    // returns an error instead.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{30, 30};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    // The log holds 9 bytes, so 21 of the 50 fit below the limit of 30 before the refusal. The
    // file must be cut back to 9.
    const bool appended = AppendWhole(*files, "userlog.txt", std::string(50, 'e'));
    // Read before the next call on the services can change the reason.
    const bool refused = files->FailureReason() == "File too large";
    auto forced = files->OpenLocked("FORCED.DAT", false);
    // From offset 4 there is room for 26 of the 40 bytes: they overwrite "456789" and lengthen the
    // file to 30. Undoing this takes both the old bytes put back and the length cut to 10.
    const bool written = forced && WriteWhole(*forced, 4, std::string(40, 'r'));
    _exit(!appended && refused && forced && !written ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Read after the child has ended, so this is what really stayed on the disk.
  EXPECT_EQ(dir.Read("bbs/door/USERLOG.TXT"), "EARLIER\r\n");
  EXPECT_EQ(dir.Read("bbs/door/FORCED.DAT"), "0123456789");
}

TEST_F(FilesTest, LockedFileReadsAndWritesInPlace) {
  // The second argument says whether a missing file may be created; without it the result is null.
  EXPECT_EQ(files->OpenLocked("FORCED.DAT", false), nullptr);
  {
    auto locked = files->OpenLocked("FORCED.DAT", true);
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(locked->Size(), 0);
    EXPECT_TRUE(locked->WriteAt(0, "abcdef"));
    // Writes over the bytes at 2 and 3 and leaves the rest, so "abcdef" becomes "abXYef" at the
    // same length.
    EXPECT_TRUE(locked->WriteAt(2, "XY"));
    EXPECT_EQ(locked->Size(), 6);
    EXPECT_EQ(locked->ReadAt(1, 3), "bXY");
    // A read is cut at the end of the file: 10 asked at offset 4 give two bytes, and a start past
    // the end gives an empty string.
    EXPECT_EQ(locked->ReadAt(4, 10), "ef");
    EXPECT_EQ(locked->ReadAt(9, 3), "");
  }
  EXPECT_EQ(dir.Read("bbs/door/FORCED.DAT"), "abXYef");
  EXPECT_EQ(files->OpenLocked("..", false), nullptr);
}

// Another node (a child process) holds the lock: the open waits for it, so
// the child's write is seen whatever the timing.
TEST_F(FilesTest, LockedOpenWaitsForAnotherNode) {
  // Both texts are six bytes long, so the child's write in place replaces the whole content.
  dir.Write("bbs/door/FILEBASE.DAT", "before");
  pid_t child = -1;
  ASSERT_TRUE(ForkLockHolder([](LockedFile& held) { return held.WriteAt(0, "after!"); }, child));
  auto locked = files->OpenLocked("FILEBASE.DAT", false);
  ASSERT_NE(locked, nullptr);
  EXPECT_EQ(locked->ReadAt(0, 6), "after!");
  int status = 0;
  waitpid(child, &status, 0);
}

// The sysop's tool renames a new file over the one whose lock it holds. A
// node that was waiting for that lock must end up on the new file, or what
// it writes goes into the unlinked old one and is lost.
TEST_F(FilesTest, LockedOpenFollowsAFileReplacedWhileItWaited) {
  dir.Write("bbs/door/FILEBASE.DAT", "old---");
  pid_t child = -1;
  // The child replaces the file while it still holds the old one's lock, so a parent already
  // waiting is waiting on a file that no longer has the name.
  ASSERT_TRUE(ForkLockHolder(
      [this](LockedFile&) { return files->ReplaceFile("FILEBASE.DAT", "new---"); }, child));
  {
    auto locked = files->OpenLocked("FILEBASE.DAT", false);
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(locked->ReadAt(0, 6), "new---");
    // Had the open stayed on the unlinked file, this write would succeed but the last check would
    // still read "new---".
    EXPECT_TRUE(locked->WriteAt(0, "count!"));
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Exit status 0 shows that the child's replacement itself succeeded.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(dir.Read("bbs/door/FILEBASE.DAT"), "count!");
}

// A node's lock file: one holder at a time (also two in one process), the
// holder's id for the one turned away, removed when let go; one left by a
// process that has ended is taken over.
TEST_F(FilesTest, LockFileHasOneHolderAndOutlivesNoProcess) {
  {
    // The lock lasts as long as the held object, so first must stay alive until the end of this
    // block.
    LockAttempt first = files->TakeLockFile("NODE1.LCK");
    ASSERT_NE(first.held, nullptr);
    EXPECT_EQ(dir.Read("bbs/door/NODE1.LCK"), std::to_string(getpid()) + "\n");
    // The lower-case name resolves to the same file, so spelling cannot get round the lock.
    LockAttempt second = files->TakeLockFile("node1.lck");
    EXPECT_EQ(second.held, nullptr);
    EXPECT_TRUE(second.busy);
    EXPECT_EQ(second.holderPid, getpid());
    EXPECT_NE(files->TakeLockFile("NODE2.LCK").held, nullptr);  // another node is free
  }
  EXPECT_FALSE(dir.Exists("bbs/door/NODE1.LCK"));

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    LockAttempt held = files->TakeLockFile("NODE1.LCK");
    if (write(ready[1], held.held ? "y" : "n", 1) != 1) _exit(1);
    pause();  // killed while holding: its file stays behind
    _exit(0);
  }
  char byte = 0;
  // The byte comes only after the child's attempt, so the checks below cannot run ahead of it.
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  close(ready[1]);
  ASSERT_EQ(byte, 'y');
  LockAttempt whileAlive = files->TakeLockFile("NODE1.LCK");
  EXPECT_TRUE(whileAlive.busy);
  EXPECT_EQ(whileAlive.holderPid, child);
  kill(child, SIGKILL);
  int status = 0;
  // The signal alone does not mean the child is gone; waiting makes sure it has ended before the
  // lock is tried again.
  waitpid(child, &status, 0);
  ASSERT_TRUE(dir.Exists("bbs/door/NODE1.LCK"));  // stale
  LockAttempt takenOver = files->TakeLockFile("NODE1.LCK");
  EXPECT_NE(takenOver.held, nullptr);
  EXPECT_EQ(dir.Read("bbs/door/NODE1.LCK"), std::to_string(getpid()) + "\n");

  // Null with busy false means that the lock file could not be made, as opposed to someone else
  // holding it, and the reason is there to be shown.
  LockAttempt nowhere = files->TakeLockFile("no/such/dir/NODE1.LCK");
  EXPECT_EQ(nowhere.held, nullptr);
  EXPECT_FALSE(nowhere.busy);
  EXPECT_FALSE(files->FailureReason().empty());
}

TEST_F(FilesTest, RunDirectoryIsPrivateAndRemovedWhole) {
  std::string run = files->RunDirectory();
  ASSERT_FALSE(run.empty());
  // Searching backwards from position 0 can only match at the start, so this tests that the path
  // lies under TMPDIR.
  EXPECT_EQ(run.rfind(dir.path().string() + "/", 0), 0u);
  // Callers add "/name" themselves, as the write below does.
  EXPECT_NE(run.back(), '/');
  // Later calls return the same directory instead of making another.
  EXPECT_EQ(files->RunDirectory(), run);
  EXPECT_EQ(fs::status(run).permissions(), fs::perms::owner_all);
  // Puts a file inside, so the removal has to take the contents too.
  ASSERT_TRUE(files->WriteNewFile(run + "/tosend.lst", "x"));
  files->RemoveRunDirectory();
  EXPECT_FALSE(fs::exists(run));
  files->RemoveRunDirectory();  // nothing left to remove
}

TEST_F(FilesTest, RunDirectoryThatCannotBeMade) {
  env.values["TMPDIR"] = Host("no/such/dir");
  auto other = MakeHostFileServices(env, Host("bbs/door"));
  // Failure shows as an empty path, which callers must check before building names from it.
  EXPECT_EQ(other->RunDirectory(), "");
}

TEST_F(FilesTest, IsExecutableFile) {
  dir.Write("bbs/door/tool", "#!/bin/sh\n");
  dir.Write("bbs/door/Sub/x", "");
  // Freshly written without an execute bit, so the script's first line alone does not make it
  // executable.
  EXPECT_FALSE(files->IsExecutableFile("tool"));
  fs::permissions(dir.path() / "bbs/door/tool", fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_TRUE(files->IsExecutableFile("TOOL"));
  // Directories normally carry execute bits too, but only regular files may count.
  EXPECT_FALSE(files->IsExecutableFile("sub"));
  EXPECT_FALSE(files->IsExecutableFile("nope"));
}

TEST(HostEnvironment, ReadsTheProcessEnvironment) {
  auto environment = MakeHostEnvironment();
  // Set after the environment object was made, so Get has to look at the live process environment
  // and not at a copy taken earlier.
  ASSERT_EQ(setenv("VERDAX_TEST_VALUE", "x y", 1), 0);
  EXPECT_EQ(environment->Get("VERDAX_TEST_VALUE"), "x y");
  unsetenv("VERDAX_TEST_VALUE");
  // An unset variable gives nullopt, which differs from one set to an empty string.
  EXPECT_EQ(environment->Get("VERDAX_TEST_VALUE"), std::nullopt);
}

}  // namespace
}  // namespace verdax
