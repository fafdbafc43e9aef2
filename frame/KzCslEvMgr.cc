/*
 * Writes log lines to a debug log once setEvDbgLogFile has succeeded, and to a plain file
 * otherwise. For the plain file, logIt opens it, writes one line and closes it again, while
 * m_filePath carries the chosen path from one line to the next. Exceptions raised in opening or
 * writing do not reach the caller, who loses the line instead.
 */
#include "KzSim/KzCslEvMgr.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "frame/InstallLogCommon.h"
#include "platform/pi/home.h"
#include "platform/ev/log_file.h"
#include "platform/base/portability.h"

namespace {

using kzsim_internal::kInstallLogMode;

const char* Str(const char* s) { return s == nullptr ? "" : s; }

}  // namespace

KZCslEvMgr::KZCslEvMgr() : m_file(nullptr), m_dbgLogMode(false), m_jobId(0) {
  char dir[1025];
  std::snprintf(dir, sizeof(dir), "%s", "/tmp");
  try {
    m_logDir = dir;
  } catch (...) {
  }
}

KZCslEvMgr::~KZCslEvMgr() { close(); }

// Forgetting the path too makes the next open() choose it afresh, as if no directory or file had
// been given.
void KZCslEvMgr::close() {
  if (m_file != nullptr) {
    std::fclose(m_file);
    m_file = nullptr;
  }
  m_filePath.clear();
}

// Only settles the path; no file is opened here. If building it throws, the earlier path stays and
// the result is still 0.
int KZCslEvMgr::setEventInfo(const char* dir, const char* file) {
  try {
    m_filePath = kzsim_internal::InstallLogPath(dir, file, m_logDir);
  } catch (...) {
  }
  return 0;
}

bool KZCslEvMgr::open() {
  try {
    // A file left open by an earlier open() is closed first, so repeated
    // opens (and logIt after open) hold one descriptor at most.
    if (m_file != nullptr) {
      std::fclose(m_file);
      m_file = nullptr;
    }
    if (m_filePath.empty()) setEventInfo(nullptr, nullptr);
    m_file = kzplatform::OpenForAppend(kzplatform::SystemPath(m_filePath), kInstallLogMode);
    if (m_file == nullptr) {
      // The fallback replaces m_filePath, so later lines go straight to it rather than trying the
      // refused file again.
      m_filePath = m_logDir + "/" + "KzSimInstall";
      m_file = kzplatform::OpenForAppend(kzplatform::SystemPath(m_filePath), kInstallLogMode);
      if (m_file == nullptr) {
        close();
        return false;
      }
    }
    md_utsname_s uts;
    m_hostName = mduname(&uts) == 0 ? uts.nodename : "Vurozir";
    return true;
  } catch (...) {
    close();
    return false;
  }
}

void KZCslEvMgr::setEvDbgLogFile(const std::string& name) {
  // A name the event library refuses leaves the lines in the install-log file.
  if (m_dbgLog.initialize(m_dbgFileInstance, EvDebug::getLogId(name.c_str()), 0, false, "")) {
    m_dbgLogMode = true;
  }
}

void KZCslEvMgr::logIt(const char* who, const char* status, const char* severity, const char* msg,
                       char endChar) {
  try {
    const char* text = Str(msg);
    while (*text == '\n') ++text;

    if (m_dbgLogMode) {
      const char* sev = Str(severity);
      int level = -1;
      std::string line;
      if (std::strcmp(sev, "Info") == 0) {
        level = 1;
        line = text;
      } else if (std::strcmp(sev, "Minor") == 0) {
        level = 2;
        line = text;
      } else {
        // Other severities get level -1, which does not tell them apart, so the word goes into the
        // text: "Critical" and "disk full" give "Critical disk full".
        line = std::string(sev) + " " + text;
      }
      if (m_jobId > 0) m_dbgLog.setJobId(m_jobId);
      m_dbgLog.DebugLvl(who, level, line.c_str());
      return;
    }

    if (!open()) return;
    // Unbuffered, so the line reaches the file in a single write and lines
    // of concurrent processes interleave whole.
    std::setvbuf(m_file, nullptr, _IONBF, 0);
    const std::string when = kzsim_internal::InstallLogTime();
    const int pid = static_cast<int>(GetCurrentProcessId());
    const int tid = static_cast<int>(GetCurrentThreadId());
    // With endChar 0 the format has no %c, and the surplus argument is ignored.
    const char* fmt = endChar != 0 ? "%s %d %d %s@%s %s %s %s%c" : "%s %d %d %s@%s %s %s %s";
    const std::string line =
        kzsim_internal::FormatLine(fmt, when.c_str(), pid, tid,
                                   kzplatform::ControlsEscaped(Str(who)).c_str(),
                                   m_hostName.c_str(),
                                   kzplatform::ControlsEscaped(Str(status)).c_str(),
                                   kzplatform::ControlsEscaped(Str(severity)).c_str(),
                                   kzplatform::ControlsEscaped(text).c_str(), endChar);
    if (std::fwrite(line.data(), 1, line.size(), m_file) != line.size()) {
      // A line that cannot be written is lost, as an unopenable file would be.
    }
    // m_filePath is kept, unlike in close(), so the next line finds the same file.
    std::fclose(m_file);
    m_file = nullptr;
  } catch (...) {
    if (m_file != nullptr) {
      std::fclose(m_file);
      m_file = nullptr;
    }
  }
}
