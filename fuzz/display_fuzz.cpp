// Display files as any bytes: the "@" macros expanded with values that are
// themselves arbitrary, the file cut into lines, sent and shown locally.
#include "fuzz_input.h"
#include "terminal/display_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace verdax;
  const std::string_view input = fuzz::AsText(data, size);
  // The first chunks fill the macro values, the rest is the file.
  std::vector<std::string> chunks = fuzz::Chunks(input.substr(0, std::min<size_t>(size, 64)));
  MacroValues values;
  std::string* fields[] = {&values.fullName, &values.firstName, &values.lastName,
                           &values.lastOnDate, &values.securityLevelText, &values.dlfName,
                           &values.dlfSize, &values.dlfDate, &values.dlfDesc, &values.bbsName,
                           &values.from, &values.version};
  for (size_t i = 0; i < chunks.size() && i < std::size(fields); ++i) *fields[i] = chunks[i];

  (void)ExpandMacros(input, values);
  const std::vector<std::string> lines = PrepareDisplayLines(input, values, "\r\n");
  fuzz::Require(lines.size() <= MAX_DISPLAY_LINES);

  fuzz::FuzzSession run;
  run.OpenLink();
  SendDisplayText(run.session.terminal, input, values);
  ShowDisplayTextLocally(run.session.terminal, input, values);
  return 0;
}
