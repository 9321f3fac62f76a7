// kotix-dump: shows the records of laston.dat, lastcall.fd, inbound.his and
// kotix.dat and the last entries of the log as readable text, and says in
// plain words what is wrong with a damaged file.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "console/helpers.h"
#include "formats/caller_record.h"
#include "formats/history.h"
#include "formats/last_call.h"
#include "platform/cp437.h"
#include "platform/names.h"
#include "time/calendar.h"

namespace kotix {
namespace {

constexpr int kWhole = 0;
constexpr int kDamaged = 1;
constexpr int kFailed = 2;

constexpr std::string_view kUsage =
    "Usage: kotix-dump [options] FILE...\n"
    "       kotix-dump [options] DIR\n"
    "\n"
    "Shows every record of Telegard's laston.dat, Frontdoor's lastcall.fd and\n"
    "inbound.his, and kotix's kotix.dat, and the last entries of Frontdoor's log.\n"
    "The type of a file is known from its name (laston.dat, lastcall.fd,\n"
    "inbound.his, kotix.dat, a name ending in .log, in any letter case) or given\n"
    "with --type. A FILE is found as kotix finds names: drive letters are looked up\n"
    "in KOTIX_DRIVE_<X>, and names are matched without regard to case. For a DIR,\n"
    "kotix.dat is read there and the four files that its paths name are shown\n"
    "after it.\n"
    "\n"
    "  --type=laston|lastcall|history|settings|log   the type of the FILEs\n"
    "  --hex       also the raw bytes of each record: the offset in the record,\n"
    "              16 bytes a line in hex, and the printable characters\n"
    "  --last N    only the last N records of each file (kotix.dat has one), or\n"
    "              the last N entries of a log (10 without --last)\n"
    "  --help      this text\n"
    "  --version   the version of kotix-dump\n"
    "\n"
    "Telegard's Unix times (laston.dat, lastcall.fd) are shown as the calendar time\n"
    "that kotix makes of them: the local time of the zone that TZ names in kotix's\n"
    "table of zones (an unknown or unset TZ adds no hours), with the Unix seconds\n"
    "after it. Text is shown in UTF-8 as the DOS screen shows code page 437.\n"
    "\n"
    "Exit code: 0 when every file is whole, 1 when damage was reported, 2 for a\n"
    "usage error or a file that cannot be read.\n";

enum class FileType { kLaston, kLastCall, kHistory, kSettings, kLog };

struct FileKind {
  FileType type;
  std::string_view name;    // the file's name in kotix
  std::string_view option;  // its --type value
  size_t recordSize;        // 0 for the log, a text file
};

constexpr std::array<FileKind, 5> kKinds{{
    {FileType::kLaston, "laston.dat", "laston", CallerRecord::kSize},
    {FileType::kLastCall, "lastcall.fd", "lastcall", LastCallRecord::kSize},
    {FileType::kHistory, "inbound.his", "history", HistoryRecord::kSize},
    {FileType::kSettings, "kotix.dat", "settings", ConfigRecord::kSize},
    {FileType::kLog, "fd.log", "log", 0},
}};
// Entries of a log shown without --last.
constexpr uint64_t kLogEntries = 10;
constexpr size_t kLargestRecord = ConfigRecord::kSize;

const FileKind& KindOf(FileType type) {
  return *std::find_if(kKinds.begin(), kKinds.end(),
                       [type](const FileKind& kind) { return kind.type == type; });
}

struct Options {
  std::optional<FileType> type;
  bool hex = false;
  std::optional<uint64_t> last;
  std::vector<std::string> paths;
};

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return std::string(buffer, static_cast<size_t>(std::clamp(length, 0, 255)));
}

std::string Plural(uint64_t count, std::string_view word) {
  std::string text = std::to_string(count) + " " + std::string(word);
  if (count != 1) text += "s";
  return text;
}

// The file's own name: after the last separator of either kind, since a host
// path may be spelt with backslashes (Windows) as well as slashes.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A host file name or a message that holds one, as it may reach a terminal:
// control bytes (C0, DEL, and C1 in UTF-8) and bytes that are no UTF-8 are
// written as \xHH, so that a name made of escape sequences cannot work on the
// sysop's terminal. A backslash stays as it is: DOS names are full of them.
std::string Printable(std::string_view text) {
  std::string shown;
  auto escape = [&shown](uint8_t byte) { shown += Format("\\x%02X", byte); };
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      escape(byte);
      ++i;
      continue;
    }
    if (byte < 0x80) {
      shown += static_cast<char>(byte);
      ++i;
      continue;
    }
    // The length of a UTF-8 sequence from its first byte, and its code point.
    const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    uint32_t point = byte & (0x7F >> length);
    bool valid = length != 0 && byte < 0xF5 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      point = point << 6 | (next & 0x3F);
    }
    valid = valid &&
            point >= (length == 2   ? 0xA0u
                      : length == 3 ? 0x800u
                                    : 0x10000u) &&
            point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
    if (!valid) {
      escape(byte);
      ++i;
      continue;
    }
    shown.append(text.substr(i, length));
    i += length;
  }
  return shown;
}

