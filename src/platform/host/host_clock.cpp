// The host clock: monotonic milliseconds, local time, and the one wait,
// asleep in poll() on the caller link, the keyboard and the signal pipe.
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

#include "platform/host_factories.h"
#include "platform/monotonic_clock.h"
#include "platform/signals.h"

namespace verdax {
namespace {

// Wake-ups from the link that give neither data nor a carrier change; past
// this many in one wait the link is only looked at now and then.
constexpr int kIdleWakeLimit = 50;
constexpr int kSlowLookMs = 100;
// While the link holds output the peer has not taken, it is looked at this
// often, so a peer that never takes it is found gone.
constexpr int kPendingOutputLookMs = 1000;

class HostClock : public Clock {
 public:
  HostClock(SerialLink& link, Console& console) : link_(link), console_(console) {}

  LocalTime Now() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min,         local.tm_sec,    now.tv_nsec / 1e9};
  }

  int64_t EpochSeconds() override { return static_cast<int64_t>(time(nullptr)); }

  int64_t MonotonicMs() override { return MonotonicNowMs(); }

  void WaitFor(unsigned sources, int64_t timeoutMs) override;

  bool CarrierGone() override {
    if (!carrierGone_) carrierGone_ = HangUpSignalled() || (link_.IsOpen() && link_.CarrierLost());
    return carrierGone_;
  }

 private:
  [[nodiscard]] bool Ready(unsigned sources) {
    // The carrier check reads the descriptor, so it goes first: a byte it
    // takes in is then seen here, not left in the buffer while poll() sleeps.
    // Only a wait for the caller looks at the link; other waits end on a
    // carrier already known gone or a hang-up signal: the loops that pause
    // look at the carrier themselves before each wait, and a read before and
    // after every pacing pause of a screen would triple its read calls.
    if ((sources & kWaitLink) ? CarrierGone() : carrierGone_ || HangUpSignalled()) return true;
    if ((sources & kWaitLink) && link_.IsOpen() && link_.DataWaiting()) return true;
    return (sources & kWaitKeyboard) && console_.KeyWaiting();
  }

  SerialLink& link_;
  Console& console_;
  bool keyboardGone_ = false;  // the keyboard's descriptor hung up: poll it no more
  bool carrierGone_ = false;
};

void HostClock::WaitFor(unsigned sources, int64_t timeoutMs) {
  console_.Present();
  int64_t now = timeoutMs < 0 ? 0 : MonotonicMs();  // read again after each sleep
  const int64_t deadline = timeoutMs < 0 ? -1 : now + timeoutMs;
  int idleWakes = 0;
  bool looked = false;  // Ready was asked since the last sleep
  for (;;) {
    if (!looked && Ready(sources)) return;
    looked = false;
    int64_t remaining = deadline < 0 ? -1 : deadline - now;
    if (deadline >= 0 && remaining <= 0) return;

    pollfd fds[4];
    nfds_t count = 0;
    int linkIndex = -1, keyIndex = -1, outputIndex = -1;
    if (SignalWakeDescriptor() >= 0) fds[count++] = {SignalWakeDescriptor(), POLLIN, 0};
    const int linkFd = link_.IsOpen() ? link_.InputDescriptor() : -1;
    if ((sources & kWaitLink) && linkFd >= 0 && idleWakes < kIdleWakeLimit) {
      linkIndex = static_cast<int>(count);
      fds[count++] = {linkFd, POLLIN, 0};
    } else if ((sources & kWaitLink) && linkFd >= 0) {
      remaining = remaining < 0 ? kSlowLookMs : std::min<int64_t>(remaining, kSlowLookMs);
    }
    const int outputFd = link_.IsOpen() ? link_.PendingOutputDescriptor() : -1;
    if (outputFd >= 0) {
      outputIndex = static_cast<int>(count);
      fds[count++] = {outputFd, POLLOUT, 0};
      remaining = remaining < 0 ? kPendingOutputLookMs : std::min<int64_t>(remaining, kPendingOutputLookMs);
    }
    const int keyFd = console_.KeyboardDescriptor();
    if ((sources & kWaitKeyboard) && keyFd >= 0 && !keyboardGone_) {
      keyIndex = static_cast<int>(count);
      fds[count++] = {keyFd, POLLIN, 0};
    }
    // A screen write held back to keep the shared screen file's pace: due
    // within a wait that lasts longer (the door waits for its caller, the
    // screen is drawn), it is made now rather than by a wake of its own.
    int64_t screenDue = console_.PresentDueInMs();
    if (screenDue > 0 && (remaining < 0 || remaining > screenDue)) {
      console_.PresentHeldBack();
      screenDue = console_.PresentDueInMs();
    }
    if (screenDue >= 0) remaining = remaining < 0 ? screenDue : std::min(remaining, screenDue);
    const int timeout = remaining < 0 ? -1 : static_cast<int>(std::min<int64_t>(remaining, 1 << 30));
    const int ready = poll(fds, count, timeout);
    if (screenDue >= 0) console_.Present();
    if (ready < 0 && errno != EINTR) {
      // Nothing sane to sleep on: wait the time out without the descriptors.
      poll(nullptr, 0, timeout < 0 ? kSlowLookMs : std::min(timeout, kSlowLookMs));
    }
    if (link_.IsOpen()) link_.Slept();
    if (deadline >= 0) now = MonotonicMs();
    if (ready <= 0) continue;
    if (SignalWakeDescriptor() >= 0 && fds[0].revents != 0) DrainSignalWake();
    if (outputIndex >= 0 && fds[outputIndex].revents != 0) link_.Service();
    if (linkIndex >= 0 && fds[linkIndex].revents != 0) {
      link_.Service();
      if (Ready(sources)) return;
      ++idleWakes;  // neither data nor a carrier change
      looked = true;
    }
    if (keyIndex >= 0 && (fds[keyIndex].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
        !console_.KeyWaiting()) {
      keyboardGone_ = true;
    }
  }
}

}  // namespace

std::unique_ptr<Clock> MakeHostClock(SerialLink& link, Console& console) {
  return std::make_unique<HostClock>(link, console);
}

}  // namespace verdax
