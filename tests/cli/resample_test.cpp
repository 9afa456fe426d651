// An IR at another rate than the input's is resampled with libsoxr at very high quality.
// The reference is SoX's own `rate -v` of the same IR, convolved here with real material
// at the input's rate. The two resamplers' filters differ only in their transition band,
// from 91 % of the lower rate's Nyquist frequency up (there by about 60 dB for a full-band
// IR): the renders are compared below 19 kHz, over the band both keep.
#include <cmath>
#include <cstdlib>

#include "tests/cli/cli_fixture.h"

namespace {

// A Blackman-Harris windowed sinc, 1023 taps, cut off at 19 kHz: more than 90 dB down from
// 19.5 kHz on.
std::vector<double> BelowNineteenKilohertz(const std::vector<double>& x, int sampleRate) {
  const int taps = 1023;
  const double pi = 3.14159265358979323846;
  const double cutoff = 19000.0 / sampleRate;
  std::vector<double> h(taps);
  for (int n = 0; n < taps; ++n) {
    const double m = n - (taps - 1) / 2.0;
    const double sinc = m == 0 ? 2 * cutoff : std::sin(2 * pi * cutoff * m) / (pi * m);
    const double a = 2 * pi * n / (taps - 1);
    h[size_t(n)] = sinc * (0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) -
                           0.01168 * std::cos(3 * a));
  }
  return DirectConvolution(x, h, x.size() + h.size() - 1);
}

enum class Material { Speech, Music };

struct ResampleCase {
  const char* name;
  int irRate;
  int inputRate;
  bool room;  // else a cabinet
  Material material;
};

const ResampleCase kResampleCases[] = {
    {"cabinet_44_1_kHz_on_48_kHz_speech", 44100, 48000, false, Material::Speech},
    {"room_44_1_kHz_on_48_kHz_music", 44100, 48000, true, Material::Music},
    {"room_96_kHz_on_48_kHz_speech", 96000, 48000, true, Material::Speech},
    {"cabinet_48_kHz_on_44_1_kHz_music", 48000, 44100, false, Material::Music},
};

void PrintTo(const ResampleCase& c, std::ostream* out) { *out << c.name; }

class ResampleTest : public CliTest, public ::testing::WithParamInterface<ResampleCase> {};

TEST_P(ResampleTest, MatchesSoxRateVeryHigh) {
  if (!HaveProgram("sox")) GTEST_SKIP() << "sox is missing (Debian package sox): no reference";
  const ResampleCase& c = GetParam();
  std::vector<double> input =
      c.material == Material::Speech ? Speech(folder(), c.inputRate) : Music(c.inputRate, 0.6);
  if (input.empty()) GTEST_SKIP() << "espeak-ng is missing: no speech";
  input.resize(std::min<size_t>(input.size(), size_t(c.inputRate) * 6 / 10));
  Audio ir = MonoAudio(c.room ? RoomResponse(c.irRate, 0.08, 4) : CabinetResponse(c.irRate, 0.03));
  ir.sampleRate = c.irRate;
  Audio dry = MonoAudio(input);
  dry.sampleRate = c.inputRate;
  WriteAudio("ir.wav", ir);
  WriteAudio("in.wav", dry);
  const std::string reference = Path("ir-sox.wav");
  ASSERT_EQ(std::system(("sox " + Path("ir.wav") + " -r " + std::to_string(c.inputRate) + " " +
                         reference + " rate -v").c_str()),
            0);
  const std::vector<double> soxIr = DecodeAudio(reference).channels.at(0);

  const HostRun run = Run({"render", "--ir", Path("ir.wav"), "--input", Path("in.wav"), "--output",
                           Path("out.wav"), "--double"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("resampled from " + std::to_string(c.irRate) + " Hz by libsoxr"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("IR           " + std::to_string(soxIr.size()) + " samples"),
            std::string::npos)
      << "as many samples as SoX makes: " << run.out;
  const Audio out = ReadAudio("out.wav");
  EXPECT_EQ(out.sampleRate, c.inputRate);
  const std::vector<double> expected = DirectConvolution(input, soxIr, input.size() + soxIr.size() - 1);
  EXPECT_LT(DifferenceDb(BelowNineteenKilohertz(expected, c.inputRate),
                         BelowNineteenKilohertz(out.channels.at(0), c.inputRate)),
            -120);
}

INSTANTIATE_TEST_SUITE_P(Rates, ResampleTest, ::testing::ValuesIn(kResampleCases),
                         [](const ::testing::TestParamInfo<ResampleCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
