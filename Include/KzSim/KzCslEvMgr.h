// KZCslEvMgr: the install-log writer of the exported entry points and of the
// server-side operations that run outside a network connection. Each line
// records who did what, with which status and severity, either appended to
// an install-log file (opened and closed per line) or handed to a dedicated
// debug log at a level.
#ifndef KZSIM_KZCSLEVMGR_H_
#define KZSIM_KZCSLEVMGR_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/ev/ev.h"
#include "platform/pi/kzpi.h"

class KZCslEvMgr : public KZPI_Focus {
 public:
  KZCslEvMgr();
  virtual ~KZCslEvMgr();
  // Not copyable: a copy would share the open file and close it twice.
  KZCslEvMgr(const KZCslEvMgr&) = delete;
  KZCslEvMgr& operator=(const KZCslEvMgr&) = delete;

  // Opens the install-log file for append: the set path, else the default
  // one, and once more the default path under the log directory field when
  // that fails. False, with the path cleared, when neither opens. A file
  // still open from an earlier call is closed first.
  bool open();
  // Closes the file when open and clears the file path.
  void close();
  // Sets the install-log file path; returns 0.
  int setEventInfo(const char* dir, const char* file);
  // Switches to debug-log mode on the debug log `name`.
  void setEvDbgLogFile(const std::string& name);
  const char* getEventFile() const { return m_filePath.c_str(); }
  // Sets the job id stamped on debug-log lines when positive.
  void setJobId(int64_t jobId) { m_jobId = jobId; }
  // Writes one line.
  void logIt(const char* who, const char* status, const char* severity, const char* msg,
             char endChar);

 private:
  std::string m_filePath;
  std::string m_hostName;
  FILE* m_file;
  std::string m_logDir;
  EvDebug m_dbgLog;
  EvDebugFileInstance m_dbgFileInstance;
  bool m_dbgLogMode;
  int64_t m_jobId;
};

#endif  // KZSIM_KZCSLEVMGR_H_
