// A door session on the fake host, with helpers for the drop and config files.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "call/door_session.h"
#include "terminal/program_end.h"
#include "test_support.h"

namespace verdax::testing {

// Lines 1..n of a text file, CR LF ended; lines not given are empty.
inline std::string NumberedLines(const std::map<int, std::string>& lines, int count,
                                 const char* end = "\r\n") {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    auto it = lines.find(n);
    text += (it == lines.end() ? std::string() : it->second) + end;
  }
  return text;
}

class SessionTest : public ::testing::Test {
 protected:
  FakeHost fake;
  DoorSession session{fake.host};

  [[nodiscard]] std::string HostPath(const std::string& relative) const {
    return (fake.dir.path() / relative).string();
  }
  [[nodiscard]] std::string Screen() const { return fake.console.ScreenText(); }
  [[nodiscard]] bool OnScreen(const std::string& text) const {
    return Screen().find(text) != std::string::npos;
  }
  [[nodiscard]] bool Sent(const std::string& bytes) const {
    return fake.link.sent.find(bytes) != std::string::npos;
  }
  void OpenLink() {
    int16_t irq = 0;
    fake.link.OpenPort(1, irq, 8, 0, 38400, 3, 0);
  }
  // Runs body, which must end the program with exitCode; returns the end's reason.
  std::string ExpectEnd(const std::function<void()>& body, int exitCode = kExitNormal) {
    try {
      body();
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.exitCode, exitCode);
      return end.reason;
    }
    ADD_FAILURE() << "the program did not end";
    return {};
  }
};

}  // namespace verdax::testing
