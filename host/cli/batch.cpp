/*
 * Renders many files in one run. The items come either from a CSV manifest or from a list of
 * inputs that share one IR and an output folder; both sources yield the same kind of item, so the
 * checks and the render loop are common. Options, manifest rows and output collisions are all
 * checked before the first render, and a fault there throws and ends the batch. After that each
 * item runs as a single render on its own copy of the options, and a failure is noted while the
 * rest go on. The exit code is that of the first failure.
 */
#include "host/cli/batch.h"

#include <csv.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "host/cli/cli_error.h"
#include "host/cli/output_format.h"
#include "host/cli/render_command.h"
#include "host/cli/render_controls.h"
#include "host/cli/replacing_file.h"

namespace {
// Paths are already resolved when an item is built, and the gain stays text because it goes back
// into RenderOptions as it is.
struct BatchItem {
  std::string input, ir, output, gain;
  std::string origin;  // "row 3 of m.csv", or the input as given
};

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps the trailing slash so that a relative name can be appended directly: "a/b/m.csv" gives
// "a/b/", while "m.csv" gives an empty prefix.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Trimmed(const std::string& text) {
  // The cast to unsigned char matters: isspace is undefined for negative values, which bytes
  // beyond ASCII have where char is signed. Text of blanks alone leaves a == b and gives an empty
  // string.
  size_t a = 0, b = text.size();
  while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
  return text.substr(a, b - a);
}

// Creates the folder and the folders above it that are missing.
void MakeFolders(const std::string& folder) {
  // Starts at 1 so that the leading slash of an absolute path is not taken for an empty part:
  // "/a/b" tries "/a", then "/a/b".
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at < folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    struct stat info;
    if (stat(part.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode))
        throw CliError(kExitOutputFile, "--output-dir " + folder + ": " + part + " is not a folder");
      continue;
    }
    // EEXIST is accepted because another process may make the folder between the stat and the
    // mkdir.
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
      throw CliError(kExitOutputFile, "--output-dir " + folder + ": cannot make " + part + ": " +
                                          std::strerror(errno));
  }
}

std::vector<BatchItem> ItemsOfFolder(const RenderOptions& options) {
  std::string folder = options.outputDir;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (options.inputs.empty())
    throw CliError(kExitUsage, "--output-dir " + options.outputDir +
                                   ": name the inputs to render after the options");
  std::vector<BatchItem> items;
  for (const std::string& input : options.inputs) {
    if (input == "-")
      throw CliError(kExitUsage, "--output-dir: a batch reads files, not standard input (-)");
    // Only the last component is kept, so "a/x.wav" and "b/x.wav" lead to the same output;
    // CheckBatchCollisions refuses such a pair.
    std::string name = NameOf(input);
    if (!options.format.empty()) {
      // Only the last extension is replaced: "take.1.wav" keeps "take.1". A name whose only dot
      // comes first, such as ".wav", is kept whole and gets the extension added.
      const size_t dot = name.find_last_of('.');
      name = (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + "." +
             ExtensionOfType(TypeOfName(options.format));
    }
    items.push_back({input, options.irPath, folder + "/" + name, options.gain, input});
  }
  return items;
}

// libcsv calls this at the end of each field, with the vector given to csv_parse as the last
// argument. A null text still adds an empty field, so later columns keep their positions.
void OnField(void* text, size_t size, void* fields) {
  static_cast<std::vector<std::string>*>(fields)->emplace_back(
      text == nullptr ? "" : std::string(static_cast<char*>(text), size));
}

void OnRow(int, void*) {}

// The fields of one line of CSV, parsed by libcsv (quotes as RFC 4180 has them).
std::vector<std::string> Fields(const std::string& line, const std::string& where) {
  std::vector<std::string> fields;
  csv_parser parser;
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_APPEND_NULL) != 0) throw CliError(kExitFailure, "libcsv failed");
  // The line comes without its newline, so the last field is delivered only by csv_fini. Strict
  // mode turns misplaced quotes into errors, and CSV_STRICT_FINI does so for a quote still open at
  // the end.
  const bool parsed =
      csv_parse(&parser, line.data(), line.size(), OnField, OnRow, &fields) == line.size() &&
      csv_fini(&parser, OnField, OnRow, &fields) == 0;
  const int error = csv_error(&parser);
  csv_free(&parser);
  if (!parsed) throw CliError(kExitInputFile, where + ": " + csv_strerror(error));
  return fields;
}

