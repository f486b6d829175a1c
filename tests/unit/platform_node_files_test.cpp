// A node's files on a board directory others can write: links, FIFOs and
// directories in their place, a lock removed while held, a read-only board,
// and the shared screen read while the door puts frames in.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/console/host_console.h"
#include "platform/host_factories.h"
#include "platform/host/host_file_io.h"
#include "memory_host.h"
#include "platform/node_files.h"
#include "platform/console/screen_share.h"
#include "scratch_dir.h"
#include "test_support.h"

namespace verdax {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

class NodeFilesTest : public ::testing::Test {
 protected:
  NodeFilesTest() {
    board.Write(".keep", "");
    outside.Write("precious", "keep me\n");
    env.values["XDG_RUNTIME_DIR"] = runtime.path().string();
    files = MakeHostFileServices(env, board.path().string());
  }
  std::string In(const ScratchDir& dir, const std::string& name) const {
    return (dir.path() / name).string();
  }
  // What can stand where a node file goes: a link to a file outside the
  // board, a dangling link, a FIFO, a directory.
  void PutInPlace(const std::string& kind, const std::string& name) {
    const std::string path = In(board, name);
    if (kind == "link") {
      ASSERT_EQ(symlink(In(outside, "precious").c_str(), path.c_str()), 0);
    }
    if (kind == "dangling") {
      ASSERT_EQ(symlink(In(outside, "made").c_str(), path.c_str()), 0);
    }
    if (kind == "fifo") {
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    }
    if (kind == "directory") {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    }
  }
  void ExpectOutsideUntouched() {
    EXPECT_EQ(outside.Read("precious"), "keep me\n");
    EXPECT_FALSE(outside.Exists("made"));
  }

  ScratchDir board, outside, runtime;
  MapEnvironment env;
  std::unique_ptr<FileServices> files;
};

const char* const kInTheWay[] = {"link", "dangling", "fifo", "directory"};

// The lock is never taken through what stands in its place (nor does a FIFO
// hang the door): the twin in the runtime directory holds the node instead,
// and says why; a second door is still turned away.
TEST_F(NodeFilesTest, ALockInTheWayIsReportedAndTheNodeLockedElsewhere) {
  for (const char* kind : kInTheWay) {
    SCOPED_TRACE(kind);
    const std::string name = std::string("verdax-node-") + kind + ".lock";
    PutInPlace(kind, name);
    LockAttempt first = files->TakeLockFile(name);
    ASSERT_NE(first.held, nullptr);
    EXPECT_NE(first.problem.find("it is a"), std::string::npos) << first.problem;
    EXPECT_EQ(first.directory, RuntimeNodeDirectory(runtime.path().string(), board.path(), false));
    EXPECT_TRUE(fs::exists(fs::path(first.directory) / name));
    LockAttempt second = files->TakeLockFile(name);
    EXPECT_EQ(second.held, nullptr);
    EXPECT_TRUE(second.busy);
    EXPECT_EQ(second.holderPid, getpid());
    ExpectOutsideUntouched();
  }
}

// The board's lock removed while its door runs: a second door makes a new
// one there, and is still turned away by the twin.
TEST_F(NodeFilesTest, ALockRemovedWhileHeldStillKeepsASecondDoorOff) {
  LockAttempt first = files->TakeLockFile("verdax-node1.lock");
  ASSERT_NE(first.held, nullptr);
  EXPECT_EQ(first.directory, board.path().string());
  EXPECT_TRUE(first.problem.empty());
  ASSERT_EQ(unlink(In(board, "verdax-node1.lock").c_str()), 0);
  EXPECT_TRUE(files->TakeLockFile("verdax-node1.lock").busy);
  EXPECT_FALSE(board.Exists("verdax-node1.lock"));  // the one its attempt made, let go again
  first.held.reset();
  EXPECT_NE(files->TakeLockFile("verdax-node1.lock").held, nullptr);
}

// Whether a door holds a lock is the kernel's answer, whatever its process
// number means here; a FIFO or a link at the path holds nothing.
TEST_F(NodeFilesTest, AProbeAsksTheLockNotTheProcess) {
  EXPECT_FALSE(ProbeNodeLock(In(board, "verdax-node1.lock")).held);
  {
    LockAttempt held = files->TakeLockFile("verdax-node1.lock");
    ASSERT_NE(held.held, nullptr);
    const LockProbe probe = ProbeNodeLock(In(board, "verdax-node1.lock"));
    EXPECT_TRUE(probe.held);
    EXPECT_EQ(probe.holderPid, getpid());
  }
  board.Write("verdax-node2.lock", "999999999\n");  // left by a door that ended
  EXPECT_FALSE(ProbeNodeLock(In(board, "verdax-node2.lock")).held);
  for (const char* kind : kInTheWay) {
    const std::string name = std::string("probe-") + kind;
    PutInPlace(kind, name);
    EXPECT_FALSE(ProbeNodeLock(In(board, name)).held) << kind;
  }
}

// A status file is replaced by a new file of the door's own, never written
// through a link; what is in the way is named.
TEST_F(NodeFilesTest, AStatusIsNeverWrittenThroughWhatIsInItsPlace) {
  for (const char* kind : kInTheWay) {
    SCOPED_TRACE(kind);
    const std::string name = std::string("verdax-node-") + kind + ".status";
    PutInPlace(kind, name);
    EXPECT_NE(files->NodeFileProblem(In(board, name)).find("it is a"), std::string::npos);
    (void)files->ReplaceNodeFile(In(board, name), "status\n");
    ExpectOutsideUntouched();
  }
  EXPECT_TRUE(files->NodeFileProblem(In(board, "none")).empty());
  ASSERT_TRUE(files->ReplaceNodeFile(In(board, "verdax-node1.status"), "one\n"));
  ASSERT_TRUE(files->ReplaceNodeFile(In(board, "verdax-node1.status"), "two\n"));
  EXPECT_EQ(board.Read("verdax-node1.status"), "two\n");
  EXPECT_TRUE(files->NodeFileProblem(In(board, "verdax-node1.status")).empty());
  // A link planted where the new file is made is removed, not followed.
  const std::string temporary = In(board, ".verdax-node1.status.new-" + std::to_string(getpid()));
  ASSERT_EQ(symlink(In(outside, "precious").c_str(), temporary.c_str()), 0);
  ASSERT_TRUE(files->ReplaceNodeFile(In(board, "verdax-node1.status"), "three\n"));
  EXPECT_EQ(board.Read("verdax-node1.status"), "three\n");
  ExpectOutsideUntouched();
  EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
}

// On a read-only board nothing can be made there: the node is locked in the
// runtime directory, and the files go there too.
TEST_F(NodeFilesTest, AReadOnlyBoardLocksTheNodeInTheRuntimeDirectory) {
  const std::string path = board.path().string();
  bool mounted = false;
  if (geteuid() == 0) {
    // Permissions do not hold for root: a read-only bind mount does.
    mounted = mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (mounted && mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                         nullptr) != 0) {
      umount(path.c_str());
      mounted = false;
    }
    if (!mounted) GTEST_SKIP() << "no read-only bind mount here (not allowed)";
  } else {
    ASSERT_EQ(chmod(path.c_str(), 0555), 0);
  }
  LockAttempt first = files->TakeLockFile("verdax-node1.lock");
  LockAttempt second = files->TakeLockFile("verdax-node1.lock");
  if (mounted) umount(path.c_str());
  chmod(path.c_str(), 0755);
  ASSERT_NE(first.held, nullptr);
  EXPECT_FALSE(first.problem.empty());
  EXPECT_EQ(first.directory, RuntimeNodeDirectory(runtime.path().string(), path, false));
  EXPECT_TRUE(second.busy);
  EXPECT_FALSE(board.Exists("verdax-node1.lock"));
}

