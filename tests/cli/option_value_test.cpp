// Every new option's bad values: exit 2 with one plain line that names the option, before
// any file is read or written.
#include <algorithm>

#include "tests/cli/cli_fixture.h"

namespace {

// One row is one run of the program. The name becomes the suffix of the test's name, so it must be
// unique in the table and hold only letters, digits and underscores.
struct BadValueCase {
  const char* name;
  std::vector<std::string> arguments;  // after render --ir --input --output
  const char* option;                  // named in the message
};

// Some rows pair values that pass alone but clash together, such as --bits 16 with --float; the
// option column then holds the one the message must contain. The last row gives only --output-dir,
// because the test's fixed arguments already hold --output.
const BadValueCase kBadValueCases[] = {
    {"gain_not_a_number", {"--gain", "loud"}, "--gain"},
    {"gain_beyond_100_dB", {"--gain", "120"}, "--gain"},
    {"gain_empty", {"--gain="}, "--gain"},
    {"ir_gain_unknown", {"--ir-gain", "rms"}, "--ir-gain"},
    {"normalize_above_0_dBFS", {"--normalize=3"}, "--normalize"},
    {"normalize_not_a_level", {"--normalize=max"}, "--normalize"},
    {"normalize_lufs_out_of_range", {"--normalize=lufs:-80"}, "--normalize"},
    {"normalize_lufs_missing", {"--normalize=lufs:"}, "--normalize"},
    {"mix_above_1", {"--mix", "1.5"}, "--mix"},
    {"mix_negative", {"--mix", "-0.1"}, "--mix"},
    {"mix_with_wet", {"--mix", "0.5", "--wet", "-3"}, "--mix"},
    {"wet_not_a_level", {"--wet", "half"}, "--wet"},
    {"dry_not_a_level", {"--dry", "-x"}, "--dry"},
    {"format_unknown", {"--format", "mp4"}, "--format"},
    {"bits_12", {"--bits", "12"}, "--bits"},
    {"bits_with_float", {"--bits", "16", "--float"}, "--bits"},
    {"float_with_double", {"--float", "--double"}, "--float"},
    {"dither_unknown", {"--dither", "shaped"}, "--dither"},
    {"seed_negative", {"--seed", "-1"}, "--seed"},
    {"seed_not_a_number", {"--seed", "abc"}, "--seed"},
    {"ir_start_negative", {"--ir-start", "-5"}, "--ir-start"},
    {"ir_start_unit_unknown", {"--ir-start", "5min"}, "--ir-start"},
    {"ir_length_zero", {"--ir-length", "0"}, "--ir-length"},
    {"ir_length_fraction_of_a_sample", {"--ir-length", "10.5"}, "--ir-length"},
    {"ir_trim_above_0_dB", {"--ir-trim", "6"}, "--ir-trim"},
    {"ir_trim_not_a_level", {"--ir-trim", "quiet"}, "--ir-trim"},
    {"ir_channel_zero", {"--ir-channel", "0"}, "--ir-channel"},
    {"ir_channel_with_route", {"--ir-channel", "1", "--route", "1=1*1"}, "--ir-channel"},
    {"route_without_equals", {"--route", "1*1"}, "--route"},
    {"route_without_times", {"--route", "1=1"}, "--route"},
    {"route_channel_zero", {"--route", "1=0*1"}, "--route"},
    {"route_output_twice", {"--route", "1=1*1,1=1*2"}, "--route"},
    {"route_output_gap", {"--route", "2=1*1"}, "--route"},
    {"route_empty_term", {"--route", "1=1*1+"}, "--route"},
    {"part_without_manifest", {"--part", "1/2"}, "--part"},
    {"output_dir_with_output", {"--output-dir", "wet"}, "--output-dir"},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const BadValueCase& c, std::ostream* out) { *out << c.name; }

class BadValueTest : public CliTest, public ::testing::WithParamInterface<BadValueCase> {};

TEST_P(BadValueTest, OnePlainLineNamingTheOption) {
  const BadValueCase& c = GetParam();
  // Both inputs exist and are readable audio, so the row's own arguments are what is left to
  // refuse.
  WriteAudio("ir.wav", MonoAudio({1.0}));
  WriteAudio("in.wav", MonoAudio(Noise(100, 0.5, 1)));
  // Taken after the inputs are written, so the comparison at the end shows a file the run added or
  // removed.
  const std::vector<std::string> before = Listing();
  std::vector<std::string> args = {"render", "--ir", Path("ir.wav"), "--input", Path("in.wav"),
                                   "--output", Path("out.wav")};
  // The row goes after a complete render command, so {"--mix", "1.5"} ends up behind "--output"
  // and its path.
  args.insert(args.end(), c.arguments.begin(), c.arguments.end());
  const HostRun run = Run(args);
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_EQ(run.out, "");
  // Counting newlines fails both for a second line and for a message that lacks its final newline.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  // With position 0, rfind can match only at the start of the text, so this is a prefix test.
  EXPECT_EQ(run.err.rfind("convolver-host: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(c.option), std::string::npos) << run.err;
  EXPECT_EQ(Listing(), before);
}

INSTANTIATE_TEST_SUITE_P(Options, BadValueTest, ::testing::ValuesIn(kBadValueCases),
                         [](const ::testing::TestParamInfo<BadValueCase>& info) {
                           return std::string(info.param.name);
                         });

// A manifest that is not one: exit 3 naming its line, before any file renders.
TEST_F(CliTest, ManifestMistakesNameTheirLine) {
  WriteAudio("a.wav", MonoAudio(Noise(100, 0.5, 1)));
  WriteAudio("ir.wav", MonoAudio({1.0}));
  // The first manifest has a good line before the one that lacks its output, so out1.wav would
  // appear if lines were rendered as they are read. The others have a fourth field, only a
  // comment, and a quote that is never closed.
  const std::pair<const char*, const char*> manifests[] = {
      {"a.wav,ir.wav,out1.wav\na.wav,ir.wav\n", "line 2"},
      {"a.wav,ir.wav,out1.wav,loud\n", "line 1"},
      {"# nothing\n", "names no file"},
      {"a.wav,ir.wav,\"out1.wav\n", "line 1"},
  };
  for (const auto& [text, mention] : manifests) {
    // The length stops before the terminating zero, so the manifest on disk holds just the text;
    // each pass overwrites m.csv.
    WriteBytes("m.csv", std::vector<uint8_t>(text, text + std::char_traits<char>::length(text)));
    const HostRun run = Run({"render", "--manifest", Path("m.csv")});
    EXPECT_EQ(run.exitCode, 3) << text << run.err;
    EXPECT_NE(run.err.find(mention), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(Exists("out1.wav"));
  }
}

}  // namespace
