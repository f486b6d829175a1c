/*
 * Runs the door against scripted input and virtual time. VirtualClock::WaitFor drives it: each
 * wait moves the clock to the next event and passes at most one scripted chunk from the link's or
 * console's script to its pending queue, where ReadByte or ReadKey picks it up. The link's open
 * and carrierLost flags are shared with the clock, which reads both and sets the second. The disk
 * classes wrap real file services and charge growth to one spaceLeft counter.
 */
#include "memory_host.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <stdexcept>

namespace verdax {

// --- MemoryLink ---

void MemoryLink::OpenPort(int16_t portSpec, int16_t& irq, int16_t, int16_t, int32_t baud,
                          int16_t handshake, int16_t) {
  // The arguments are recorded even when the open is refused, so a test can check what was asked
  // for.
  ++openCount;
  openedPortSpec = portSpec;
  openedIrq = irq;
  openedBaud = baud;
  openedHandshake = handshake;
  open = portSpec != 0 && !refuseOpen;
}

void MemoryLink::SendText(std::string_view bytes) {
  // Calls still count after the carrier is lost, but their bytes are dropped.
  if (open) ++sendCount;
  if (open && !carrierLost) sent.append(bytes);
}

int16_t MemoryLink::DataWaiting() { return (open && !carrierLost && !pending.empty()) ? -1 : 0; }

// The unsigned cast keeps byte 0xFF at 255 instead of -1. An empty queue gives 0, just like a NUL
// byte, so DataWaiting has to be asked first.
int16_t MemoryLink::ReadByte() {
  if (!open || pending.empty()) return 0;
  auto byte = static_cast<unsigned char>(pending.front());
  pending.erase(0, 1);
  return byte;
}

// Drops only what has arrived; input still in the script comes later.
void MemoryLink::FlushInput() { pending.clear(); }

int16_t MemoryLink::CarrierLost() {
  if (open) ++carrierChecks;
  return (open && carrierLost) ? -1 : 0;
}

void MemoryLink::ClosePort() {
  if (open) ++closeCount;
  open = false;
}

// --- MemoryConsole ---

MemoryConsole::MemoryConsole() = default;

// Hands over a whole chunk, so the 0 and scan code of an extended key stay together.
std::string MemoryConsole::ReadKey() {
  if (pendingKeys.empty()) return {};
  std::string key = pendingKeys.front();
  pendingKeys.pop_front();
  return key;
}

std::string MemoryConsole::ScreenText() const {
  std::string text;
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string line = screen_.RowText(row);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line;
    text += '\n';
  }
  return text;
}

// --- VirtualClock ---

void VirtualClock::SetTimeOfDay(int hour, int minute, int second, double fraction) {
  start_.hour = hour;
  start_.minute = minute;
  start_.second = second;
  start_.fraction = fraction;
  // The time just set is the time now, so scripted atMs values count from this moment.
  nowMs_ = 0;
}

void VirtualClock::SetDate(int year, int month, int day) {
  start_.year = year;
  start_.month = month;
  start_.day = day;
}

// Adds the virtual milliseconds to the start time. From 23:59:59.5 with nowMs_ at 700, totalMs is
// 1200, tm_sec becomes 60, timegm rolls it to 00:00:00 the next day, and the fraction is 0.2.
LocalTime VirtualClock::Now() {
  std::tm tm{};
  tm.tm_year = start_.year - 1900;
  tm.tm_mon = start_.month - 1;
  tm.tm_mday = start_.day;
  tm.tm_hour = start_.hour;
  tm.tm_min = start_.minute;
  tm.tm_sec = start_.second;
  double startMs = start_.fraction * 1000.0;
  int64_t totalMs = static_cast<int64_t>(startMs) + nowMs_;
  tm.tm_sec += static_cast<int>(totalMs / 1000);
  timegm(&tm);  // normalise (UTC arithmetic: no time-zone jumps in tests)
  LocalTime now;
  now.year = tm.tm_year + 1900;
  now.month = tm.tm_mon + 1;
  now.day = tm.tm_mday;
  now.hour = tm.tm_hour;
  now.minute = tm.tm_min;
  now.second = tm.tm_sec;
  now.fraction = static_cast<double>(totalMs % 1000) / 1000.0;
  return now;
}

// Reads the local time as if it were UTC, so the result does not depend on the machine's time
// zone.
int64_t VirtualClock::EpochSeconds() {
  const LocalTime now = Now();
  std::tm tm{};
  tm.tm_year = now.year - 1900;
  tm.tm_mon = now.month - 1;
  tm.tm_mday = now.day;
  tm.tm_hour = now.hour;
  tm.tm_min = now.minute;
  tm.tm_sec = now.second;
  return static_cast<int64_t>(timegm(&tm));
}