// The shared screen: made as the door's own file, updated in place, read as
// whole frames while the door puts new ones in; removed at the end, unless
// something else is at its name by then.
TEST_F(NodeFilesTest, TheSharedScreenIsReadAsWholeFramesOnly) {
  ScreenFrame frame;
  frame.cursorRow = 3;
  frame.cursorColumn = 4;
  for (auto& cell : frame.cells) cell = {'A', 0x07};
  const std::string path = In(board, "verdax-node1.screen");
  {
    auto shared = SharedScreenFile::Create(path, frame);
    ASSERT_NE(shared, nullptr);
    ASSERT_TRUE(ReadSharedScreen(path).has_value());
    EXPECT_TRUE(ReadSharedScreen(path)->cells == frame.cells);
    const uint64_t before = SharedScreenSequence(path);
    std::atomic<bool> done{false};
    std::thread writer([&] {
      ScreenFrame next = frame;
      for (int i = 0; i < 20000; ++i) {
        const auto character = static_cast<uint8_t>('A' + i % 26);
        for (auto& cell : next.cells) cell.character = character;
        shared->Write(next);
      }
      done = true;
    });
    int whole = 0;
    while (!done) {
      const auto read = ReadSharedScreen(path);
      if (!read) continue;
      ++whole;
      for (const auto& cell : read->cells) ASSERT_EQ(cell.character, read->cells[0].character);
    }
    writer.join();
    EXPECT_GT(whole, 0);
    EXPECT_EQ(SharedScreenSequence(path), before + 2 * 20000);
  }
  EXPECT_FALSE(board.Exists("verdax-node1.screen"));
  // Never through a link planted at its name.
  PutInPlace("link", "verdax-node2.screen");
  auto shared = SharedScreenFile::Create(In(board, "verdax-node2.screen"), frame);
  ExpectOutsideUntouched();
  EXPECT_FALSE(ReadSharedScreen(In(outside, "precious")).has_value());
}

// The door's side: a screen drawn in many pieces is one frame, written as
// the door starts waiting for its caller, with no wake of its own for it.
TEST_F(NodeFilesTest, TheDoorFramesAScreenDrawnInPiecesOnce) {
  HostConsole console(HostConsoleOptions{});
  const std::string path = In(board, "verdax-node1.screen");
  console.ShareScreen(path);
  const uint64_t first = SharedScreenSequence(path);
  ASSERT_GT(first, 0u);
  for (const char* piece : {"one ", "two ", "three"}) {
    console.Screen().Print(piece);
    console.Present();
  }
  EXPECT_EQ(SharedScreenSequence(path), first);  // held back
  EXPECT_GT(console.PresentDueInMs(), 0);
  console.PresentHeldBack();
  EXPECT_EQ(SharedScreenSequence(path), first + 2);
  EXPECT_EQ(console.PresentDueInMs(), -1);  // nothing waits: no wake
  const auto frame = ReadSharedScreen(path);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->cells[0].character, 'o');
  console.Shutdown();
  EXPECT_FALSE(board.Exists("verdax-node1.screen"));
}

}  // namespace
}  // namespace verdax
