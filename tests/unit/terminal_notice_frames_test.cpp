// The shipped notice screens (and the opening screen) rendered with the
// longest values they promise to hold: a board name of 40 characters, a file
// name of 50, a first name of 30. Every frame stays whole and every line of
// text stays whole inside it, on the ANSI screen and in the RIPscrip boxes.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "terminal/display_file.h"
#include "test_support.h"

namespace verdax {
namespace {

using testing::FakeHost;

const std::string kScreens = std::string(VERDAX_SOURCE_DIR) + "/screens/";

std::string ReadScreen(const std::string& name) {
  std::ifstream in(kScreens + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

MacroValues LongestValues() {
  MacroValues values;
  values.firstName = std::string(30, 'J');
  values.lastName = std::string(25, 'S');
  values.fullName = values.firstName + " " + values.lastName;
  values.dlfName = std::string(45, 'F') + ".ZIP1";  // 50
  values.bbsName = std::string(40, 'B');
  values.version = "1.45";
  return values;
}

// Each line of the file, expanded, without its escape sequences: what the
// screen must show whole.
std::vector<std::string> ExpectedTexts(const std::string& bytes, const MacroValues& values) {
  std::vector<std::string> texts;
  for (const std::string& line : PrepareDisplayLines(bytes, values, "")) {
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '\x1b') {
        text += line[i];
        continue;
      }
      // Each run of text between sequences is one piece shown at one place.
      while (i < line.size() && !std::isalpha(static_cast<unsigned char>(line[i]))) ++i;
      if (!text.empty()) texts.push_back(text);
      text.clear();
    }
    if (!text.empty()) texts.push_back(text);
  }
  return texts;
}

constexpr unsigned char kCornerTopLeft = 0xC9, kCornerTopRight = 0xBB;
constexpr unsigned char kCornerBottomLeft = 0xC8;

TEST(NoticeFrames, AnsiScreensKeepTheirFramesWithTheLongestValues) {
  const struct {
    const char* name;
    const char* prompt;  // where the cursor waits after it; none on the opening screen
  } screens[] = {{"secsorry.ans", "Press Enter to go on."},
                 {"forced.ans", "Press Enter to go on."},
                 {"help.ans", "Press Enter to go back to the file list."},
                 {"opening.ans", nullptr}};
  for (const auto& [name, prompt] : screens) {
    SCOPED_TRACE(name);
    const std::string bytes = ReadScreen(name);
    ASSERT_FALSE(bytes.empty());
    FakeHost fake;
    Terminal terminal(fake.host);
    ShowDisplayTextLocally(terminal, bytes, LongestValues());
    std::vector<std::string> rows(26);
    for (int row = 1; row <= 25; ++row) rows[static_cast<size_t>(row)] = fake.console.Row(row);

    // The frame: the row of its top-left corner, its columns, its bottom row.
    int top = 0;
    size_t left = 0, right = 0;
    for (int row = 1; row <= 25 && top == 0; ++row) {
      const size_t at = rows[static_cast<size_t>(row)].find(static_cast<char>(kCornerTopLeft));
      if (at == std::string::npos) continue;
      top = row;
      left = at;
      right = rows[static_cast<size_t>(row)].find(static_cast<char>(kCornerTopRight), at);
    }
    ASSERT_NE(top, 0) << "no frame";
    ASSERT_NE(right, std::string::npos);
    int bottom = top + 1;
    while (bottom <= 25 &&
           static_cast<unsigned char>(rows[static_cast<size_t>(bottom)][left]) != kCornerBottomLeft)
      ++bottom;
    ASSERT_LE(bottom, 25) << "the frame has no bottom";
    for (int row = top + 1; row < bottom; ++row) {
      const std::string& text = rows[static_cast<size_t>(row)];
      const auto edge = [](unsigned char c) { return c == 0xBA || c == 0xC7 || c == 0xB6; };
      EXPECT_TRUE(edge(static_cast<unsigned char>(text[left])) &&
                  edge(static_cast<unsigned char>(text[right])))
          << "row " << row << ": " << text;
    }
    // Every piece of text shows whole: none runs under the right edge.
    std::string screen;
    for (int row = top; row <= bottom; ++row)
      screen += rows[static_cast<size_t>(row)].substr(left + 1, right - left - 1) + "\n";
    for (const std::string& piece : ExpectedTexts(bytes, LongestValues())) {
      if (piece.find_first_not_of(' ') == std::string::npos) continue;
      if (static_cast<unsigned char>(piece[0]) >= 0xB0) continue;  // frame and art
      EXPECT_NE(screen.find(piece), std::string::npos) << "cut: \"" << piece << "\"\n" << screen;
    }
    // A notice (and help) leaves the cursor after its prompt, inside the
    // frame, where the caller's answer echoes.
    if (prompt == nullptr) continue;
    const ScreenBuffer& local = fake.console.Screen();
    const int row = local.CursorRow();
    const size_t column = static_cast<size_t>(local.CursorColumn()) - 1;  // 0-based, as left
    EXPECT_GT(row, top);
    EXPECT_LT(row, bottom);
    EXPECT_GT(column, left);
    EXPECT_LT(column + 2, right) << "no room for a two-key answer";
    const std::string before = rows[static_cast<size_t>(row)].substr(left + 1, column - left - 1);
    const std::string expected = " " + std::string(prompt) + " ";
    ASSERT_GE(before.size(), expected.size()) << before;
    EXPECT_EQ(before.substr(before.size() - expected.size()), expected);
    EXPECT_EQ(before.find_first_not_of(' '), before.size() - expected.size() + 1) << before;
  }
}

// RIPscrip: two-digit base-36 numbers.
int Mega(const std::string& text, size_t at) {
  auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  return digit(text[at]) * 36 + digit(text[at + 1]);
}

struct Box {
  int x0, y0, x1, y1;
};

TEST(NoticeFrames, RipNoticesKeepTheirTextInsideTheInnerBox) {
  for (const char* name : {"secsorry.rip", "forced.rip"}) {
    SCOPED_TRACE(name);
    const std::string bytes = ReadScreen(name);
    ASSERT_FALSE(bytes.empty());
    std::vector<Box> boxes;
    int font = 0, size = 1, texts = 0;
    for (const std::string& line : PrepareDisplayLines(bytes, LongestValues(), "")) {
      size_t at = line.find('|');
      while (at != std::string::npos) {
        const size_t next = line.find('|', at + 1);
        const std::string command = line.substr(at + 1, next == std::string::npos
                                                            ? std::string::npos
                                                            : next - at - 1);
        at = next;
        if (command.size() >= 9 && command[0] == 'R') {
          boxes.push_back({Mega(command, 1), Mega(command, 3), Mega(command, 5), Mega(command, 7)});
        } else if (command.size() >= 9 && command[0] == 'Y') {
          font = Mega(command, 1);
          size = Mega(command, 5);
        } else if (command.size() >= 5 && command[0] == '@') {
          const int x = Mega(command, 1), y = Mega(command, 3);
          const int length = static_cast<int>(command.size()) - 5;
          ASSERT_FALSE(boxes.empty());
          const Box& inner = boxes.back();  // the last box drawn is the inner one
          if (font != 0) continue;          // the fixed titles, in a stroked font
          ++texts;
          EXPECT_GE(x, inner.x0);
          EXPECT_LE(x + 8 * size * length, inner.x1) << "runs over: " << command.substr(5);
          EXPECT_LE(y + 8 * size, inner.y1) << command.substr(5);
        }
      }
    }
    EXPECT_GE(texts, 3) << "the body is in the bitmap font";
  }
}

}  // namespace
}  // namespace verdax
