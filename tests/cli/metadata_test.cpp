// The strings libsndfile carries (title, artist, ...) go from the input to the output, as
// libsndfile reads them back; a type that keeps none of them is named in a note.
#include "tests/cli/cli_fixture.h"

namespace {

struct MetadataCase {
  const char* name;
  int inputFormat;
  const char* output;
  std::vector<int> kept;  // the strings the output's type keeps
};

const std::vector<int> kAll = {SF_STR_TITLE, SF_STR_ARTIST, SF_STR_COMMENT, SF_STR_DATE,
                               SF_STR_ALBUM, SF_STR_COPYRIGHT, SF_STR_GENRE, SF_STR_TRACKNUMBER};

// AIFF is left out: libsndfile takes its strings but gives back only their ASCII.
const MetadataCase kMetadataCases[] = {
    {"wav_to_wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "out.wav", kAll},
    {"wav_to_flac", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.flac", kAll},
    {"flac_to_ogg", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "out.ogg", kAll},
    {"wav_to_rf64", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.rf64", kAll},
    {"wav_to_w64_keeps_none", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.w64", {}},
};

void PrintTo(const MetadataCase& c, std::ostream* out) { *out << c.name; }

class MetadataTest : public CliTest, public ::testing::WithParamInterface<MetadataCase> {};

std::string Text(int id) { return "text " + std::to_string(id) + ": Ölmühle & \"Söhne\""; }

TEST_P(MetadataTest, StringsAreCopied) {
  const MetadataCase& c = GetParam();
  SF_INFO info = {};
  info.samplerate = 48000;
  info.channels = 1;
  info.format = c.inputFormat;
  SNDFILE* file = sf_open(Path("in.audio").c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  for (int id : kAll) sf_set_string(file, id, Text(id).c_str());
  std::vector<short> samples(4800, 1000);
  sf_writef_short(file, samples.data(), sf_count_t(samples.size()));
  sf_close(file);
  WriteAudio("ir.wav", MonoAudio({0.5}));

  const HostRun run = Run({"render", "--ir", Path("ir.wav"), "--input", Path("in.audio"),
                           "--output", Path(c.output), "-q"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  info = {};
  file = sf_open(Path(c.output).c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  // What the input's type itself gave back is what may be copied.
  SF_INFO inInfo = {};
  SNDFILE* in = sf_open(Path("in.audio").c_str(), SFM_READ, &inInfo);
  ASSERT_NE(in, nullptr);
  int compared = 0;
  for (int id : c.kept) {
    const char* had = sf_get_string(in, id);
    if (had == nullptr) continue;
    const char* text = sf_get_string(file, id);
    EXPECT_STREQ(text, had) << "string " << id;
    ++compared;
  }
  if (!c.kept.empty()) {
    EXPECT_GE(compared, 3) << "the input's type itself keeps title, artist, comment at least";
  }
  sf_close(in);
  sf_close(file);
  EXPECT_EQ(run.err.find("keep no title") != std::string::npos, c.kept.empty()) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Types, MetadataTest, ::testing::ValuesIn(kMetadataCases),
                         [](const ::testing::TestParamInfo<MetadataCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