std::vector<BatchItem> ItemsOfManifest(const RenderOptions& options) {
  const std::string& path = options.manifest;
  const std::string content = ReadWholeFile(path == "-" ? "/dev/stdin" : path, "manifest");
  int part = 0, parts = 1;
  if (!options.part.empty()) {
    char extra = 0;
    // The third conversion catches trailing characters: "2/8" converts two values, "2/8x" three
    // and "2" one, and only two is accepted.
    if (std::sscanf(options.part.c_str(), "%d/%d%c", &part, &parts, &extra) != 2 || parts < 1 ||
        part < 1 || part > parts)
      throw CliError(kExitUsage, "--part: " + options.part +
                                     " is not K/N with K from 1 to N (as 2/8: the second of 8 shares)");
    --part;
  }
  const std::string folder = path == "-" ? std::string() : FolderOf(path);
  // Relative paths count from the manifest's folder, not the working directory, unless the
  // manifest comes from standard input.
  auto resolve = [&](const std::string& p) { return p.empty() || p[0] == '/' ? p : folder + p; };
  std::vector<BatchItem> items;
  int dataRow = 0;
  size_t at = 0;
  for (int line = 1; at < content.size(); ++line) {
    // Lines are split before the CSV is parsed, so a quoted field cannot span two lines. A last
    // line without a newline ends at the content's end.
    size_t end = content.find('\n', at);
    if (end == std::string::npos) end = content.size();
    const std::string text = Trimmed(content.substr(at, end - at));
    at = end + 1;
    if (text.empty() || text[0] == '#') continue;
    const std::string where = "manifest " + path + ", line " + std::to_string(line);
    std::vector<std::string> fields = Fields(text, where);
    for (std::string& f : fields) f = Trimmed(f);
    std::string first = fields.empty() ? std::string() : fields[0];
    for (char& c : first) c = char(std::tolower(static_cast<unsigned char>(c)));
    // Recognised only before the first data row; later, a first field of "input" is an ordinary
    // file name.
    if (dataRow == 0 && first == "input") continue;  // the columns' names
    if (fields.size() < 3 || fields.size() > 4 || fields[0].empty() || fields[1].empty() ||
        fields[2].empty())
      throw CliError(kExitInputFile, where + ": a row is input, IR, output and an optional gain in dB");
    if (fields.size() == 4 && !fields[3].empty()) {
      try {
        // Parsed only to reject a bad value before anything renders; the item keeps the text. This
        // runs ahead of the share test below, so rows of other shares are checked too.
        ParseDecibels("gain", fields[3]);
      } catch (const CliError& e) {
        throw CliError(kExitInputFile, where + ": " + e.what());
      }
    }
    // The counter advances for rows of every share, which keeps the shares disjoint. With --part
    // 2/8, part is 1 and rows 1, 9, 17 and so on, counted from 0, are taken.
    if (dataRow++ % parts != part) continue;
    items.push_back({resolve(fields[0]), resolve(fields[1]), resolve(fields[2]),
                     fields.size() == 4 && !fields[3].empty() ? fields[3] : options.gain,
                     "line " + std::to_string(line) + " of " + path});
  }
  if (items.empty())
    throw CliError(kExitInputFile, "manifest " + path + " names no file to render" +
                                       (parts > 1 ? " for --part " + options.part : ""));
  return items;
}

// Two outputs that lead to one file, or an output that is a file some render reads, would
// lose data: refused before any file renders.
void CheckBatchCollisions(const std::vector<BatchItem>& items) {
  // Gathered over the whole batch first, since an output may overwrite a file that a later item
  // reads.
  std::set<std::string> reads;
  for (const BatchItem& item : items) {
    reads.insert(FileIdentity(item.input, false));
    reads.insert(FileIdentity(item.ir, false));
  }
  std::set<std::string> writes;
  for (const BatchItem& item : items) {
    const std::string identity = FileIdentity(item.output, true);
    if (reads.count(identity) > 0)
      throw CliError(kExitUsage, item.origin + ": the output " + item.output +
                                     " is a file the batch reads: name another output");
    if (!writes.insert(identity).second)
      throw CliError(kExitUsage, item.origin + ": the output " + item.output +
                                     " is also another file's output");
  }
}
}  // namespace

bool IsBatch(const RenderOptions& options) {
  return !options.outputDir.empty() || !options.manifest.empty();
}

int RunBatch(const RenderOptions& options) {
  const char* single = !options.plotPath.empty() ? "--plot"
                       : !options.saveSettingsPath.empty() ? "--save-settings" : nullptr;
  if (single != nullptr)
    throw CliError(kExitUsage, std::string(single) + " belongs to one render, not a batch");
  ParseRenderControls(options);  // every value checked before the first file
  std::vector<BatchItem> items;
  if (!options.manifest.empty()) {
    items = ItemsOfManifest(options);
  } else {
    if (options.irPath.empty()) throw CliError(kExitUsage, "--output-dir needs --ir");
    items = ItemsOfFolder(options);
  }
  CheckBatchCollisions(items);
  // Comes after the collision check, so a refused batch leaves no new folders behind.
  if (!options.outputDir.empty()) MakeFolders(options.outputDir);

  std::vector<std::string> lines;
  int firstFailure = kExitOk;
  size_t rendered = 0;
  for (const BatchItem& item : items) {
    RenderOptions one = options;
    one.inputPath = item.input;
    one.irPath = item.ir;
    one.outputPath = item.output;
    one.gain = item.gain;
    // Clearing these makes the copy describe a single render, for which IsBatch is false.
    one.inputs.clear();
    one.outputDir.clear();
    one.manifest.clear();
    one.batchItem = true;
    std::string line;
    try {
      const RenderResult result = RenderOne(one);
      char text[160];
      std::snprintf(text, sizeof text, " (%.2f s of audio in %.2f s%s)",
                    result.sampleRate > 0 ? double(result.frames) / result.sampleRate : 0.0,
                    result.seconds, result.clipped > 0 ? ", clipped" : "");
      line = "rendered  " + item.input + " -> " + item.output + text;
      ++rendered;
    } catch (const CliError& error) {
      // Reported at once on standard error, even with quiet set; the summary lines wait until the
      // loop ends.
      std::cerr << "convolver-host: " << item.origin << ": " << error.what() << "\n";
      line = "failed    " + item.input + " (exit " + std::to_string(error.code()) + ": " +
             error.what() + ")";
      if (firstFailure == kExitOk) firstFailure = error.code();
    } catch (const std::exception& error) {
      std::cerr << "convolver-host: " << item.origin << ": " << error.what() << "\n";
      line = "failed    " + item.input + " (exit 1: " + error.what() + ")";
      if (firstFailure == kExitOk) firstFailure = kExitFailure;
    }
    lines.push_back(line);
  }
  if (!options.quiet) {
    for (const std::string& line : lines) std::cout << line << "\n";
    std::cout << "batch     " << rendered << " of " << items.size()
              << (items.size() == 1 ? " file" : " files") << " rendered\n";
  }
  return firstFailure;
}
