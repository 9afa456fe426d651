// Batches: inputs into --output-dir with one IR, and the rows of a --manifest; one file that
// fails is reported, the others still render, each against its own direct convolution.
#include <sys/stat.h>

#include <cmath>
#include <fstream>

#include "tests/cli/cli_fixture.h"

namespace {

// One command line with the exit code, files and words it must produce.
struct BatchCase {
  const char* name;
  std::vector<std::string> arguments;  // "@name" is a path in the test's folder
  int exitCode;
  // Outputs expected: path, input, IR and gain in dB.
  struct Made {
    const char* output;
    const char* input;
    const char* ir;
    double gainDb;
  };
  std::vector<Made> made;
  std::vector<std::string> mentions;  // in stdout and stderr
};

const BatchCase kBatchCases[] = {
    {"output_dir_keeps_the_names",
     {"--ir", "@room.wav", "--output-dir", "@wet", "@a.wav", "@sub/b.wav"},
     0,
     {{"wet/a.wav", "a.wav", "room.wav", 0}, {"wet/b.wav", "sub/b.wav", "room.wav", 0}},
     {"2 of 2 files rendered"}},
    {"output_dir_made_when_missing_with_a_gain",
     {"--ir", "@room.wav", "--output-dir", "@new/deeper/", "--gain", "-6", "@a.wav"},
     0,
     {{"new/deeper/a.wav", "a.wav", "room.wav", -6}},
     {"1 of 1 file rendered"}},
    {"output_dir_with_a_format_takes_its_extension",
     {"--ir", "@room.wav", "--output-dir", "@wet", "--format", "flac", "--bits", "24", "@a.wav"},
     0,
     {{"wet/a.flac", "a.wav", "room.wav", 0}},
     {"wet/a.flac"}},
    {"one_failing_file_the_others_render",
     {"--ir", "@room.wav", "--output-dir", "@wet", "@a.wav", "@text.wav", "@sub/b.wav"},
     3,
     {{"wet/a.wav", "a.wav", "room.wav", 0}, {"wet/b.wav", "sub/b.wav", "room.wav", 0}},
     {"failed    ", "text.wav", "not audio", "2 of 3 files rendered"}},
    {"manifest_rows_with_their_irs_and_gains",
     {"--manifest", "@jobs.csv"},
     0,
     {{"wet/one.wav", "a.wav", "room.wav", -3},
      {"wet/two.wav", "sub/b.wav", "cab.wav", 0},
      {"wet/three, with a comma.wav", "a.wav", "cab.wav", 2.5}},
     {"3 of 3 files rendered"}},
    {"manifest_part_1_of_2", {"--manifest", "@jobs.csv", "--part", "1/2"}, 0,
     {{"wet/one.wav", "a.wav", "room.wav", -3}, {"wet/three, with a comma.wav", "a.wav", "cab.wav", 2.5}},
     {"2 of 2 files rendered"}},
    {"manifest_part_2_of_2", {"--manifest", "@jobs.csv", "--part", "2/2"}, 0,
     {{"wet/two.wav", "sub/b.wav", "cab.wav", 0}}, {"1 of 1 file rendered"}},
    {"manifest_row_that_fails", {"--manifest", "@bad-row.csv"}, 3,
     {{"wet/one.wav", "a.wav", "room.wav", 0}}, {"line 3 of", "missing.wav", "1 of 2 files rendered"}},
};

// GoogleTest finds this by argument type and prints the case name in place of the raw bytes.
void PrintTo(const BatchCase& c, std::ostream* out) { *out << c.name; }

class BatchTest : public CliTest, public ::testing::WithParamInterface<BatchCase> {
 protected:
  void WriteText(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // program runs.
    std::ofstream(Path(name)) << text;
  }
};

// Builds the same folder for each case, runs the command, then recomputes each expected output
// from the input and IR files.
TEST_P(BatchTest, EveryFileRendersOrIsReported) {
  const BatchCase& c = GetParam();
  // The folders must exist before files are written into them. "new/deeper" is left out on
  // purpose: one case expects the program to make it.
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("wet").c_str(), 0755), 0);
  // The inputs differ in length and content, and so do the IRs, so a render that paired the wrong
  // files would not match.
  WriteAudio("a.wav", MonoAudio(Noise(3000, 0.3, 1)));
  WriteAudio("sub/b.wav", MonoAudio(Noise(2000, 0.3, 2)));
  WriteAudio("room.wav", MonoAudio(RoomResponse(48000, 0.01, 3)));
  WriteAudio("cab.wav", MonoAudio(CabinetResponse(48000, 0.005)));
  WriteText("text.wav", "not a sound\n");
  // Paths relative to the manifest's folder; quotes for a name with a comma.
  WriteText("jobs.csv",
            "input,ir,output,gain\n"
            "# rendered on every machine\n"
            "a.wav,room.wav,wet/one.wav,-3\n"
            "\n"
            "  sub/b.wav , cab.wav , wet/two.wav\n"
            "a.wav,cab.wav,\"wet/three, with a comma.wav\",+2.5\n");
  // This manifest has no header and no gain column; its first row must still render, at 0 dB.
  WriteText("bad-row.csv", "a.wav,room.wav,wet/one.wav\n"
                           "# the next row names a file that is not there\n"
                           "missing.wav,room.wav,wet/none.wav\n");
  std::vector<std::string> args = {"render"};
  // Turns "@a.wav" into the full path in the test's folder and leaves options and plain values as
  // they are.
  for (const std::string& a : c.arguments) args.push_back(a[0] == '@' ? Path(a.substr(1)) : a);
  const HostRun run = Run(args);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  // Both streams are joined, so a case need not say which one carries the word.
  for (const std::string& word : c.mentions)
    EXPECT_NE((run.out + run.err).find(word), std::string::npos) << word << " in " << run.out << run.err;
  for (const BatchCase::Made& made : c.made) {
    SCOPED_TRACE(made.output);
    // Stops the test here, since the comparisons below need the file.
    ASSERT_TRUE(Exists(made.output));
    EXPECT_NE(run.out.find(std::string("-> ") + Path(made.output)), std::string::npos) << run.out;
    const std::vector<double> x = ReadAudio(made.input).channels.at(0);
    const std::vector<double> h = ReadAudio(made.ir).channels.at(0);
    // The full tail is expected: 3000 input samples with an IR of 480 would give 3479.
    std::vector<double> expected = DirectConvolution(x, h, x.size() + h.size() - 1);
    // Decibels to a factor: -6 dB is about 0.501 and 2.5 dB about 1.334.
    for (double& v : expected) v *= std::pow(10.0, made.gainDb / 20);
    // The limit leaves room for 24-bit output, whose step is about 1.2e-7 of full scale, but not
    // for 16-bit, at about 3e-5.
    EXPECT_LT(WorstError(expected, ReadAudio(made.output).channels.at(0)), 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(Batches, BatchTest, ::testing::ValuesIn(kBatchCases),
                         [](const ::testing::TestParamInfo<BatchCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, so case
                           // names must keep to those and be unique.
                           return std::string(info.param.name);
                         });

// Outputs of a batch that lead to one file, or to a file it reads, are refused before any
// file renders.
TEST_F(CliTest, BatchOutputsThatMeetAreRefusedFirst) {
  ASSERT_EQ(mkdir(Path("x").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("y").c_str(), 0755), 0);
  WriteAudio("x/a.wav", MonoAudio(Noise(1000, 0.3, 1)));
  WriteAudio("y/a.wav", MonoAudio(Noise(1000, 0.3, 2)));
  WriteAudio("room.wav", MonoAudio(RoomResponse(48000, 0.01, 3)));
  // Taken once the inputs are in place, so an equal listing after the run shows that no file was
  // added.
  const std::vector<std::string> before = Listing();
  // Both inputs are called a.wav, so both outputs would be a.wav in the test's folder.
  HostRun run = Run({"render", "--ir", Path("room.wav"), "--output-dir", Path("."), Path("x/a.wav"),
                     Path("y/a.wav")});
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_NE(run.err.find("also another file's output"), std::string::npos) << run.err;
  EXPECT_EQ(Listing(), before);
  // Here the output folder is the input's own, so the render would land on the file it reads. Code
  // 2 marks a refused batch, unlike the 3 for files that fail while rendering.
  run = Run({"render", "--ir", Path("room.wav"), "--output-dir", Path("x"), Path("x/a.wav")});
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_NE(run.err.find("a file the batch reads"), std::string::npos) << run.err;
}

}  // namespace
