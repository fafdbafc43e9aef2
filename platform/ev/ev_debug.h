// Component platform/ev: stands in for the event library (events, debug logs, message texts).
// The debug log of the event library.
//
// Every debug log is a file "<name>.dbg" in the log directory
// (kzplatform::LogDirectory(): the focus instance's log-files directory, else
// the home's log/ directory). A writer that was not initialised with a log of
// its own writes to the process's default log, named after the program
// (kzplatform::SetDefaultDebugLogName changes it). With no log directory at
// all, lines go to standard error. Log files stay open across lines and are
// rotated by size: "<name>.dbg" moves to "<name>.dbg.1", the older ones up
// by one, as the settings nDBGLOGMAXBYTES and nDBGLOGFILES of section
// EventManager say (docs/settings.md; read when a log is opened and about
// once a second after that).
//
// One call writes one line:
//   <yyyy/mm/dd hh:mm:ss.mmm> <pid> <thread id> <tag> <level>[ job=<id>] <text>
// where the tag is "-" when none is given and the level is a number, or
// "ERROR" for Error. The text is written verbatim: it is never used as a
// format, so '%' stays '%'; only line breaks inside it are written as \n and
// \r so that one call stays one line. Writes never fail loudly: a line that
// cannot be written is lost.
#ifndef KZ_PLATFORM_EV_DEBUG_H_
#define KZ_PLATFORM_EV_DEBUG_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace kzplatform {

// Sets the name of the process's default debug log (default: the program's
// short name). Returns false, changing nothing, for a name that is not a
// valid log name (see EvDebug::getLogId).
bool SetDefaultDebugLogName(const std::string& name);

// While one lives on a thread, the thread's debug lines are held and written
// together (one write per file run) instead of one write each: a unit of
// work (a request, a removal, an install) opens one. Scopes nest; the
// outermost one writes the held lines when it ends. The lines are the same
// byte for byte, each with its own time stamp, and each file's lines stay
// in the thread's order. Held lines are also written when they reach 32 KiB,
// before a line for another log file, before the thread sends a frame or
// waits for the database (FlushDebugLines), when the default log's name changes or a log
// is emptied, at the thread's end and, in a process that called
// InstallCrashDebugFlush, on a fatal signal. A killed process (SIGKILL)
// loses the lines held then: at most 32 KiB of one unit of work per thread.
class DebugLineBatch {
 public:
  DebugLineBatch();
  ~DebugLineBatch();
  DebugLineBatch(const DebugLineBatch&) = delete;
  DebugLineBatch& operator=(const DebugLineBatch&) = delete;
};

// Writes the calling thread's held debug lines now: before it may wait long.
void FlushDebugLines();

// Writes the calling thread's held debug lines with open(2), write(2) and
// close(2) only: safe in a signal handler.
void WriteHeldDebugLinesInSignal();

// Handles SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT by writing the
// crashing thread's held debug lines, then giving the signal to the action
// that was set before (the default: the process ends with a core): a sent
// signal is raised again, a real fault recurs at its instruction. A stack
// overflow loses the held lines (the handler has no stack of its own), and
// so does a forked child's copy of its parent's. False when a handler
// cannot be set.
bool InstallCrashDebugFlush();

}  // namespace kzplatform

// A debug log opened by EvDebug::initialize: which log the writer uses.
class EvDebugFileInstance {
 public:
  EvDebugFileInstance() = default;

  // The log id this instance was initialised with; -1 before.
  int getLogId() const { return log_id_; }

 private:
  friend class EvDebug;
  int log_id_ = -1;
};

class EvDebug {
 public:
  // A writer on the process's default log.
  EvDebug() = default;
  virtual ~EvDebug() = default;

  // The id of the debug log `name`, registering it on first use (ids are
  // process-wide and stable). Returns -1 for a null, empty or unsafe name:
  // valid names are 1 to 64 characters of letters, digits, '_', '-' and '.',
  // not starting with '.'.
  static int getLogId(const char* name);

  // Binds this writer to the log `logId` through `instance`. `maxLevel` > 0
  // drops Debug lines of a higher level (0: keep all); `truncate` empties the
  // log file first; a non-empty `banner` is written as the log's first line
  // under the tag "-". Returns false (the writer keeps its former log) for an
  // unknown log id.
  bool initialize(EvDebugFileInstance& instance, int logId, int maxLevel, bool truncate,
                  const char* banner);

  // Detaches the writer from its own log when `detach` is true, so later
  // lines go to the default log again. Held lines (DebugLineBatch) stay held
  // for their file; the file itself stays open for the other writers.
  void CloseLogFile(bool detach);

  // Stamps later lines with " job=<id>" when `jobId` is positive; 0 clears it.
  void setJobId(int64_t jobId);
  int64_t getJobId() const { return job_id_; }

  // Writes `text` at level 1 under `tag`.
  void Debug(const char* tag, const char* text) const;
  // Writes `text` at `level` under `tag` (levels below 1 are always written).
  void DebugLvl(const char* tag, int level, const char* text) const;
  // Writes `text` as an error line under `tag`; never dropped by level.
  void Error(const char* tag, const char* text) const;
  // Writes `text` at `level` with no tag.
  void debug(int level, const char* text) const;
  // Writes `text` at level 1 with no tag.
  void debug(const char* text) const;

  // The file this writer's lines go to ("" when they go to standard error).
  std::string getLogFilePath() const;

  // Formats `text` as a stand-alone debug record "<time> <pid> <thread id>
  // <text>" (text verbatim, line breaks escaped) into `buffer` of `size`
  // bytes, cut to size - 1 characters. Returns the characters written (0 for
  // a null buffer or size 0; a null text counts as empty).
  static int printStringFormatted(char* buffer, size_t size, const char* text);

 private:
  void Write(const char* tag, const char* level, int numeric_level, bool error,
             const char* text) const;

  int log_id_ = 0;  // 0: the process's default log
  int max_level_ = 0;
  int64_t job_id_ = 0;
};

#endif  // KZ_PLATFORM_EV_DEBUG_H_
