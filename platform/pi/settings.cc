#include "platform/pi/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "platform/base/cache_clock.h"
#include "platform/base/fault.h"
#include "platform/base/portability.h"
#include "platform/pi/home.h"

namespace kzplatform {
namespace {

std::atomic<uint64_t>& Writes() {
  static std::atomic<uint64_t> writes{0};
  return writes;
}

std::mutex& Mu() {
  static std::mutex mu;
  return mu;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// An instance name names one file in etc/; nothing that could lead out of it.
bool ValidInstance(const std::string& instance) {
  return !instance.empty() && instance != "." && instance != ".." &&
         instance.find('/') == std::string::npos;
}

// Section and key names written so that they read back as themselves and
// forge no other line: no line break, no blanks the reader would trim, and a
// key that neither holds '=' nor starts like a section or a comment.
bool ValidSection(const std::string& section) {
  return section.find('\n') == std::string::npos && Trim(section) == section;
}

bool ValidKey(const std::string& key) {
  return !key.empty() && key.find_first_of("\n=") == std::string::npos && Trim(key) == key &&
         key[0] != '[' && key[0] != '#' && key[0] != ';';
}

// One line of the file with what it means.
struct Line {
  std::string text;
  bool is_section = false;
  std::string section;  // the section this line belongs to (or names)
  std::string key;      // empty for non key lines
  std::string value;
};

bool Load(const std::string& instance, std::vector<Line>* lines) {
  std::ifstream in(SettingsPath(instance));
  if (!in) return false;
  std::string raw, current;
  while (std::getline(in, raw)) {
    Line l;
    l.text = raw;
    std::string t = Trim(raw);
    if (!t.empty() && t[0] == '[' && t.back() == ']') {
      l.is_section = true;
      current = Trim(t.substr(1, t.size() - 2));
      l.section = current;
    } else {
      l.section = current;
      if (!t.empty() && t[0] != '#' && t[0] != ';') {
        size_t eq = t.find('=');
        if (eq != std::string::npos) {
          l.key = Trim(t.substr(0, eq));
          l.value = Trim(t.substr(eq + 1));
        }
      }
    }
    lines->push_back(l);
  }
  return true;
}

// What identifies one version of a settings file: a hand edit in place
// changes its size or times, a write of ours (rename) its inode.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime = {};
  struct timespec ctime = {};
  bool operator==(const FileStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

bool StampOf(const std::string& path, FileStamp* stamp) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  stamp->dev = st.st_dev;
  stamp->ino = st.st_ino;
  stamp->size = st.st_size;
  stamp->mtime = st.st_mtim;
  stamp->ctime = st.st_ctim;
  return true;
}

int64_t Nanos(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// False when the file changed so lately that another change could still
// leave its stamp as it is. File times advance by the file system's
// granule: a few milliseconds on most, a whole second on some, two seconds
// on FAT; an edit of the same size within the granule of the last change
// keeps the stamp. `now_ns` (0: no clock, nothing settled) is the real-time
// clock read before the stamp was taken: a change after the stamp, even one
// landing while the file is read, then still counts as within the granule.
bool TimesSettled(const struct timespec& mtime, const struct timespec& ctime, int64_t now_ns) {
  return now_ns != 0 && internal::SettingsStampSettled(std::max(Nanos(mtime), Nanos(ctime)), now_ns);
}

const Line* Find(const std::vector<Line>& lines, const std::string& section,
                 const std::string& key) {
  for (const Line& l : lines) {
    if (!l.is_section && l.section == section && l.key == key) return &l;
  }
  return nullptr;
}

using Clock = CacheClock;

// How long a reading is trusted by the reads that ask for a recent one
// rather than the file as it is now (the debug level every request checks):
// an edit by hand or by another process is seen within this.
constexpr Clock::duration kRecentEnough = std::chrono::seconds(1);

// The parsed files the getters read, by path, each with the stamp it had
// when it was read (none when it was too fresh to trust) and when the file
// was last looked at. Guarded by Mu().
struct CachedFile {
  bool present = false;
  bool stamped = false;
  FileStamp stamp;
  Clock::time_point checked;
  std::vector<Line> lines;
};

std::unordered_map<std::string, CachedFile>& Cache() {
  static auto* cache = new std::unordered_map<std::string, CachedFile>();
  return *cache;
}

// The lines of the instance's file for a read, parsed again only when its
// stamp (null: the file is absent) changed: a read costs one stat instead of
// an open, a read and a parse, and an edit by hand or by another process is
// still seen by the next read. Null when the file is absent. The caller
// holds Mu().
const std::vector<Line>* LoadCached(const std::string& instance, const std::string& path,
                                    const FileStamp* stamped, Clock::time_point looked,
                                    int64_t stamped_after_ns) {
  CachedFile& cached = Cache()[path];
  cached.checked = looked;
  if (stamped != nullptr && cached.present && cached.stamped && cached.stamp == *stamped) {
    return &cached.lines;
  }
  std::vector<Line> lines;
  // Stamped before reading: an edit during the read leaves a stamp that no
  // longer matches, so the next read parses the file again.
  if (stamped == nullptr || !Load(instance, &lines)) {
    cached.present = false;
    cached.stamped = false;
    cached.lines.clear();
    return nullptr;
  }
  cached.present = true;
  // An edit of the same size within the file time's granule of the last
  // change would keep this stamp. Such a file is parsed again by the next
  // read, whatever its stamp.
  cached.stamped = TimesSettled(stamped->mtime, stamped->ctime, stamped_after_ns);
  cached.stamp = *stamped;
  cached.lines = std::move(lines);
  return &cached.lines;
}

// Hands the line of `key` to `use`, under Mu(). With `recent`, a reading of
// the file less than kRecentEnough old serves without a look at the file.
template <typename Use>
bool WithLine(const std::string& instance, const std::string& section, const std::string& key,
              bool recent, Use use) {
  if (!ValidInstance(instance)) return false;
  const std::string path = SettingsPath(instance);
  const Clock::time_point now = CacheClockNow();
  if (recent) {
    std::lock_guard<std::mutex> lock(Mu());
    auto it = Cache().find(path);
    if (it != Cache().end() && now - it->second.checked < kRecentEnough) {
      const Line* l = it->second.present ? Find(it->second.lines, section, key) : nullptr;
      return l != nullptr && use(*l);
    }
  }
  // Stamped before the lock: every reader's stat would otherwise queue
  // behind the others. A stamp older than the cached file's only parses the
  // file once more. The real-time clock is read before the stamp, so that
  // an edit after it is never taken for settled.
  const int64_t real_now = SettingsClockNow();
  FileStamp stamp;
  const bool present = StampOf(path, &stamp);
  std::lock_guard<std::mutex> lock(Mu());
  const std::vector<Line>* lines =
      LoadCached(instance, path, present ? &stamp : nullptr, now, real_now);
  const Line* l = lines != nullptr ? Find(*lines, section, key) : nullptr;
  return l != nullptr && use(*l);
}

// A setting's text read as a number: decimal unless "0x" follows the sign.
// A leading 0 is not octal, so a hand-written "010" reads 10.
bool ParseNumber(const std::string& text, int64_t* value) {
  if (text.empty()) return false;
  const size_t digits = text[0] == '+' || text[0] == '-' ? 1 : 0;
  const bool hex = text.size() > digits + 1 && text[digits] == '0' &&
                   (text[digits + 1] == 'x' || text[digits + 1] == 'X');
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, hex ? 16 : 10);
  if (*end != '\0' || errno != 0) return false;
  if (value != nullptr) *value = v;
  return true;
}

bool Store(const std::string& instance, const std::vector<Line>& lines) {
  if (FaultCheck("settings.write") != 0) return false;
  const std::string path = SettingsPath(instance);
  Cache().erase(path);
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) MakeDirs(path.substr(0, slash));
  const std::string tmp = path + ".tmp." + std::to_string(getpid());
  std::string text;
  for (const Line& l : lines) text += l.text + '\n';
  // Readable by all (a second account's client reads the service's port
  // here), writable by the owner alone whatever the umask: the settings say
  // which libraries the service loads.
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = fchmod(fd, 0644) == 0 && WriteFull(fd, text.data(), text.size());
  if (close(fd) != 0 || !written) {
    std::remove(tmp.c_str());
    return false;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  Writes().fetch_add(1, std::memory_order_release);
  return true;
}

}  // namespace

namespace internal {

bool SettingsStampSettled(int64_t changed_ns, int64_t now_ns) {
  // Two seconds, the coarsest granule in use, from the stamp's time: any
  // change after that carries a later time. A stamp as far in the future
  // (a clock set back, a file from a machine ahead of this one) is as good:
  // a change now carries an earlier time than it.
  const int64_t kGranule = 2000000000;
  return now_ns - changed_ns >= kGranule || changed_ns - now_ns >= kGranule;
}

}  // namespace internal

int64_t SettingsClockNow() {
  struct timespec now;
  // An unread clock trusts no stamp.
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  return Nanos(now);
}

bool SettingsStatSettled(const struct stat& st, int64_t now_ns) {
  return TimesSettled(st.st_mtim, st.st_ctim, now_ns);
}

uint64_t SettingsWriteCount() { return Writes().load(std::memory_order_acquire); }

std::string SettingsPath(const std::string& instance) {
  return HomePath("etc/" + instance + ".conf");
}

bool InstanceExists(const std::string& instance) {
  if (!ValidInstance(instance)) return false;
  struct stat st;
  return stat(SettingsPath(instance).c_str(), &st) == 0;
}

bool SettingGetString(const std::string& instance, const std::string& section,
                      const std::string& key, std::string* value) {
  return WithLine(instance, section, key, false, [value](const Line& l) {
    if (value != nullptr) *value = l.value;
    return true;
  });
}

bool SettingGetNumber(const std::string& instance, const std::string& section,
                      const std::string& key, int64_t* value) {
  return WithLine(instance, section, key, false,
                  [value](const Line& l) { return ParseNumber(l.value, value); });
}

bool SettingGetNumberRecent(const std::string& instance, const std::string& section,
                            const std::string& key, int64_t* value) {
  return WithLine(instance, section, key, true,
                  [value](const Line& l) { return ParseNumber(l.value, value); });
}

bool SettingSetString(const std::string& instance, const std::string& section,
                      const std::string& key, const std::string& value) {
  if (!ValidInstance(instance) || !ValidSection(section) || !ValidKey(key) ||
      value.find('\n') != std::string::npos) {
    return false;
  }
  std::lock_guard<std::mutex> lock(Mu());
  std::vector<Line> lines;
  Load(instance, &lines);
  Line kv;
  kv.section = section;
  kv.key = key;
  kv.value = value;
  kv.text = key + " = " + value;
  // Replace the key in place, or add it at the end of its section.
  int last_of_section = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].section != section) continue;
    if (!lines[i].is_section && lines[i].key == key) {
      lines[i] = kv;
      return Store(instance, lines);
    }
    if (lines[i].is_section || !Trim(lines[i].text).empty()) last_of_section = static_cast<int>(i);
  }
  if (last_of_section < 0) {
    Line head;
    head.is_section = true;
    head.section = section;
    head.text = "[" + section + "]";
    if (!lines.empty() && !Trim(lines.back().text).empty()) lines.push_back(Line());
    lines.push_back(head);
    lines.push_back(kv);
  } else {
    lines.insert(lines.begin() + last_of_section + 1, kv);
  }
  return Store(instance, lines);
}

