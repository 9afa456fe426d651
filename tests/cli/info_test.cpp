// info and settings show what the loaded module and a new effect report.
#include "tests/cli/cli_fixture.h"

namespace {

// Runs the two commands that render nothing and looks for fragments of their report on stdout; the
// second test also checks the size of the settings file that the command saves.
TEST_F(CliTest, InfoShowsTheModuleAndANewEffect) {
  const HostRun run = Run({"info", "--block", "256"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* line : {"name         Convolver\n", "code         95 (",
                           "info words   word 0: 2, word 1: 1, word 2: 0 (", "word 3: 7, word 4: 1\n",
                           "2 inputs, 1 output",
                           "input 0      IR In[0]      PlayBuffer (flags 0x2), 256 elements",
                           "input 1      Data In[1]    PlayBuffer",
                           "output 0     Conv [0-1]    PlayBuffer", "settings     24 bytes"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << " in\n" << run.out;
}

TEST_F(CliTest, SettingsCommandAddsCouplesThroughTheWindow) {
  const HostRun run = Run({"settings", "--couples", "3", "--save-settings", Path("s.bin")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("couples      3"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("couple 3     autoupdate IR 0, autoupdate data 1, data source pin 5"),
            std::string::npos)
      << run.out;
  // A header of 12 bytes and 12 more for each of the three couples make 48; the 24 bytes that info
  // reports for a new effect are the same sum with one couple.
  EXPECT_EQ(ReadBytes("s.bin").size(), 12u + 3 * 12u);
}

}  // namespace
