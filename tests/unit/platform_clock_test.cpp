// The host clock's wait on the caller link: it must never go to sleep with
// a byte the link already holds, and a wait that is not for the caller
// leaves the link alone.
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/host_factories.h"
#include "memory_host.h"

namespace verdax {
namespace {

// A link whose carrier check pulls in a byte that arrived a moment before,
// as the host links do when they read their descriptor there.
class ByteWithTheCarrierCheck : public ClosedLink {
 public:
  ByteWithTheCarrierCheck() { pipeOk = pipe(idle) == 0; }
  ~ByteWithTheCarrierCheck() override {
    close(idle[0]);
    close(idle[1]);
  }
  int16_t DataWaiting() override { return held ? -1 : 0; }
  int16_t CarrierLost() override {
    held = true;
    return 0;
  }
  bool IsOpen() const override { return true; }
  int InputDescriptor() const override {
    askedToSleep = true;  // nothing will ever arrive on it
    return idle[0];
  }
  int idle[2] = {-1, -1};
  bool pipeOk = false;
  bool held = false;
  mutable bool askedToSleep = false;
};

TEST(HostClockTest, ByteTakenByTheCarrierCheckEndsTheWaitBeforeItSleeps) {
  ByteWithTheCarrierCheck link;
  ASSERT_TRUE(link.pipeOk);
  MemoryConsole console;
  auto clock = MakeHostClock(link, console);
  clock->WaitFor(kWaitLink | kWaitKeyboard, 200);  // the time-out only bounds a failure
  EXPECT_NE(link.DataWaiting(), 0);
  EXPECT_FALSE(link.askedToSleep) << "the wait slept with a byte in the link's buffer";
}

// A carrier check on a host link reads its descriptor: a paced screen that
// looked at the link around each short pause would make three reads a line.
// A carrier already gone still ends such a wait at once.
TEST(HostClockTest, WaitNotForTheCallerLooksAtTheLinkNoMore) {
  MemoryLink link;
  int16_t irq = 0;
  link.OpenPort(1, irq, 8, 0, 38400, 3, 0);
  MemoryConsole console;
  auto clock = MakeHostClock(link, console);
  clock->WaitFor(kWaitNothing, 2);
  clock->WaitFor(kWaitKeyboard, 2);
  EXPECT_EQ(link.carrierChecks, 0);

  link.HangUp();
  EXPECT_TRUE(clock->CarrierGone());
  const int64_t start = clock->MonotonicMs();
  clock->WaitFor(kWaitNothing, 60'000);  // a minute's wait would outlive the test
  EXPECT_LT(clock->MonotonicMs() - start, 30'000);
}

}  // namespace
}  // namespace verdax