namespace {
constexpr int64_t kOnDemandDelayMs = 10;
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// An arrival whose time has passed is due now, never earlier, so the clock cannot run backwards:
// atMs 500 at 800 gives 800.
int64_t NextArrival(const std::deque<ScriptedInput>& script, int64_t nowMs) {
  if (script.empty()) return kNever;
  const ScriptedInput& next = script.front();
  return next.atMs < 0 ? nowMs + kOnDemandDelayMs : std::max(next.atMs, nowMs);
}
}  // namespace

void VirtualClock::WaitFor(unsigned sources, int64_t timeoutMs) {
  ++waitCount;
  // Runs before any check, so input or a hang-up the hook adds counts for this same wait.
  if (onWait) onWait();
  console_.Present();
  const bool wantLink = (sources & kWaitLink) != 0;
  const bool wantKeys = (sources & kWaitKeyboard) != 0;
  // CarrierGone remembers a loss, so once it is seen every later wait returns at once, even after
  // the port is closed.
  if (CarrierGone()) return;
  if (wantLink && link_.DataWaiting()) return;
  if (wantKeys && console_.KeyWaiting()) return;

  // Timed arrivals are due whatever the door waits for; on-demand ones only
  // when the door waits for their source.
  auto due = [&](const std::deque<ScriptedInput>& script, bool wanted) {
    if (script.empty()) return kNever;
    if (script.front().atMs < 0 && !wanted) return kNever;
    return NextArrival(script, nowMs_);
  };
  // While the link is closed its script is held back, not lost.
  int64_t linkAt = link_.open ? due(link_.script, wantLink) : kNever;
  int64_t keyAt = due(console_.keys, wantKeys);
  int64_t deadline = timeoutMs < 0 ? kNever : nowMs_ + timeoutMs;
  const int64_t hangUpAt =
      link_.open && !link_.carrierLost && link_.hangUpAtMs >= 0 ? std::max(link_.hangUpAtMs, nowMs_)
                                                                : kNever;
  // The earliest event wins. At 1000 with a timeout of 5, on-demand input due at 1010 loses to the
  // deadline at 1005 and stays in the script.
  int64_t next = std::min({linkAt, keyAt, deadline, hangUpAt});

  if (next == kNever) {
    if (wantLink && link_.open && link_.hangUpWhenScriptEnds) {
      link_.carrierLost = true;
      return;
    }
    // No event could ever end this wait, so the test fails here instead of hanging.
    throw std::logic_error("VirtualClock: the door waits forever and nothing is scripted");
  }
  totalWaitedMs += next - nowMs_;
  nowMs_ = next;
  // On a tie the hang-up goes first, then the link, then the keyboard, and the rest waits for the
  // next call. Input due exactly at the deadline is still delivered; if only the deadline was
  // reached, just the time has moved.
  if (next == hangUpAt) {
    link_.carrierLost = true;
  } else if (next == linkAt) {
    link_.pending += link_.script.front().bytes;
    link_.script.pop_front();
  } else if (next == keyAt) {
    console_.pendingKeys.push_back(console_.keys.front().bytes);
    console_.keys.pop_front();
  }
}

// --- MapEnvironment, ScriptedRunner ---

