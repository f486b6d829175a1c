// Small runs of `make stress` and `make crash`: a few nodes at once, a few
// doors killed at random moments, and a full disk under the board (where a
// tmpfs can be mounted), with every shared file checked after.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "e2e_support.h"

namespace verdax::e2e {
namespace {

struct SmokeRun {
  const char* script;
  const char* arguments;
};

// The script's name without its extension.
void PrintTo(const SmokeRun& run, std::ostream* os) {
  const std::string script = run.script;
  *os << script.substr(0, script.find('.'));
}

class StressSmoke : public ::testing::TestWithParam<SmokeRun> {};

TEST_P(StressSmoke, EveryDataFileIsAsTheCallersLeftIt) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
  const std::string command = std::string("timeout 120 /usr/bin/python3 " VERDAX_SOURCE_DIR
                                          "/tests/stress/") +
                              GetParam().script + " --build " VERDAX_BINARY_DIR " " +
                              GetParam().arguments + " 2>&1";
  const CommandResult run = RunShell(command);
  EXPECT_EQ(run.code, 0) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Runs, StressSmoke,
                         ::testing::Values(SmokeRun{"stress.py", "--nodes 5 --sessions 1"},
                                           SmokeRun{"crash.py", "--nodes 20 --kills 20"},
                                           SmokeRun{"fulldisk.py", "--nodes 2 --rounds 3"}),
                         ::testing::PrintToStringParamName());

}  // namespace
}  // namespace verdax::e2e