// Text of the records as the DOS screen shows it, so that no byte of a name
// ever reaches the terminal as a control character.
std::string Glyphs(std::string_view text) {
  std::string shown;
  for (char c : text) shown += Cp437Glyph(static_cast<uint8_t>(c));
  return shown;
}

// Collects the lines of one record, and the damage found in it.
class RecordReport {
 public:
  explicit RecordReport(uint64_t number) : number_(number) {}

  void Field(std::string_view label, std::string_view value) {
    text_ += Format("  %-17.*s ", static_cast<int>(label.size()), label.data());
    text_ += value;
    text_ += '\n';
  }

  template <size_t N>
  void Text(std::string_view label, const ShortString<N>& field) {
    std::string quoted(1, '"');
    quoted += Glyphs(field.Text());
    quoted += '"';
    Field(label, quoted);
    if (field.StoredLength() > N) {
      damage_ +=
          Format("record %" PRIu64 ": %.*s claims %u characters, the field holds %zu\n", number_,
                 static_cast<int>(label.size()), label.data(), field.StoredLength(), N);
    }
  }

  bool Damaged() const { return !damage_.empty(); }
  // The lines of the record; with its raw bytes, the header also says where
  // in the file they are.
  std::string Finish(std::string_view hex, uint64_t offset) const {
    std::string header = Format("record %" PRIu64, number_);
    if (!hex.empty()) header += Format(" at byte %" PRIu64, offset);
    return header + "\n" + text_ + std::string(hex) + damage_;
  }

 private:
  uint64_t number_;
  std::string text_;
  std::string damage_;
};

std::string HexLines(std::span<const uint8_t> bytes) {
  std::string lines;
  for (size_t at = 0; at < bytes.size(); at += 16) {
    const size_t count = std::min<size_t>(16, bytes.size() - at);
    std::string hex;
    std::string chars;
    for (size_t i = 0; i < 16; ++i) {
      if (i < count) {
        const uint8_t byte = bytes[at + i];
        hex += Format(" %02x", byte);
        chars += (byte >= 0x20 && byte < 0x7F) ? static_cast<char>(byte) : '.';
      } else {
        hex += "   ";
      }
    }
    lines += Format("    %4zu ", at) + hex + "  " + chars + "\n";
  }
  return lines;
}

std::string CalendarText(const CalendarTime& time) {
  return Format("%04u-%02u-%02u %02u:%02u:%02u", time.Year, time.Month, time.Day, time.Hour,
                time.Minute, time.Second);
}

std::string UnixTimeText(int32_t time, int8_t zoneHours) {
  return CalendarText(ShiftedCalendar(time, zoneHours)) + Format("  (%" PRId32 ")", time);
}

std::string DurationText(int64_t seconds) {
  const int64_t magnitude = seconds < 0 ? -seconds : seconds;
  return Format("%s%" PRId64 ":%02" PRId64 "  (%" PRId64 " seconds)", seconds < 0 ? "-" : "",
                magnitude / 60, magnitude % 60, seconds);
}

std::string WordsText(std::span<const uint16_t> words) {
  std::string text;
  for (uint16_t word : words) text += Format("%s%04x", text.empty() ? "" : " ", word);
  return text;
}

std::string SwitchText(uint8_t value) {
  std::string text(YesNo(value));
  if (value > 1) text += Format("  (byte %u)", value);
  return text;
}

