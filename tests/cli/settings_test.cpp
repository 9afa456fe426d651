// Settings streams through files: exactly the effect's bytes out, restored before the render.
#include <array>
#include <cstring>

#include "tests/cli/cli_fixture.h"

namespace {

void PutWord(std::vector<uint8_t>* bytes, int32_t value) {
  for (int i = 0; i < 4; ++i) bytes->push_back(uint8_t(uint32_t(value) >> (8 * i)));
}

// A stream as the effect stores it: mute, count, selection, then 12 bytes per couple.
std::vector<uint8_t> Stream(int32_t mute, int32_t selected,
                            const std::vector<std::array<int32_t, 4>>& couples) {
  std::vector<uint8_t> bytes;
  PutWord(&bytes, mute);
  PutWord(&bytes, int32_t(couples.size()));
  PutWord(&bytes, selected);
  for (const auto& c : couples) {  // autoUpdateIR, autoUpdateData, dataSourcePin, mute
    bytes.insert(bytes.end(), {uint8_t(c[0]), uint8_t(c[1]), 0, 0});
    PutWord(&bytes, c[2]);
    bytes.insert(bytes.end(), {uint8_t(c[3]), 0, 0, 0});
  }
  return bytes;
}

class SettingsTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    Audio ir;
    ir.channels = {Noise(64, 0.2, 1), Noise(64, 0.2, 2)};
    Audio input;
    input.channels = {Noise(1000, 0.5, 3), Noise(1000, 0.5, 4)};
    WriteAudio("ir.wav", ir);
    WriteAudio("in.wav", input);
    m_ir = ir;
    m_input = input;
  }

  HostRun Render(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"render", "--ir", Path("ir.wav"), "--input",
                                     Path("in.wav"), "--output", Path("out.wav"), "--no-tail"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }

  Audio m_ir, m_input;
};

TEST_F(SettingsTest, SavedStreamRestoresToTheSameBytes) {
  HostRun run = Render({"--save-settings", Path("first.bin")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<uint8_t> first = ReadBytes("first.bin");
  // Two couples made with "+": the file is the stream and nothing else.
  EXPECT_EQ(first, Stream(0, 1, {{0, 1, 1, 0}, {0, 1, 3, 0}}));

  run = Render({"--settings", Path("first.bin"), "--save-settings", Path("second.bin")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadBytes("second.bin"), first);

  // The settings command makes and reads the same stream.
  run = Run({"settings", "--couples", "2", "--save-settings", Path("third.bin")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadBytes("third.bin"), first);
  run = Run({"settings", "--settings", Path("first.bin")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("couples      2"), std::string::npos) << run.out;
}

// The restored stream is what the effect renders with: couple 2 muted gives a silent second
// channel; couple 2 fed from couple 1's data input filters channel 1 with IR channel 2.
TEST_F(SettingsTest, RestoredSwitchesDriveTheRender) {
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    int sourceOfChannel2;  // -1: silent
  };
  const Case cases[] = {
      {"couple 2 muted", Stream(0, 2, {{0, 1, 1, 0}, {0, 1, 3, 1}}), -1},
      {"couple 2 reads input 1", Stream(0, 1, {{0, 1, 1, 0}, {0, 1, 1, 0}}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes("restore.bin", c.stream);
    const HostRun run = Render({"--settings", Path("restore.bin"), "--save-settings",
                                Path("saved.bin")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadBytes("saved.bin"), c.stream);
    const Audio out = ReadAudio("out.wav");
    ASSERT_EQ(out.channels.size(), 2u);
    const std::vector<double> first =
        DirectConvolution(m_input.channels[0], m_ir.channels[0], out.frames());
    const std::vector<double> second =
        c.sourceOfChannel2 < 0
            ? std::vector<double>(out.frames(), 0.0)
            : DirectConvolution(m_input.channels[size_t(c.sourceOfChannel2)], m_ir.channels[1],
                                out.frames());
    for (size_t n = 0; n < out.frames(); ++n) {
      ASSERT_NEAR(out.channels[0][n], first[n], 1e-6) << n;
      ASSERT_NEAR(out.channels[1][n], second[n], 1e-6) << n;
    }
  }
}

}  // namespace