std::optional<std::string> MapEnvironment::Lookup(std::string_view name) const {
  auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

int16_t ScriptedRunner::RunWatched(std::string_view path, std::string_view tail,
                                   const ProgramWatch& watch) {
  runs.push_back({std::string(path), std::string(tail)});
  lastWatch = watch;
  if (watch.onErrorLine) {
    for (size_t i = 0; i < errorLines.size(); ++i) {
      if (beforeLine) beforeLine(i);
      // Set before the line is handed over, because the sink may ask HeldForCaller while it
      // handles it.
      held_ = i < heldAtLine.size() ? heldAtLine[i] : 0;
      watch.onErrorLine(errorLines[i]);
    }
  }
  const int16_t result = onRun ? onRun(runs.back()) : status;
  held_ = heldAtEnd;
  return result;
}

// --- DiskFullFiles ---

namespace {

// Charges writes through an open locked file to the disk's shared space. It keeps a reference to
// the DiskFullFiles, which must outlive it.
class DiskFullLockedFile : public LockedFile {
 public:
  DiskFullLockedFile(std::unique_ptr<LockedFile> inner, DiskFullFiles& disk)
      : inner_(std::move(inner)), disk_(disk) {}
  int64_t Size() override { return inner_->Size(); }
  std::string ReadAt(int64_t offset, int64_t length) override {
    return inner_->ReadAt(offset, length);
  }
  bool WriteAt(int64_t offset, std::string_view bytes) override {
    const int64_t end = offset + static_cast<int64_t>(bytes.size());
    // Only bytes past the present end cost space. In a file of 100, 30 bytes at 90 end at 120 and
    // grow it by 20.
    const int64_t growth = std::max<int64_t>(0, end - std::max(offset, inner_->Size()));
    const int64_t fits = disk_.Take(growth);
    if (fits == growth) return inner_->WriteAt(offset, bytes);
    // The overwritten part always fits. If 5 of those 20 new bytes fit, 30 - 15 = 15 bytes are
    // written and the call still fails.
    const int64_t put = static_cast<int64_t>(bytes.size()) - (growth - fits);
    if (put > 0) static_cast<void>(inner_->WriteAt(offset, bytes.substr(0, static_cast<size_t>(put))));
    return false;
  }
  bool Truncate(int64_t size) override {
    // Measured before the cut, since afterwards the old size is gone.
    const int64_t freed = inner_->Size() - size;
    if (!inner_->Truncate(size)) return false;
    if (freed > 0) disk_.spaceLeft += freed;
    return true;
  }

 private:
  std::unique_ptr<LockedFile> inner_;
  DiskFullFiles& disk_;
};

}  // namespace

bool DiskFullFiles::Refused() {
  if (!readOnly) return false;
  ++failedWrites;
  reason_ = "Read-only file system";
  return true;
}

// With 10 bytes left, a want of 25 returns 10 and leaves 0. The caller compares the result with
// what it asked for to tell a short write.
int64_t DiskFullFiles::Take(int64_t want) {
  if (want <= spaceLeft) {
    spaceLeft -= want;
    return want;
  }
  const int64_t fits = std::max<int64_t>(0, spaceLeft);
  spaceLeft = 0;
  ++failedWrites;
  reason_ = "No space left on device";
  return fits;
}

bool DiskFullFiles::WriteNewFile(std::string_view name, std::string_view bytes) {
  if (Refused()) return false;
  const auto fits = static_cast<size_t>(Take(static_cast<int64_t>(bytes.size())));
  // The write comes first in the condition, so a full disk still leaves the shortened file behind.
  return inner_.WriteNewFile(name, bytes.substr(0, fits)) && fits == bytes.size();
}

bool DiskFullFiles::ReplaceFile(std::string_view name, std::string_view bytes) {
  if (Refused()) return false;
  // The new file is made whole before it is renamed: a full disk leaves the old one.
  const std::optional<std::string> old = inner_.ReadWholeFile(name);
  const int64_t oldSize = old ? static_cast<int64_t>(old->size()) : 0;
  const int64_t want = static_cast<int64_t>(bytes.size());
  // Old and new file exist side by side until the rename, so the whole new size must fit: 120
  // bytes replacing 100 fail with 110 left. The old size is credited only afterwards.
  if (Take(want) != want) return false;
  spaceLeft += oldSize;
  return inner_.ReplaceFile(name, bytes);
}

bool DiskFullFiles::AppendToFile(std::string_view name, std::string_view bytes) {
  if (Refused()) return false;
  const auto fits = static_cast<size_t>(Take(static_cast<int64_t>(bytes.size())));
  // When nothing fits, the inner append is not called, so no empty file appears.
  if (fits > 0) static_cast<void>(inner_.AppendToFile(name, bytes.substr(0, fits)));
  return fits == bytes.size();
}

std::unique_ptr<LockedFile> DiskFullFiles::OpenLocked(std::string_view name, bool create) {
  if (Refused()) return nullptr;
  std::unique_ptr<LockedFile> file = inner_.OpenLocked(name, create);
  if (!file) return nullptr;
  // Wrapped so that later writes through the handle are charged too.
  return std::make_unique<DiskFullLockedFile>(std::move(file), *this);
}

std::unique_ptr<LockedFile> DiskFullFiles::OpenOwnLocked(std::string_view name) {
  if (Refused()) return nullptr;
  std::unique_ptr<LockedFile> file = inner_.OpenOwnLocked(name);
  if (!file) return nullptr;
  return std::make_unique<DiskFullLockedFile>(std::move(file), *this);
}

}  // namespace verdax