std::string CopiedText(uint32_t value1, uint32_t value2) {
  return Format("0x%08" PRIx32 "  0x%08" PRIx32, value1, value2);
}

void DescribeCaller(RecordReport& report, std::span<const uint8_t, CallerRecord::kSize> bytes,
                    int8_t zoneHours) {
  const CallerRecord caller = CallerRecord::Decode(bytes);
  report.Text("RealName", caller.RealName);
  report.Text("Handle", caller.Handle);
  report.Text("FromText", caller.FromText);
  report.Field("LogonTime", UnixTimeText(caller.LogonTime, zoneHours));
  report.Field("LogoffTime", UnixTimeText(caller.LogoffTime, zoneHours));
  const int64_t length = int64_t{caller.LogoffTime} - caller.LogonTime;
  std::string online = DurationText(length);
  // The history record keeps the length in 16 bits.
  if (length != OnlineSeconds(caller)) {
    online += Format(", inbound.his gets %u", OnlineSeconds(caller));
  }
  report.Field("Online", online);
  report.Field("CopiedValue1, 2", CopiedText(caller.CopiedValue1, caller.CopiedValue2));
}

void DescribeLastCall(RecordReport& report, std::span<const uint8_t, LastCallRecord::kSize> bytes,
                      int8_t zoneHours) {
  const LastCallRecord lastCall = LastCallRecord::Decode(bytes);
  report.Text("UserName", lastCall.UserName);
  report.Text("FromText", lastCall.FromText);
  report.Field("ClearedWords", WordsText(lastCall.ClearedWords));
  report.Field("LogonTime", UnixTimeText(lastCall.LogonTime, zoneHours));
}

void DescribeHistory(RecordReport& report, std::span<const uint8_t, HistoryRecord::kSize> bytes) {
  const HistoryRecord history = HistoryRecord::Decode(bytes);
  report.Field("Date", CalendarText({history.Year, history.Month, history.Day, history.Hour,
                                     history.Minute, history.Second}));
  report.Field("ClearedWords", WordsText(history.ClearedWords));
  report.Text("UserName", history.UserName);
  report.Text("FromText", history.FromText);
  report.Field("MarkByte", std::to_string(history.MarkByte));
  report.Field("OnlineSeconds", DurationText(history.OnlineSeconds));
  report.Field("CopiedValue1, 2", CopiedText(history.CopiedValue1, history.CopiedValue2));
  report.Field("TrailingWord", Format("%04x", history.TrailingWord));
}

void DescribeSettings(RecordReport& report, std::span<const uint8_t, ConfigRecord::kSize> bytes) {
  const ConfigRecord config = ConfigRecord::Decode(bytes);
  report.Field("AddToLastCall", SwitchText(config.AddToLastCall));
  report.Field("AddToHistory", SwitchText(config.AddToHistory));
  report.Field("AddToLog", SwitchText(config.AddToLog));
  report.Field("UseRealNames", SwitchText(config.UseRealNames));
  report.Text("TelegardDataPath", config.TelegardDataPath);
  report.Text("FrontdoorPath", config.FrontdoorPath);
  report.Text("LogFilePath", config.LogFilePath);
}

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

