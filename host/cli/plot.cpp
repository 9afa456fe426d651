#include "host/cli/plot.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <limits>

#include "host/cli/cli_error.h"
#include "host/cli/replacing_file.h"

#include <sys/wait.h>
#include <unistd.h>

Envelope::Envelope(int channels, int64_t frames, int sampleRate, size_t points)
    : m_framesPerPoint(std::max<int64_t>(1, (frames + int64_t(points) - 1) / int64_t(points))),
      m_sampleRate(sampleRate),
      m_low(size_t(channels)),
      m_high(size_t(channels)),
      m_position(size_t(channels), 0) {
  const size_t count = size_t((frames + m_framesPerPoint - 1) / m_framesPerPoint);
  for (int c = 0; c < channels; ++c) {
    m_low[size_t(c)].assign(count, std::numeric_limits<double>::infinity());
    m_high[size_t(c)].assign(count, -std::numeric_limits<double>::infinity());
  }
}

void Envelope::Add(int channel, const double* samples, int64_t count) {
  std::vector<double>& low = m_low[size_t(channel)];
  std::vector<double>& high = m_high[size_t(channel)];
  int64_t& position = m_position[size_t(channel)];
  for (int64_t i = 0; i < count; ++i, ++position) {
    const size_t point = size_t(position / m_framesPerPoint);
    if (point >= low.size()) return;
    low[point] = std::min(low[point], samples[i]);
    high[point] = std::max(high[point], samples[i]);
  }
}

void Envelope::AddFrames(const double* interleaved, int64_t frames) {
  const size_t channels = m_low.size();
  for (size_t c = 0; c < channels; ++c) {
    std::vector<double>& low = m_low[c];
    std::vector<double>& high = m_high[c];
    int64_t& position = m_position[c];
    for (int64_t i = 0; i < frames; ++i, ++position) {
      const size_t point = size_t(position / m_framesPerPoint);
      if (point >= low.size()) break;
      const double v = interleaved[size_t(i) * channels + c];
      low[point] = std::min(low[point], v);
      high[point] = std::max(high[point], v);
    }
  }
}

void Envelope::WriteData(const std::string& path) const {
  std::ofstream out(path);
  const size_t count = m_low.empty() ? 0 : m_low[0].size();
  for (size_t p = 0; p < count; ++p) {
    out << double(int64_t(p) * m_framesPerPoint) / m_sampleRate;
    for (size_t c = 0; c < m_low.size(); ++c) {
      const bool seen = m_low[c][p] <= m_high[c][p];
      out << ' ' << (seen ? m_low[c][p] : 0.0) << ' ' << (seen ? m_high[c][p] : 0.0);
    }
    out << '\n';
  }
  if (!out) throw CliError(kExitOutputFile, "cannot write plot data " + path);
}

namespace {
int RunQuietly(const std::vector<std::string>& arguments) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::freopen("/dev/null", "w", stdout);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void RemoveFolder(const char* folder, std::initializer_list<std::string> files) {
  for (const std::string& file : files) std::remove(file.c_str());
  rmdir(folder);
}

std::string Quoted(const std::string& path) {
  std::string text = "'";
  for (char c : path) text += c == '\'' ? std::string("''") : std::string(1, c);
  return text + "'";
}

void Panel(std::ofstream& script, const char* title, const std::string& data, int channels) {
  script << "set title '" << title << "'\n"
         << "plot for [c=0:" << channels - 1 << "] " << Quoted(data)
         << " using 1:(column(2+2*c)):(column(3+2*c)) with filledcurves fs solid 0.5 lc c+1"
            " title (" << channels << " > 1 ? sprintf('channel %d', c+1) : ''), \\\n"
         << "     for [c=0:" << channels - 1 << "] " << Quoted(data)
         << " using 1:(column(3+2*c)) with lines lw 0.6 lc c+1 notitle, \\\n"
         << "     for [c=0:" << channels - 1 << "] " << Quoted(data)
         << " using 1:(column(2+2*c)) with lines lw 0.6 lc c+1 notitle\n";
}
}  // namespace

bool GnuplotAvailable(std::string* reason) {
  if (RunQuietly({"gnuplot", "-e", "exit"}) == 0) return true;
  *reason = "--plot needs gnuplot (Debian package gnuplot-nox), which cannot be run";
  return false;
}

void DrawPlot(ReplacingFile& png, const Envelope& input, const Envelope& ir,
              const Envelope& output, const std::string& title) {
  const std::string& path = png.target();
  char folderTemplate[] = "/tmp/convolver-plot.XXXXXX";
  const char* folder = mkdtemp(folderTemplate);
  if (folder == nullptr)
    throw CliError(kExitOutputFile, "cannot write " + path + ": no temporary folder");
  const std::string base = folder;
  const std::string inputData = base + "/input.dat", irData = base + "/ir.dat",
                    outputData = base + "/output.dat", scriptPath = base + "/plot.gp";
  int result = -1;
  try {
    input.WriteData(inputData);
    ir.WriteData(irData);
    output.WriteData(outputData);
    std::ofstream script(scriptPath);
    script << "set terminal pngcairo size 1200,900 font ',10'\n"
           << "set output " << Quoted(png.temporaryPath()) << "\n"
           << "set multiplot layout 3,1 title " << Quoted(title) << "\n"
           << "set xlabel 'time (s)'\nset grid\nset key top right\n";
    Panel(script, "input", inputData, input.channels());
    Panel(script, "impulse response", irData, ir.channels());
    Panel(script, "output", outputData, output.channels());
    script << "unset multiplot\n";
    script.close();
    result = RunQuietly({"gnuplot", scriptPath});
  } catch (...) {
    RemoveFolder(folder, {inputData, irData, outputData, scriptPath});
    throw;
  }
  RemoveFolder(folder, {inputData, irData, outputData, scriptPath});
  if (result != 0)
    throw CliError(kExitOutputFile, "cannot write " + path + ": gnuplot failed (exit " +
                                        std::to_string(result) + ")");
}
