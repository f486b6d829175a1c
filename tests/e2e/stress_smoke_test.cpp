// Small runs of `make stress` and `make crash`: a few nodes at once, a few
// doors killed at random moments, and a full disk under the board (where a
// tmpfs can be mounted), with every shared file checked after.
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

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
  FILE* output = popen(command.c_str(), "r");
  ASSERT_NE(output, nullptr);
  std::string report;
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, output)) > 0;) report.append(buffer, got);
  const int status = pclose(output);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
}

INSTANTIATE_TEST_SUITE_P(Runs, StressSmoke,
                         ::testing::Values(SmokeRun{"stress.py", "--nodes 5 --sessions 1"},
                                           SmokeRun{"crash.py", "--nodes 20 --kills 20"},
                                           SmokeRun{"fulldisk.py", "--nodes 2 --rounds 3"}),
                         ::testing::PrintToStringParamName());

}  // namespace
}  // namespace verdax::e2e