bool SettingSetNumber(const std::string& instance, const std::string& section,
                      const std::string& key, int64_t value) {
  return SettingSetString(instance, section, key, std::to_string(value));
}

bool SettingRemove(const std::string& instance, const std::string& section,
                   const std::string& key) {
  if (!ValidInstance(instance)) return false;
  std::lock_guard<std::mutex> lock(Mu());
  std::vector<Line> lines;
  if (!Load(instance, &lines)) return true;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].is_section && lines[i].section == section && lines[i].key == key) {
      lines.erase(lines.begin() + i);
      return Store(instance, lines);
    }
  }
  return true;
}

bool SettingSectionExists(const std::string& instance, const std::string& section) {
  if (!ValidInstance(instance)) return false;
  std::lock_guard<std::mutex> lock(Mu());
  std::vector<Line> lines;
  if (!Load(instance, &lines)) return false;
  for (const Line& l : lines) {
    if (l.is_section && l.section == section) return true;
  }
  return false;
}

bool SettingRenameSection(const std::string& instance, const std::string& from,
                          const std::string& to) {
  if (!ValidInstance(instance) || !ValidSection(to)) return false;
  std::lock_guard<std::mutex> lock(Mu());
  std::vector<Line> lines;
  if (!Load(instance, &lines)) return false;
  bool found = false;
  for (Line& l : lines) {
    if (l.is_section && l.section == from) {
      l.text = "[" + to + "]";
      found = true;
    }
    if (l.section == from) l.section = to;
  }
  return found && Store(instance, lines);
}

}  // namespace kzplatform
