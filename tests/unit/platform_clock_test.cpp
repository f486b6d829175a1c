// The host clock's wait on the caller link: it must never go to sleep with
// a byte the link already holds.
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/host_factories.h"
#include "platform/memory_host.h"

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

}  // namespace
}  // namespace verdax
