#include "platform/ev/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>

#include "platform/pi/home.h"
#include "platform/pi/kzpi.h"
#include "platform/pi/settings.h"

namespace kzplatform {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Identifies one state of the focus's settings, so a changed dEVLOGFILES is
// seen without reading the settings file for every log line.
std::string CacheKey(const std::string& focus) {
  std::string key = focus + '\n' + Home();
  struct stat st;
  if (!focus.empty() && stat(SettingsPath(focus).c_str(), &st) == 0) {
    key += '\n' + std::to_string(st.st_ino) + ':' + std::to_string(st.st_size) + ':' +
           std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec);
  }
  return key;
}

std::mutex& CacheMu() {
  static std::mutex mu;
  return mu;
}

std::string ResolveLogDirectory(const std::string& focus) {
  if (!focus.empty()) {
    KZPI_EventManager records;
    std::string dir = records.getLogFilesDirectory();
    if (!dir.empty() && (IsDirectory(dir) || MakeDirs(dir))) return dir;
  }
  std::string dir = HomePath("log");
  return IsDirectory(dir) ? dir : "";
}

// Opens for appending without following a link or blocking on a FIFO, and
// accepts only a regular file of our own. Returns the descriptor or -1.
int OpenAppendFd(const std::string& path, int access, unsigned mode) {
  if (path.empty()) return -1;
  int fd;
  do {
    fd = open(path.c_str(), access | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
              static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::string LogDirectory() {
  try {
    const std::string focus = KZPI_Focus::getFocus();
    const std::string key = CacheKey(focus);
    static std::string cached_key;
    static std::string cached_dir;
    {
      std::lock_guard<std::mutex> lock(CacheMu());
      if (!cached_dir.empty() && key == cached_key) return cached_dir;
    }
    std::string dir = ResolveLogDirectory(focus);
    if (!dir.empty()) {
      std::lock_guard<std::mutex> lock(CacheMu());
      cached_key = key;
      cached_dir = dir;
    }
    return dir;
  } catch (...) {
    return "";
  }
}

bool AppendToFile(const std::string& path, const std::string& data, unsigned mode) {
  int fd = OpenAppendFd(path, O_WRONLY, mode);
  if (fd < 0) return false;
  const char* p = data.data();
  size_t left = data.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (close(fd) != 0) ok = false;
  return ok;
}

FILE* OpenForAppend(const std::string& path, unsigned mode) {
  int fd = OpenAppendFd(path, O_RDWR, mode);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "a+");
  if (f == nullptr) close(fd);
  return f;
}

std::string LocalTimeText(bool millis) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  time_t now = tv.tv_sec;
  struct tm local;
  char text[48] = {0};
  if (localtime_r(&now, &local) == nullptr) return "0000/00/00 00:00:00";
  std::strftime(text, sizeof(text), "%Y/%m/%d %H:%M:%S", &local);
  std::string out = text;
  if (millis) {
    char ms[8];
    std::snprintf(ms, sizeof(ms), ".%03d", static_cast<int>(tv.tv_usec / 1000));
    out += ms;
  }
  return out;
}

std::string OneLine(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  size_t len = std::char_traits<char>::length(text);
  while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) --len;
  out.reserve(len);
  for (size_t i = 0; i < len; ++i) {
    if (text[i] == '\n') {
      out += "\\n";
    } else if (text[i] == '\r') {
      out += "\\r";
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace kzplatform
