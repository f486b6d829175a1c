// The selection loop driven by a scripted caller on the fake host: each
// queued chunk arrives when the door next waits; when the script is spent
// the caller hangs up and the loop ends through the carrier watch.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "selection/selection_loop.h"
#include "terminal/program_end.h"
#include "test_support.h"

namespace verdax {
namespace {

using testing::FakeHost;

const std::string kClear = "\x1b[40m\x1b[2J";
const std::string kRipHeader = "!|1K|*|w0015271610";
const std::string kRipReset = "\n\r!|*\n\r";

std::string At(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// A door at its selection loop: 52 entries, none forced, caller level 10.
struct Door {
  explicit Door(bool rip = false) {
    int16_t irq = 0;
    fake.link.OpenPort(1, irq, 8, 0, 38400, 3, 0);
    BuildColourSet(session.terminal.colours);
    session.terminal.ripMode = rip;
    session.caller.fullName = "ANN CALLER";
    session.caller.securityLevel = 10;
    session.caller.securityLevelText = "10";
    session.caller.graphicsMode = rip ? "RIP" : "GR";
    session.config.bbsName = "Test BBS";
    session.config.sysopName = "SAM SYSOP";
    session.config.portAddressSetting = "0";
    session.forcedFilePath = "forced.dat";
    fake.console.numLock = true;
    for (int n = 1; n <= CATALOGUE_ENTRIES; ++n) {
      CatalogueEntry& entry = Entry(n);
      entry.fileName = "F" + std::to_string(n) + ".ZIP";
      entry.description = "File " + std::to_string(n);
      entry.securityText = "0";
    }
  }
  CatalogueEntry& Entry(int n) { return session.catalogue[static_cast<size_t>(n)]; }
  void Keys(const std::vector<std::string>& chunks) {
    for (const std::string& chunk : chunks) fake.link.QueueInput(chunk);
  }
  std::string Run() {
    try {
      SelectionLoop(session);
    } catch (const ProgramEnd& end) {
      return end.reason;
    }
  }
  [[nodiscard]] bool Sent(const std::string& bytes) const {
    return fake.link.sent.find(bytes) != std::string::npos;
  }
  [[nodiscard]] int Count(const std::string& bytes) const {
    int count = 0;
    for (size_t at = fake.link.sent.find(bytes); at != std::string::npos;
         at = fake.link.sent.find(bytes, at + 1))
      ++count;
    return count;
  }
  void Force(int n) {
    Entry(n).markState = MARK_FORCED;
    session.forced.forcedActive = true;
  }

  FakeHost fake;
  DoorSession session{fake.host};
};

TEST(SelectionLoop, MarksAndUnmarksWithoutAFullRedraw) {
  Door door;
  door.Keys({"5", "\r", "7", "\r", "7", "\r", "1", "2"});  // 12 needs no Return
  EXPECT_EQ(door.Run(), "carrier lost");
  EXPECT_EQ(door.Entry(5).markState, MARK_SELECTED);
  EXPECT_EQ(door.Entry(7).markState, MARK_NONE);
  EXPECT_EQ(door.Entry(12).markState, MARK_SELECTED);
  EXPECT_EQ(door.Count(kClear), 1);
  EXPECT_TRUE(door.Sent(At(9, 5) + "\x1b[1;36;40m*"));
  EXPECT_EQ(door.session.selection.selectedNumber, 12);
  EXPECT_EQ(door.session.lastDescription, "File 12");
  EXPECT_TRUE(door.Sent(At(19, 3) + "\x1b[1;36;40mMark the files you want to download or choose "
                                    "from below :>         " + At(19, 62) + "\x1b[1;37;40m "));
}

TEST(SelectionLoop, PagingWrapsBothWays) {
  const struct {
    std::vector<std::string> letters;
    int page;
  } cases[] = {{{"P"}, 4}, {{"N"}, 2}, {{"N", "N", "N", "N"}, 1}, {{"P", "P", "n"}, 4}};
  for (const auto& c : cases) {
    Door door;
    for (const std::string& letter : c.letters) door.Keys({letter, "\r"});
    EXPECT_EQ(door.Run(), "carrier lost");
    EXPECT_EQ(door.session.selection.currentPage, c.page) << c.letters.size();
    const int first = 13 * (c.page - 1) + 1;
    EXPECT_EQ(door.fake.link.sent.rfind(At(5, first < 10 ? 11 : 10)),
              door.fake.link.sent.rfind(At(5, first < 10 ? 11 : 10) + "\x1b[1;37;40m" +
                                        std::to_string(first)));
    EXPECT_EQ(door.Count(kClear), 1 + static_cast<int>(c.letters.size()));
  }
}

TEST(SelectionLoop, EntryOfAnotherPageIsNotTaken) {
  Door door;
  door.Keys({"2", "0"});
  door.Run();
  EXPECT_EQ(door.Entry(20).markState, MARK_NONE);
  EXPECT_EQ(door.Count(kClear), 2);

  Door paged;
  paged.Keys({"N", "\r", "2", "0"});
  paged.Run();
  EXPECT_EQ(paged.Entry(20).markState, MARK_SELECTED);
  EXPECT_TRUE(paged.Sent(At(11, 5) + "\x1b[1;36;40m*"));
}

TEST(SelectionLoop, AnswersThatChangeNothingRedraw) {
  const struct {
    std::vector<std::string> chunks;
    bool override;  // a letter answer: the lamp check runs first
  } cases[] = {
      {{"0", "\r"}, true}, {{"\r"}, true},     {{"X", "\r"}, true},
      {{"99"}, false},     {{"-5"}, false},    {{"12345"}, false},
      {{std::string(" \0\r", 3)}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chunks.front());
    Door door;
    door.fake.console.numLock = false;  // the sysop pressed NumLock
    door.Entry(5).markState = MARK_SELECTED;
    door.Keys(c.chunks);
    EXPECT_EQ(door.Run(), "carrier lost");
    EXPECT_EQ(door.Count(kClear), 2);
    EXPECT_EQ(door.fake.console.capsLock, c.override);
    EXPECT_EQ(door.Entry(5).markState, c.override ? MARK_NONE : MARK_SELECTED);
  }
}

TEST(SelectionLoop, RefusedEntryShowsItsDetailsAndTheNotice) {
  Door door;
  door.Entry(4).securityText = "50";
  door.Keys({"4", "\r", "\r"});
  EXPECT_EQ(door.Run(), "carrier lost");
  EXPECT_EQ(door.Entry(4).markState, MARK_NONE);
  EXPECT_TRUE(door.Sent("That file is above your security level."));
  EXPECT_TRUE(door.Sent(At(9, 66) + "\x1b[1;32;40mNOT FONUD!"));
  EXPECT_EQ(door.Count(kClear), 2);  // the whole page again after the notice

  Door withFile;
  withFile.Entry(4).securityText = "50";
  withFile.Entry(4).markState = MARK_SELECTED;  // refused entries keep their mark
  withFile.fake.dir.Write("secsorry.ans", "Sorry @USER@, not for you.\r\n");
  withFile.Keys({"4", "\r", "\r"});
  withFile.Run();
  EXPECT_EQ(withFile.Entry(4).markState, MARK_SELECTED);
  EXPECT_TRUE(withFile.Sent("Sorry ANN CALLER, not for you."));
  EXPECT_FALSE(withFile.Sent("above your security level"));
}

TEST(SelectionLoop, RipCallerGetsTheRipNoticeAndTheSysopTheAnsiOne) {
  Door door(true);
  door.Entry(4).securityText = "50";
  door.fake.dir.Write("secsorry.ans", "ANSI NOTICE\r\n");
  door.fake.dir.Write("secsorry.rip", "!|RIP NOTICE\r\n");
  door.Keys({"4\r"});  // the caller hangs up at the notice
  EXPECT_EQ(door.Run(), "carrier lost");
  EXPECT_TRUE(door.Sent("!|RIP NOTICE"));
  EXPECT_FALSE(door.Sent("ANSI NOTICE"));
  // Drawn at the cursor, where the box left it.
  EXPECT_NE(door.fake.console.ScreenText().find("ANSI NOTI"), std::string::npos);
}

TEST(SelectionLoop, QuitVariants) {
  const std::vector<std::vector<std::string>> cases = {
      {"q", "\r"}, {"qu"}, {"1Q"}, {"1", "q"}, {"xxQxx"}, {"Q\r"}};
  for (const auto& chunks : cases) {
    Door door;
    door.Keys(chunks);
    EXPECT_EQ(door.Run(), "caller quit") << chunks.front();
  }
}

TEST(SelectionLoop, ForcedEntryBlocksQuitUntilTheOverride) {
  Door door;
  door.Force(3);
  door.Keys({"Q", "\r", "\r"});
  EXPECT_EQ(door.Run(), "carrier lost");
  EXPECT_TRUE(door.Sent("Forced files must be downloaded before you leave."));
  EXPECT_EQ(door.Count(kClear), 2);
  EXPECT_FALSE(door.fake.dir.Exists("forced.dat"));

  Door lifted;
  lifted.Force(3);
  lifted.fake.console.numLock = false;  // the sysop pressed NumLock before the answer
  lifted.Keys({"Q", "\r"});
  EXPECT_EQ(lifted.Run(), "caller quit");
  EXPECT_EQ(lifted.session.selection.savedForcedMarks[3], MARK_FORCED);
  EXPECT_TRUE(lifted.fake.dir.Exists("forced.dat"));  // the caller's record, empty list
}

TEST(SelectionLoop, ClearKeepsForcedMarks) {
  Door door;
  door.Force(3);
  door.Entry(5).markState = MARK_SELECTED;
  door.Entry(20).markState = MARK_SELECTED;
  door.Keys({"C", "\r"});
  door.Run();
  EXPECT_EQ(door.Entry(3).markState, MARK_FORCED);
  EXPECT_EQ(door.Entry(5).markState, MARK_NONE);
  EXPECT_EQ(door.Entry(20).markState, MARK_NONE);
  EXPECT_EQ(door.Count(kClear), 1);
  EXPECT_EQ(door.Count(At(7, 5) + "\x1b[1;31;40m*"), 2);
  EXPECT_EQ(door.Count(At(9, 5) + "\x1b[1;37;40m "), 1);  // after C; 5 was marked before
}

TEST(SelectionLoop, ChoosingAForcedEntryShowsItsDetailsAndKeepsItForced) {
  Door door;
  door.Force(3);
  door.Keys({"3", "\r"});
  door.Run();
  EXPECT_EQ(door.Entry(3).markState, MARK_FORCED);
  EXPECT_TRUE(door.Sent(At(9, 66) + "\x1b[1;32;40mNOT FONUD!"));
  EXPECT_EQ(door.Count(At(7, 5) + "\x1b[1;31;40m*"), 2);  // with the page, then after the choice
  EXPECT_EQ(door.Count(kClear), 1);
}

// A full redraw and its prompt reach the link as one send per pacing pause
// (the pieces of each entry line gathered), and the door looks at the
// carrier no more often than it sends while drawing.
TEST(SelectionLoop, FullRedrawIsOneSendPerPacingPause) {
  for (const bool rip : {false, true}) {
    SCOPED_TRACE(rip ? "RIP" : "ANSI");
    Door door(rip);
    struct Seen {
      int sends, checks;
    };
    std::vector<Seen> atWaits;  // the link's counts as each wait begins
    door.fake.clock.onWait = [&] {
      atWaits.push_back({door.fake.link.sendCount, door.fake.link.carrierChecks});
    };
    EXPECT_EQ(door.Run(), "carrier lost");  // hangs up at the first prompt
    // 13 pacing pauses, then the prompt's wait for the caller.
    ASSERT_EQ(atWaits.size(), 14u);
    Seen before{0, 0};
    for (size_t i = 0; i < atWaits.size(); ++i) {
      EXPECT_EQ(atWaits[i].sends - before.sends, 1) << i;
      // The prompt's input looks at the carrier before it waits.
      if (i + 1 < atWaits.size()) {
        EXPECT_LE(atWaits[i].checks - before.checks, 1) << i;
      }
      before = atWaits[i];
    }
    EXPECT_EQ(door.Count(rip ? kRipHeader : kClear), 1);
  }
}

// Keys from before a screen began do not act on it; keys typed while it is
// drawn do, a RIP button's text and CR included.
TEST(SelectionLoop, KeysTypedWhileTheScreenIsDrawnAreKept) {
  for (const bool rip : {false, true}) {
    SCOPED_TRACE(rip ? "RIP" : "ANSI");
    Door door(rip);
    door.fake.link.pending = "7\r";                   // typed before the screen
    door.fake.link.ArriveAt(5, rip ? "N\r" : "N");    // among the entry lines' pauses
    if (!rip) door.fake.link.ArriveAt(9, "\r");
    EXPECT_EQ(door.Run(), "carrier lost");
    EXPECT_EQ(door.Entry(7).markState, MARK_NONE);
    EXPECT_EQ(door.session.selection.currentPage, 2);
    EXPECT_EQ(door.Count(rip ? kRipHeader : kClear), 2);
  }
}

TEST(ToggleForcedOverride, OnAndOffRestoresForcedMarksOnly) {
  Door door;
  door.Force(3);
  door.Entry(5).markState = MARK_SELECTED;
  ToggleForcedOverride(door.session);
  EXPECT_TRUE(door.fake.console.capsLock);
  EXPECT_TRUE(door.fake.console.numLock);
  EXPECT_EQ(door.Entry(3).markState, MARK_NONE);
  EXPECT_EQ(door.Entry(5).markState, MARK_NONE);
  EXPECT_TRUE(door.session.forced.forcedActive);
  EXPECT_EQ(door.fake.console.Row(23).substr(0, 71),
            "Acknowledged NumLock Press.  CapsLock Key turned O indicating No Forced");
  EXPECT_EQ(door.fake.console.Row(24).substr(0, 38), "Files and No Security access limiting.");
  EXPECT_EQ(door.fake.console.Screen().Cell(23, 1).attribute, 0x1E);
  EXPECT_EQ(door.fake.link.sent, "");
  EXPECT_EQ(door.fake.clock.MonotonicMs(), 2000);

  door.Entry(7).markState = MARK_SELECTED;  // the caller marks meanwhile
  ToggleForcedOverride(door.session);
  EXPECT_FALSE(door.fake.console.capsLock);
  EXPECT_EQ(door.Entry(3).markState, MARK_FORCED);
  EXPECT_EQ(door.Entry(7).markState, MARK_NONE);
  EXPECT_EQ(door.fake.console.Row(23).substr(0, 73),
            "Acknowledged NumLock Press.  CapsLock Key turned OFF indicating No Forced");
}

TEST(SelectionLoop, RipButtonTextsArriveInOneChunk) {
  const struct {
    std::vector<std::string> chunks;
    const char* reason;
    std::function<void(Door&)> check;
  } cases[] = {
      {{"N\r"}, "carrier lost", [](Door& d) { EXPECT_EQ(d.session.selection.currentPage, 2); }},
      {{"P\r"}, "carrier lost", [](Door& d) { EXPECT_EQ(d.session.selection.currentPage, 4); }},
      {{"C\r"}, "carrier lost", [](Door& d) { EXPECT_EQ(d.Entry(5).markState, MARK_NONE); }},
      {{"D\r", "\r"}, "carrier lost",
       [](Door& d) {
         EXPECT_EQ(d.fake.runner.runs.size(), 1u);
         EXPECT_EQ(d.Count(kRipHeader), 2);  // back on page 1 after the transfer
       }},
      {{"H\r"}, "carrier lost",
       [](Door& d) {
         EXPECT_TRUE(d.Sent(kRipReset));
         EXPECT_EQ(d.Count(kRipHeader), 1);  // the caller left at the help screen
       }},
      {{"?\r\r"}, "carrier lost",
       [](Door& d) {
         EXPECT_TRUE(d.Sent(kRipReset));
         EXPECT_EQ(d.Count(kRipHeader), 2);
       }},
      {{"Q\r"}, "caller quit", [](Door&) {}},
      {{"7\r"}, "carrier lost", [](Door& d) { EXPECT_EQ(d.Entry(7).markState, MARK_SELECTED); }},
      {{"10\r\r"}, "carrier lost",
       [](Door& d) { EXPECT_EQ(d.Entry(10).markState, MARK_SELECTED); }},
      {{"\r"}, "carrier lost", [](Door& d) { EXPECT_EQ(d.Count(kRipHeader), 2); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chunks.front());
    Door door(true);
    door.fake.dir.Write("dsz", "#!/bin/sh\n");
    std::filesystem::permissions(door.fake.dir.path() / "dsz", std::filesystem::perms::owner_all);
    door.session.config.protocolProgram = "dsz";
    door.Entry(5).markState = MARK_SELECTED;
    door.Keys(c.chunks);
    EXPECT_EQ(door.Run(), c.reason);
    c.check(door);
  }
}

// Keys typed ahead at the prompt, however they are spread over the link's
// reads: the time between bytes, or the reads as SyncTERM's RIP buttons and
// Enter were seen to arrive. The keys start once the first prompt is up.
struct Spread {
  const char* name;
  int64_t gapMs;  // between bytes; 0: the whole text in one read
  std::vector<std::string> reads;  // when given: these reads, 1 ms apart
};
const Spread kSpreads[] = {
    {"Together", 0, {}},
    {"ByteByByte", 1, {}},
    {"ThirtyMsApart", 30, {}},
};
constexpr int64_t kKeysAtMs = 5000;

void Arrive(Door& door, const Spread& spread, const std::string& keys, int64_t at = kKeysAtMs) {
  if (!spread.reads.empty()) {
    for (const std::string& read : spread.reads) door.fake.link.ArriveAt(at++, read);
  } else if (spread.gapMs == 0) {
    door.fake.link.ArriveAt(at, keys);
  } else {
    for (const char key : keys) {
      door.fake.link.ArriveAt(at, std::string(1, key));
      at += spread.gapMs;
    }
  }
}

TEST(SelectionLoop, KeysTypedAheadAnswerThePromptsThatFollowInOrder) {
  std::vector<Spread> spreads(std::begin(kSpreads), std::end(kSpreads));
  spreads.push_back({"SyncTermReads", 0, {"N\r\rP", "\r3", "\r"}});
  for (const bool rip : {false, true}) {
    for (const Spread& spread : spreads) {
      SCOPED_TRACE(std::string(rip ? "RIP " : "ANSI ") + spread.name);
      Door door(rip);
      Arrive(door, spread, "N\rP\r3\r");
      EXPECT_EQ(door.Run(), "carrier lost");
      EXPECT_EQ(door.session.selection.currentPage, 1);
      for (int n = 1; n <= CATALOGUE_ENTRIES; ++n)
        EXPECT_EQ(door.Entry(n).markState, n == 3 ? MARK_SELECTED : MARK_NONE) << n;
      // The first page, page 2 for N, page 1 again for P; 3 only updates.
      EXPECT_EQ(door.Count(rip ? kRipHeader : kClear), 3);
    }
  }
}

// The line ends that come with an answer (a RIP click on 10-52 sends its
// number and two CRs; Enter after a hot-key button) cost no second redraw;
// Enter once the prompt has been up a while is an answer of its own.
TEST(SelectionLoop, LineEndsThatComeWithAnAnswerBelongToIt) {
  for (const bool rip : {false, true}) {
    for (const Spread& spread : kSpreads) {
      SCOPED_TRACE(std::string(rip ? "RIP " : "ANSI ") + spread.name);
      Door door(rip);
      Arrive(door, spread, "10\r\r");
      EXPECT_EQ(door.Run(), "carrier lost");
      EXPECT_EQ(door.Entry(10).markState, MARK_SELECTED);
      EXPECT_EQ(door.Count(rip ? kRipHeader : kClear), 1);
    }
    SCOPED_TRACE(rip ? "RIP" : "ANSI");
    Door hotKey(rip);
    hotKey.fake.link.ArriveAt(kKeysAtMs, "N\r");
    hotKey.fake.link.ArriveAt(kKeysAtMs + 300, "\r");   // while page 2 is drawn
    hotKey.fake.link.ArriveAt(kKeysAtMs + 5000, "\r");  // at the prompt, later
    EXPECT_EQ(hotKey.Run(), "carrier lost");
    EXPECT_EQ(hotKey.session.selection.currentPage, 2);
    EXPECT_EQ(hotKey.Count(rip ? kRipHeader : kClear), 3);
  }
}

// A screen the caller is to read or confirm takes only keys that arrive
// once its first byte has gone: the keys of the answer that asked for it,
// however fast they follow, neither start a transfer nor dismiss a notice.
TEST(SelectionLoop, ScreensToBeReadTakeNoKeyFromBeforeThem) {
  const struct {
    const char* name;
    std::string keys;
    std::function<void(Door&)> prepare;
    std::function<int(Door&)> answered;  // how often the screen was answered
    bool notice;  // drawn from a display file, whose first pause comes before its first byte
  } cases[] = {
      {"ConfirmationList", "D\r\r", [](Door&) {},
       [](Door& d) { return static_cast<int>(d.fake.runner.runs.size()); }, false},
      {"RefusedFileNotice", "7\r\r", [](Door& d) { d.Entry(7).securityText = "50"; },
       [](Door& d) { return d.Count(d.session.terminal.ripMode ? kRipHeader : kClear) - 1; },
       true},
      {"ForcedFileNotice", "Q\r\r", [](Door& d) { d.Force(3); },
       [](Door& d) { return d.Count(d.session.terminal.ripMode ? kRipHeader : kClear) - 1; },
       true},
      {"Help", "H\r\r", [](Door&) {},
       [](Door& d) { return d.Count(d.session.terminal.ripMode ? kRipHeader : kClear) -
                            (d.session.terminal.ripMode ? 1 : 2); }, false},
  };
  for (const bool rip : {false, true}) {
    for (const auto& c : cases) {
      // Together in one read, or the second CR 1 or 30 ms later: after the
      // screen's first byte where it has none to wait for, inside the notice
      // file's first pause where it has.
      for (const bool withFiles : {false, true}) {
        if (withFiles && !c.notice) continue;
        for (const int64_t gapMs : {0, 1, 30}) {
          SCOPED_TRACE(std::string(rip ? "RIP " : "ANSI ") + c.name +
                       (withFiles ? " files " : " ") + std::to_string(gapMs) + " ms");
          Door door(rip);
          door.fake.dir.Write("dsz", "#!/bin/sh\n");
          std::filesystem::permissions(door.fake.dir.path() / "dsz",
                                       std::filesystem::perms::owner_all);
          door.session.config.protocolProgram = "dsz";
          if (withFiles) {
            // The display files' first pause comes before their first byte.
            for (const char* name : {"secsorry.ans", "secsorry.rip", "forced.ans", "forced.rip"})
              door.fake.dir.Write(name, "NOTICE\r\nPress Enter\r\n");
          }
          c.prepare(door);
          if (gapMs > 0) {
            door.fake.link.ArriveAt(kKeysAtMs, c.keys.substr(0, 2));
            door.fake.link.ArriveAt(kKeysAtMs + gapMs, c.keys.substr(2));
          } else {
            door.fake.link.ArriveAt(kKeysAtMs, c.keys);
          }
          door.fake.link.ArriveAt(kKeysAtMs + 20000, "\r");  // the caller's answer
          EXPECT_EQ(door.Run(), "carrier lost");
          EXPECT_EQ(c.answered(door), 1);
        }
      }
    }
  }
}

}  // namespace
}  // namespace verdax