class InputFile {
 public:
  explicit InputFile(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {}
  ~InputFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  std::FILE* get() const { return file_; }

 private:
  std::FILE* file_;
};

// Whether `path` is a regular file that `file` could open; otherwise says why
// on standard error.
bool Readable(const std::string& path, const InputFile& file, struct stat& status) {
  if (::stat(path.c_str(), &status) != 0) {
    std::fprintf(stderr, "kotix-dump: %s: cannot be read: %s\n", Printable(path).c_str(),
                 std::strerror(errno));
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    std::fprintf(stderr, "kotix-dump: %s: not a file\n", Printable(path).c_str());
    return false;
  }
  if (file.get() == nullptr) {
    std::fprintf(stderr, "kotix-dump: %s: cannot be read: %s\n", Printable(path).c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

// The lines of a log's last `entries` entries, as stored (CR LF removed). An
// entry begins at an empty line, as both kotix's and Frontdoor's do. Reads the
// file backwards from its end, so a log of any length costs what its last
// entries hold. False with errno set when a read fails.
bool LastLogEntries(std::FILE* file, uint64_t size, uint64_t entries,
                    std::vector<std::string>& lines, bool& wholeFile) {
  constexpr size_t kBlock = 64 * 1024;
  std::string tail;
  uint64_t start = size;
  auto entryStarts = [&tail] {
    uint64_t count = 0;
    for (size_t at = tail.find('\n'); at != std::string::npos; at = tail.find('\n', at + 1)) {
      const size_t next = at + 1;
      if (tail.compare(next, 2, "\r\n") == 0 || tail.compare(next, 1, "\n") == 0) ++count;
    }
    return count;
  };
  while (start > 0 && (entries == 0 || entryStarts() <= entries)) {
    const uint64_t from = start > kBlock ? start - kBlock : 0;
    std::string block(static_cast<size_t>(start - from), '\0');
    if (::fseeko(file, static_cast<off_t>(from), SEEK_SET) != 0 ||
        std::fread(block.data(), 1, block.size(), file) != block.size()) {
      return false;
    }
    tail.insert(0, block);
    start = from;
    if (entries == 0) break;
  }
  wholeFile = start == 0;
  for (size_t at = 0; at < tail.size();) {
    size_t end = tail.find('\n', at);
    if (end == std::string::npos) end = tail.size();
    std::string line = tail.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
  if (!wholeFile && !lines.empty()) lines.erase(lines.begin());  // begun before the tail
  // From the start of the last `entries` entries on.
  uint64_t found = 0;
  for (size_t i = lines.size(); i-- > 0;) {
    if (lines[i].empty() && ++found == entries) {
      lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i));
      wholeFile = false;
      break;
    }
  }
  return true;
}

// Shows the last entries of a log file, as the DOS screen shows its text.
int DumpLog(const std::string& path, const Options& options) {
  InputFile file(path);
  struct stat status;
  if (!Readable(path, file, status)) return kFailed;
  const uint64_t size = static_cast<uint64_t>(status.st_size);
  const std::string name = Printable(BaseName(path));
  if (size == 0) {
    Print(name + ": empty file, no entries\n");
    return kWhole;
  }
  std::vector<std::string> lines;
  bool wholeFile = false;
  const uint64_t entries = options.last.value_or(kLogEntries);
  if (!LastLogEntries(file.get(), size, entries, lines, wholeFile)) {
    std::fprintf(stderr, "kotix-dump: %s: cannot be read: %s\n", Printable(path).c_str(),
                 std::strerror(errno));
    return kFailed;
  }
  std::string header = name + ": " + Plural(size, "byte");
  if (!wholeFile) {
    header += entries == 1 ? std::string("; the last entry follows")
                           : "; the last " + std::to_string(entries) + " entries follow";
  }
  Print(header + "\n");
  std::string text;
  for (const std::string& line : lines) text += Glyphs(line) + "\n";
  Print(text);
  return kWhole;
}

// Dumps one file as `type`. Reads one record at a time, so a file of any size
// takes the same memory.
int DumpFile(const std::string& path, FileType type, const Options& options) {
  if (type == FileType::kLog) return DumpLog(path, options);
  const FileKind& kind = KindOf(type);
  const std::string name = Printable(BaseName(path));
  InputFile file(path);
  struct stat status;
  if (!Readable(path, file, status)) return kFailed;

  const uint64_t size = static_cast<uint64_t>(status.st_size);
  const uint64_t whole = size / kind.recordSize;
  const uint64_t leftOver = size % kind.recordSize;
  int result = kWhole;

  // kotix reads only record 0 of its settings; more bytes after it are not damage.
  const bool onlyFirst = type == FileType::kSettings && whole > 0;
  const uint64_t count = onlyFirst ? 1 : whole;
  uint64_t first = 0;
  if (!onlyFirst && options.last && *options.last < whole) first = whole - *options.last;

  std::string header = name + ": ";
  if (size == 0) {
    Print(header + "empty file, no records\n");
    return kDamaged;
  }
  if (onlyFirst) {
    header += Plural(size, "byte") + ", 1 record of " + std::to_string(kind.recordSize);
    if (size > kind.recordSize) {
      header += "; the " + Plural(size - kind.recordSize, "byte") + " after it are not read";
    }
  } else if (leftOver != 0) {
    header += Plural(size, "byte") + ", " + Plural(whole, "whole record") + " of " +
              std::to_string(kind.recordSize) + " and " + Plural(leftOver, "byte") + " left over";
    result = kDamaged;
  } else {
    header += Plural(whole, "record") + " of " + std::to_string(kind.recordSize) + " bytes";
  }
  if (type == FileType::kLastCall && whole > 1) header += "; kotix uses record 0 only";
  if (first > 0) {
    header += whole - first == 1 ? std::string("; the last record follows")
                                 : "; the last " + Plural(whole - first, "record") + " follow";
  }
  Print(header + "\n");

  const int8_t zoneHours = ZoneHours(std::getenv("TZ") != nullptr ? std::getenv("TZ") : "");
  if (type == FileType::kLaston || type == FileType::kLastCall) {
    const char* zone = std::getenv("TZ");
    const std::string named = zone != nullptr ? "TZ=\"" + Glyphs(zone) + "\"" : "TZ unset";
    Print(Format("Calendar times in the zone of %s: %+d hours\n", named.c_str(), zoneHours));
  }

  if (first > 0 &&
      ::fseeko(file.get(), static_cast<off_t>(first * kind.recordSize), SEEK_SET) != 0) {
    std::fprintf(stderr, "kotix-dump: %s: cannot seek: %s\n", Printable(path).c_str(),
                 std::strerror(errno));
    return kFailed;
  }
  std::array<uint8_t, kLargestRecord> buffer;
  const std::span<uint8_t> bytes(buffer.data(), kind.recordSize);
  for (uint64_t number = first; number < count; ++number) {
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
      std::fprintf(stderr, "kotix-dump: %s: record %" PRIu64 " cannot be read\n",
                   Printable(path).c_str(), number);
      return kFailed;
    }
    RecordReport report(number);
    switch (type) {
      case FileType::kLaston:
        DescribeCaller(report, bytes.first<CallerRecord::kSize>(), zoneHours);
        break;
      case FileType::kLastCall:
        DescribeLastCall(report, bytes.first<LastCallRecord::kSize>(), zoneHours);
        break;
      case FileType::kHistory:
        DescribeHistory(report, bytes.first<HistoryRecord::kSize>());
        break;
      case FileType::kSettings:
        DescribeSettings(report, bytes.first<ConfigRecord::kSize>());
        break;
      case FileType::kLog:
        break;  // a text file, shown by DumpLog
    }
    if (report.Damaged()) result = kDamaged;
    Print(report.Finish(options.hex ? HexLines(bytes) : std::string(), number * kind.recordSize));
  }

  if (leftOver != 0 && !onlyFirst && options.hex) {
    std::vector<uint8_t> rest(leftOver);
    if (::fseeko(file.get(), static_cast<off_t>(whole * kind.recordSize), SEEK_SET) == 0 &&
        std::fread(rest.data(), 1, rest.size(), file.get()) == rest.size()) {
      Print(Format("left over at byte %" PRIu64 "\n", whole * kind.recordSize) + HexLines(rest));
    }
  }
  return result;
}

std::optional<FileType> TypeFromName(const std::string& path) {
  const std::string name = LowerCase(BaseName(path));
  for (const FileKind& kind : kKinds) {
    if (name == kind.name) return kind.type;
  }
  if (name.size() > 4 && name.ends_with(".log")) return FileType::kLog;
  return std::nullopt;
}

std::string HostVariable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value != nullptr ? value : "";
}

bool HostVariableSet(std::string_view name) {
  return std::getenv(std::string(name).c_str()) != nullptr;
}

// Dumps kotix.dat in `directory` and then the files that its paths name, which
// are found the way kotix finds them when it runs in that directory.
int DumpDirectory(const std::string& directory, const Options& options) {
  const NameContext context{directory, HostVariable};
  const HostName settings = TranslateName(kSettingsFileName, context);
  if (settings.state != NameState::kExists) {
    std::fprintf(stderr, "kotix-dump: %s: no kotix.dat in this folder\n",
                 Printable(directory).c_str());
    return kFailed;
  }
  int result = DumpFile(settings.path, FileType::kSettings, options);
  if (result == kFailed) return result;

  std::array<uint8_t, ConfigRecord::kSize> bytes{};
  {
    InputFile file(settings.path);
    if (file.get() == nullptr ||
        std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
      return std::max(result, kDamaged);
    }
  }
  const ConfigRecord config = ConfigRecord::Decode(bytes);
  const struct {
    FileType type;
    std::string directory;
  } files[] = {
      {FileType::kLaston, config.TelegardDataPath.Text()},
      {FileType::kLastCall, config.FrontdoorPath.Text()},
      {FileType::kHistory, config.FrontdoorPath.Text()},
      {FileType::kLog, {}},
  };
  for (const auto& entry : files) {
    const std::string name =
        entry.type == FileType::kLog
            ? config.LogFilePath.Text()
            : AddBackslash(entry.directory) + std::string(KindOf(entry.type).name);
    Print("\n");
    const HostName host = TranslateName(name, context);
    if (host.state != NameState::kExists) {
      const std::string why =
          host.state == NameState::kPathMissing
              ? " (not reached: " + WhyNotReached(name, context, HostVariableSet) + ")"
              : std::string();
      Print(Glyphs(name) + ": not found" + why + "\n");
      result = std::max(result, kFailed);
      continue;
    }
    result = std::max(result, DumpFile(host.path, entry.type, options));
  }
  return result;
}

int Usage(const char* problem) {
  std::fprintf(stderr, "kotix-dump: %s (kotix-dump --help shows the options)\n",
               Printable(problem).c_str());
  return kFailed;
}

int Main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Print(std::string(kUsage));
      return kWhole;
    } else if (arg == "--version" || arg == "-V") {
      Print("kotix-dump " KOTIX_VERSION "\n");
      return kWhole;
    } else if (arg == "--hex") {
      options.hex = true;
    } else if (arg == "--last" || arg.starts_with("--last=")) {
      std::string value;
      if (arg == "--last") {
        if (++i >= argc) return Usage("--last needs a number");
        value = argv[i];
      } else {
        value = std::string(arg.substr(7));
      }
      char* end = nullptr;
      errno = 0;
      const unsigned long long number = std::strtoull(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || errno != 0 || value[0] == '-') {
        return Usage("--last needs a number");
      }
      options.last = number;
    } else if (arg.starts_with("--type=")) {
      const std::string_view value = arg.substr(7);
      for (const FileKind& kind : kKinds) {
        if (value == kind.option) options.type = kind.type;
      }
      if (!options.type) return Usage("--type is one of laston, lastcall, history, settings, log");
    } else if (arg.starts_with("-") && arg != "-") {
      return Usage(("unknown option " + std::string(arg)).c_str());
    } else {
      options.paths.emplace_back(arg);
    }
  }
  if (options.paths.empty()) return Usage("no file given");

  int result = kWhole;
  const NameContext here{{}, HostVariable};
  for (size_t i = 0; i < options.paths.size(); ++i) {
    const std::string& given = options.paths[i];
    if (i > 0) Print("\n");
    // Found as kotix finds names: LASTON.DAT for laston.dat, C:\FD on its drive.
    const HostName host = TranslateName(given, here);
    if (host.state == NameState::kLastMissing || host.state == NameState::kPathMissing) {
      std::string why;
      if (host.state == NameState::kPathMissing) {
        why = " (not reached: " + WhyNotReached(given, here, HostVariableSet) + ")";
      }
      std::fprintf(stderr, "kotix-dump: %s: no such file%s\n", Printable(given).c_str(),
                   why.c_str());
      result = kFailed;
      continue;
    }
    if (host.state == NameState::kRefused) {
      std::fprintf(stderr,
                   "kotix-dump: %s: not followed: a symbolic link on the way belongs neither to "
                   "root nor to the owner of what it points to\n",
                   Printable(given).c_str());
      result = kFailed;
      continue;
    }
    const std::string path = host.state == NameState::kExists ? host.path : given;
    struct stat status;
    if (!options.type && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      result = std::max(result, DumpDirectory(path, options));
      continue;
    }
    const std::optional<FileType> type = options.type ? options.type : TypeFromName(path);
    if (!type) {
      result = std::max(
          result,
          Usage(("cannot tell the type of " + path + " from its name; give --type").c_str()));
      continue;
    }
    result = std::max(result, DumpFile(path, *type, options));
  }
  return result;
}

}  // namespace
}  // namespace kotix

int main(int argc, char** argv) {
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  const int result = kotix::Main(argc, argv);
  std::fflush(stdout);
  return result;
}
