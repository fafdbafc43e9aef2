// The entry points installers, upgrade tools and the Vurozir's own processes
// call by name: each sets the focus, opens the install log, runs one
// operation of the library and answers a code.
#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "KzSim/KzCslEvMgr.h"
#include "KzSim/KzSim.h"
#include "KzSim/KzSimCSExports.h"
#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimEvMgr.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/portability.h"
#include "platform/ev/ev.h"
#include "platform/lib/zh_library.h"
#include "platform/pi/kzpi.h"
#include "siblings/MediaAgentConfigLib/MediaAgentConfigLib.h"

namespace {

// The entries hand these back as plain ints. Each is below 0x80000000, so it stays positive after
// the narrowing and cannot be mistaken for 0, the success answer.
constexpr unsigned long kErrInvalidArgument = 0x4000005;
constexpr unsigned long kErrMissingArgument = 0x4000006;
// The catch-all answer: whatever exception reaches an entry's outer handler, the caller gets this
// code, because a caller on the far side of an extern "C" function may have no way to handle a C++
// exception.
constexpr unsigned long kErrOutOfMemory = 0x4000092;
constexpr unsigned long kErrEncrypt = 0x40000b2;
constexpr unsigned long kErrNoPlatform = 0x4000123;
// Shared by the failures of simConfigureMountPath that follow its argument check: the library not
// loading, the function not being found and the function itself answering 0. Only the install log
// tells them apart.
constexpr unsigned long kErrMountPath = 0x4000162;
constexpr unsigned long kErrFailed = 0x40001f9;

// The platform type whose event client the entries open the event log as.
constexpr unsigned long kEntryClientType = 4;
// The event library's caller constant of these entries.
constexpr uint32_t kEntryEventKey = 0x389c5a0;
// An override value this large is no answer but a failed read.
constexpr unsigned long kOverrideLimit = 0xFFFFFFFFUL;

// Where the indexing credentials of a MediaAgent are kept.
const char kIndexingSection[] = "MediaAgent";
const char kIndexingUserKey[] = "sINDEXINGUSER";
const char kIndexingPasswordKey[] = "pINDEXINGPWD";

// Keeps null away from "%s", where a null pointer is undefined behaviour. A null argument
// therefore shows up in the log as empty brackets.
const char* Str(const char* text) { return text != nullptr ? text : ""; }
bool Empty(const char* text) { return text == nullptr || *text == '\0'; }

// A failure must never read as success, even when its source has no code.
unsigned long FailureCode(uint64_t code) {
  // A code of 0 becomes 0x40001f9, while 0x4000123 passes through unchanged.
  return code != 0 ? static_cast<unsigned long>(code) : kErrFailed;
}
int Result(unsigned long code) { return static_cast<int>(code); }

// One line of at most `N` - 1 characters; longer texts are cut.
template <size_t N = 2048>
struct Line {
  // The characters live inside the object, so `text` of a temporary Line is valid only until the
  // end of the full expression. Passing it straight into a log call is fine; storing the pointer
  // for later is not.
  char text[N];
  // The implicit `this` counts as argument 1, which makes the format number 2 and the first
  // variadic argument number 3. With the attribute the compiler checks the conversions against the
  // arguments at each use.
  explicit Line(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, fmt);
    // A negative result means the formatting failed and the buffer's content can't be relied on,
    // so the line becomes empty. In the other cases vsnprintf has already terminated the text
    // inside N bytes.
    if (std::vsnprintf(text, N, fmt, args) < 0) text[0] = '\0';
    va_end(args);
  }
};

// The plain catalogue text of a code; the code itself ("0x..." as the
// entries print codes) when the catalogue has no text for it, so that an
// error line always names its failure.
struct ErrorText {
  // Room for 1024 characters and the terminator. With the "Error: " prefix this still fits a
  // default Line of 2048 bytes, so error lines are not cut.
  char text[1025];
  explicit ErrorText(unsigned long code) {
    // A result of 0 stands for no text found. Code 0x4000123 without a catalogue entry then reads
    // "0x4000123" in the log.
    if (EvEvent::evPrintf(static_cast<uint32_t>(code), text, sizeof(text), 0) == 0) {
      std::snprintf(text, sizeof(text), "0x%lX", code);
    }
  }
};

// Opens the event log once for the event client of `platformType` and lets
// it go again, as the entries that post nothing themselves do.
void TouchEventLog(const char* focus, unsigned long platformType) {
  // Without a focus the event log is left alone, and the calling entry has just its install-log
  // lines.
  if (Empty(focus)) return;
  EvEvent event;
  // The order matters: readiness is asked only after initialize succeeded, and terminate runs only
  // for an event that passed both tests. A failure here is ignored, so an unavailable event log
  // does not stop the entry.
  if (event.initialize(EvEvent::getEventClientType(platformType), kEntryEventKey, 0, nullptr, "") &&
      event.getReady()) {
    event.terminate();
  }
}

// The install-log lines of one entry under its log name.
class EntryLog {
 public:
  // Sets `focus` (null: none) and the install-log file up.
  EntryLog(const char* who, const char* focus) : who_(who) {
    // Set up in the constructor, so an entry builds its EntryLog before anything else that may
    // fail. The object is local to the try block and already destroyed when the catch handler
    // runs, which is why the handlers answer a code without logging.
    simInitLogAndEventCS(&log_, Str(focus), kEntryClientType);
  }
  void Info(const char* text) { log_.logIt(who_, "Status", "Info", text, '\n'); }
  void Critical(const char* text) { log_.logIt(who_, "Status", "Critical", text, '\n'); }
  void Event(const char* text) { log_.logIt(who_, "Event", "Info", text, '\n'); }
  // "Error: <text of code>" (Critical); returns the code.
  unsigned long Error(unsigned long code) {
    // The ErrorText temporary lives until the whole expression ends, so its buffer is still there
    // while Line formats it. Returning the code lets an entry log and answer in one return
    // statement.
    Critical(Line<>("Error: %s", ErrorText(code).text).text);
    return code;
  }

 private:
  // Kept as a pointer, not copied: the name must outlive the log object. The entries pass string
  // literals, which do.
  const char* who_;
  KZCslEvMgr log_;
};

// The debug-log lines ("KzSimInstall" of the focus) of one entry.
class DebugEntryLog {
 public:
  // Lines go through KZSimEvMgr::logIt, which writes to the debug log when that one has been
  // opened and to the install-log file otherwise.
  DebugEntryLog(const char* who, const char* focus) : who_(who) {
    KZSim::simInitLogging(log_, Str(focus));
  }
  // Only the severity is passed, unlike in EntryLog, because KZSimEvMgr::logIt adds the word
  // "Status" itself.
  void Info(const char* text) { log_.logIt(who_, "Info", text, '\n'); }
  void Critical(const char* text) { log_.logIt(who_, "Critical", text, '\n'); }

 private:
  const char* who_;
  KZSimEvMgr log_;
};

// A platform record's failure: its last error, never 0.
unsigned long PlatformFailure(EntryLog& log, const KZPI_Base& record) {
  // Logs and returns the same non-zero value, so the log line and the caller's answer agree even
  // when the record has no last error.
  return log.Error(FailureCode(record.getLastError()));
}

// Whether `text` (null: empty) fits a caller buffer of `size` bytes.
bool Fits(const char* text, size_t size) { return text == nullptr || strnlen(text, size) < size; }

}  // namespace

// Reduces the stored override to 1 or 0 for the caller. `*override` is written only after the
// value has been read successfully; on a failure it keeps what the caller had in it.
extern "C" int simVurozirrOverride(unsigned long platformType, uint32_t* override, char* focus) {
  try {
    EntryLog log("simVurozirrOverride", focus);
    TouchEventLog(focus, kEntryClientType);
    log.Info(Line<>("Starting with parameters: PlatformType = [0x%lX], vm = [%s]", platformType,
                    Str(focus))
                 .text);
    // Tested after the log is open, so that the refusal itself is recorded.
    if (override == nullptr) return Result(log.Error(kErrMissingArgument));
    KZPI_PlatformBase platform(platformType);
    if (platform.invalidKZPlatform() != 0) return Result(log.Error(kErrNoPlatform));
    const unsigned long value = platform.getVurozirrOverride(true);
    // This has to come before the reduction to 1 or 0: a failed read of 0xFFFFFFFF is not zero and
    // would otherwise be reported as an override that is on.
    if (value >= kOverrideLimit) return Result(PlatformFailure(log, platform));
    *override = value != 0 ? 1 : 0;
    log.Info(Line<>("VurozirrOverride = [%s]", value != 0 ? "true" : "false").text);
    log.Info("Completed Successfully!");
    return 0;
  } catch (...) {
    return Result(kErrOutOfMemory);
  }
}

// Collects both names and both flags first and fills `names` only when all lookups have succeeded,
// so a caller never sees a half-filled structure after an error code.
extern "C" int simGetVurozirrEntityNames(unsigned long platformType, SIM_VurozirrEntityNames* names,
                                         char* focus) {
  try {
    EntryLog log("simGetVurozirrEntityNames", focus);
    TouchEventLog(focus, kEntryClientType);
    log.Info(Line<>("Starting with parameters: PlatformType = [0x%lX], vm = [%s]", platformType,
                    Str(focus))
                 .text);
    if (names == nullptr) return Result(log.Error(kErrMissingArgument));
    KZPI_PlatformBase platform(platformType);
    if (platform.invalidKZPlatform() != 0) return Result(log.Error(kErrNoPlatform));
    // The getters answer "" both for a name that is not configured (their
    // last error set) and for an empty one (none set, hence 0x40001f9):
    // neither is a name the caller can use.
    const std::string clientName = platform.getVurozirrClientName();
    if (clientName.empty()) return Result(PlatformFailure(log, platform));
    const std::string hostName = platform.getVurozirrHostName();
    if (hostName.empty()) return Result(PlatformFailure(log, platform));
    const unsigned long value = platform.getVurozirrOverride(true);
    if (value >= kOverrideLimit) return Result(PlatformFailure(log, platform));
    const bool overrideOn = value != 0;
    bool local = false;
    // The local platform is looked up only when the override is off. With the override on,
    // localFlag is 0 even if a Vurozir is installed on this machine.
    if (!overrideOn) {
      KZPI_Vurozirr vurozir;
      local = vurozir.invalidKZPlatform() == 0;
    }
    names->overrideFlag = overrideOn ? 1 : 0;
    names->localFlag = local ? 1 : 0;
    // The limit is taken from the field itself. That works only while the two name fields are
    // arrays; with pointers, sizeof would give the pointer's size.
    kzstrcpy(names->vurozirHostName, hostName.c_str(), sizeof(names->vurozirHostName));
    kzstrcpy(names->vurozirClientName, clientName.c_str(), sizeof(names->vurozirClientName));
    log.Info(Line<>("VurozirrOverride = [%s]", overrideOn ? "true" : "false").text);
    log.Info(Line<>("VurozirrLocal = [%s]", local ? "true" : "false").text);
    // Printed from the caller's structure rather than from the source strings, so the log shows
    // exactly what the caller received.
    log.Info(Line<>("VurozirrClientName = [%s]", names->vurozirClientName).text);
    log.Info(Line<>("VurozirrHostName = [%s]", names->vurozirHostName).text);
    log.Info("Completed Successfully!");
    return 0;
  } catch (...) {
    return Result(kErrOutOfMemory);
  }
}

// Runs the check of KZSim on `iniFile` and turns its false into a code that is never 0. A null
// path is refused, while an empty one is passed on for the check to judge.
extern "C" int simVerifyVurozirrInfoForNetware(const char* iniFile, unsigned long platformType,
                                               char* focus) {
  try {
    EntryLog log("simVerifyVurozirrInfoForNetware", focus);
    TouchEventLog(focus, kEntryClientType);
    log.Info(Line<>("Starting with parameters: iniFile = [%s], platformType = [%lu], vm = [%s]",
                    Str(iniFile), platformType, Str(focus))
                 .text);
    if (iniFile == nullptr) return Result(log.Error(kErrMissingArgument));
    KZSim sim;
    // The focus is set on the object before the check starts, with null turned into an empty
    // focus.
    sim.setFocus(Str(focus));
    if (!sim.verifyVurozirrInfoForNetware(iniFile, platformType, true)) {
      return Result(log.Error(FailureCode(sim.getLastError())));
    }
    log.Info("Completed Successfully!");
    return 0;
  } catch (...) {
    return Result(kErrOutOfMemory);
  }
}

// The host name goes to the check as it came, null included; Str only protects the log line.
extern "C" int simVerifyVurozirrName(const char* csHostName, char* focus) {
  try {
    EntryLog log("simVerifyVurozirrInfo", focus);
    log.Info(Line<>("Starting with parameters: csHostName = [%s], vm=[%s]", Str(csHostName),
                    Str(focus))
                 .text);
    KZSim sim;
    sim.setFocus(Str(focus));
    if (!sim.verifyVurozirrName(csHostName)) {
      // The log prints the raw code and the caller gets the corrected one: a last error of 0 reads
      // [0] in the log but is answered as 0x40001f9.
      const unsigned long code = sim.getLastError();
      log.Critical(Line<>("verifyVurozirrName() failed with error [%lu].", code).text);
      return Result(FailureCode(code));
    }
    log.Info("Completed Successfully!");
    return 0;
  } catch (...) {
    return Result(kErrOutOfMemory);
  }
}

extern "C" int simCheckIfInstalledOnCS(uint32_t* installed, long appType,
                                       const char* clientHostName, const char* csHostName,
                                       char* focus) {
  // Checked before the log is opened, since nothing can be reported without a place for the
  // answer. Zeroing it right afterwards means that each later failure, exceptions included, leaves
  // "not installed" behind.
  if (installed == nullptr) return Result(kErrMissingArgument);
  *installed = 0;
  try {
    const char* kWho = "simCheckIfInstalledOnCS";
    EntryLog log(kWho, focus);
    // An empty focus or host name passes this test; only null pointers and an application type of
    // 0 are refused.
    if (clientHostName == nullptr || csHostName == nullptr || appType == 0 || focus == nullptr) {
      log.Critical("Invalid parameters passed");
      return Result(kErrMissingArgument);
    }
    log.Info(Line<>("Parameters : clientHostName = [%s], csHostName = [%s], appType = [%ld], "
                    "vm=[%s]",
                    clientHostName, csHostName, appType, focus)
                 .text);
    KZSim sim;
    sim.setFocus(focus);
    // The initiator takes writable char pointers, so it gets copies and the caller's const strings
    // stay unchanged. `&client[0]` is a valid terminated string even when the name is empty.
    std::string client(clientHostName), server(csHostName);
    bool answer = false;
    if (!sim.initiateCheckIfInstalledOnCS(appType, &client[0], &server[0], answer)) {
      const unsigned long code = sim.getLastError();
      log.Critical(Line<>("initiateCheckIfInstalledOnCS failed with error [%ld].",
                          static_cast<long>(code))
                       .text);
      return Result(FailureCode(code));
    }
    *installed = answer ? 1 : 0;
    log.Info("completed successfully.");
    return 0;
  } catch (...) {
    return Result(kErrOutOfMemory);
  }
}

// Creates the mount path through a function looked up at run time in MediaAgentConfigLib. The
// local host name doubles as the focus of the log. The two pass-through texts are handed over
// unchecked, so they may be null, and they do not appear in the log.
extern "C" int simConfigureMountPath(const char* localHostName, const char* maName,
                                     const char* libAlias, const char* mountPath,
                                     const char* passThrough1, const char* passThrough2) {
  try {
    EntryLog log("simConfigureMountPath", localHostName);
    if (localHostName == nullptr || maName == nullptr || libAlias == nullptr ||
        mountPath == nullptr) {
      log.Critical("Invalid parameter passed");
      return Result(kErrMissingArgument);
    }
    log.Info(Line<>("Starting with parameters: psLocalHostname = [%s], psMediaAgentName = [%s], "
                    "psLibAlias = [%s], psMountPath = [%s]",
                    localHostName, maName, libAlias, mountPath)
                 .text);
    CZhLibrary lib(false);
    if (lib.Load(CZhLibrary::GetLibraryNameForName("MediaAgentConfigLib"), false).IsError()) {
      log.Critical(
          "Failed in loading the library MediaAgentConfigLib.dll or libMediaAgentConfigLib.so. "
          "May not be present in the path or dependent dlls missing.");
      return Result(kErrMountPath);
    }
    void* address = nullptr;
    // The address is tested as well as the result, so a lookup that succeeds with a null address
    // cannot lead to a call through it.
    if (lib.GetAddress("ConfigureMountPath", address).IsError() || address == nullptr) {
      lib.Unload();
      log.Critical(
          "GetProcAddress() for function ConfigureMountPath() in MediaAgentConfigLib.dll failed.");
      return Result(kErrMountPath);
    }
    // decltype uses only the declared type of the function, so the program needs no link-time
    // reference to the library. The cast is right only while the loaded library was built to that
    // same declaration.
    auto configure = reinterpret_cast<decltype(&ConfigureMountPath)>(address);
    // This buffer belongs to the entry, which is why the message can still be logged after the
    // library has been unloaded. Starting it zeroed gives an empty message if the library writes
    // none.
    char errorText[kMountPathErrorSize] = {};
    uint64_t out = 0;
    const int answer = configure(localHostName, maName, libAlias, mountPath, passThrough1,
                                 passThrough2, errorText, &out, kMountPathErrorSize);
    lib.Unload();
    // Whatever the library wrote, the text ends inside the buffer.
    errorText[sizeof(errorText) - 1] = '\0';
    // The library's convention is the reverse of the entries': 0 is failure and anything else is
    // success.
    if (answer == 0) {
      log.Critical(Line<>("ConfigureMountPath() failed with error [%s].", errorText).text);
      return Result(kErrMountPath);
    }
    log.Info("Successfully created a magnetic library.");
    return 0;
  } catch (...) {
    return Result(kErrOutOfMemory);
  }
}

// Refuses bad arguments before the log is opened, so such a call leaves no line. Host names must
// be non-empty, whereas the focus may be empty but not null. `*count` is written only on success.
extern "C" int simCheckForMKAssocs(long appType, const char* csHostName,
                                   const char* clientHostName, char* focus, uint32_t* count) {
  if (appType == 0 || Empty(csHostName) || Empty(clientHostName) || focus == nullptr ||
      count == nullptr) {
    return Result(kErrInvalidArgument);
  }
  try {
    EntryLog log("simCheckForMKAssocs", focus);
    log.Info(Line<>("Starting with parameters: apptype = [%ld], pCSHostName = [%s], "
                    "pClientNetHostName = [%s], focus = [%s]",
                    appType, csHostName, clientHostName, focus)
                 .text);
    KZSim sim;
    sim.setFocus(focus);
    std::string errorText;
    int found = 0;
    const unsigned long code = sim.initiateCheckForMKAssocs(static_cast<unsigned long>(appType),
                                                            csHostName, clientHostName, focus,
                                                            errorText, found);
    // The code is already known to be non-zero here, so it is returned without FailureCode. The
    // log gets the initiator's text instead of the number.
    if (code != 0) {
      log.Critical(Line<>("sim.initiateCheckForMKAssocs() failed with error [%s].",
                          errorText.c_str())
                       .text);
      return Result(code);
    }
    *count = static_cast<uint32_t>(found);
    if (found > 0) {
      log.Info(Line<>("There are [%d] subclients associated with Marnock SnapShots.", found).text);
    } else {
      log.Info("There are NO subclients associated with Marnock SnapShots.");
    }
    return 0;
  } catch (...) {
    return Result(kErrOutOfMemory);
  }
}

// Encrypts the password, then stores user and password as a pair. Encryption comes first so that
// its failure leaves both stored values untouched.
extern "C" int simSetIndexingUserNamePwd(const char* userName, char* password, char* focus) {
  try {
    EntryLog log("simSetIndexingUserNamePwd", focus);
    KZSim sim;
    sim.setFocus(Str(focus));
    if (userName == nullptr || password == nullptr) {
      log.Critical("Invalid parameters passed");
      return Result(kErrMissingArgument);
    }
    // The password is replaced by stars and must stay out of the log. Building the text as a
    // string puts no limit on the user name; Line then cuts the result to 2047 characters. Passing
    // it through "%s" keeps a percent sign in the user name from being read as a conversion.
    const std::string start = std::string("Starting with Parameters: sIndexingUser = [") +
                              userName + "], sIndexingPwd = [*****], focus = [" +
                              (Empty(focus) ? "No focus passed" : focus) + "]";
    log.Info(Line<>("%s", start.c_str()).text);
    char* encrypted = nullptr;
    int length = 0;
    const int code = sim.simEncrypt(password, encrypted, length);
    // A code of 0 without a buffer counts as failure too, since there would be nothing to store.
    // The buffer is released on this path as well, in case the call allocated one before it
    // failed.
    if (code != 0 || encrypted == nullptr) {
      KZSim::simFreeBuffer(encrypted);
      log.Event(Line<>("sim.simEncrypt() failed with error. Error: %s",
                       ErrorText(static_cast<unsigned long>(code)).text)
                    .text);
      return Result(kErrEncrypt);
    }
    // The copy stops at the first terminator or at `length`, whichever comes first: a length of 10
    // with a terminator at index 8 gives eight characters. It must be made before the buffer is
    // freed on the next line.
    std::string stored(encrypted, strnlen(encrypted, static_cast<size_t>(length)));
    KZSim::simFreeBuffer(encrypted);

    KZPlatformInfo settings;
    std::string previousUser;
    // Read before the overwrite, because afterwards the old name is gone. `hadUser` separates a
    // name that was never stored from one that was, which decides between removing and restoring
    // below.
    const bool hadUser = settings.getString(kIndexingSection, kIndexingUserKey, previousUser);
    if (settings.setString(kIndexingSection, kIndexingUserKey, userName,
                           static_cast<int>(std::strlen(userName))) == 0) {
      log.Critical("Failed to set Indexing user name in registry.");
      return Result(FailureCode(settings.getLastError()));
    }
    if (settings.setString(kIndexingSection, kIndexingPasswordKey, stored.c_str(),
                           static_cast<int>(stored.size())) == 0) {
      // Taken before the rollback, whose own calls on `settings` may replace the last error. The
      // caller should learn why the password failed, not how the rollback went.
      const unsigned long code = FailureCode(settings.getLastError());
      log.Critical("Failed to set ER Tape Password");
      // The new user with the old password would be a pair that never
      // logs in: the user goes back to what it was.
      if (hadUser) {
        settings.setString(kIndexingSection, kIndexingUserKey, previousUser.c_str(),
                           static_cast<int>(previousUser.size()));
      } else {
        settings.removeValue(kIndexingSection, kIndexingUserKey);
      }
      return Result(code);
    }
    log.Info("Successfuly set Indexing user name in registry.");
    log.Info("Successfuly set Indexing user password in registry.");
    return 0;
  } catch (...) {
    return Result(kErrOutOfMemory);
  }
}

// Looks a client up by the name, host name and GUID given in `entry`. A null field in `entry` is
// searched as an empty text; a null buffer in `found` means the caller doesn't want that value.
extern "C" int simGetClientEntryFromDB(const _SIM_GUID* entry, _SIM_GUID* found,
                                       const char* csHostName) {
  try {
    DebugEntryLog log("simCheckForGUID", "");
    if (entry == nullptr || found == nullptr || csHostName == nullptr) {
      log.Critical("Invalid parameters passed");
      return Result(kErrMissingArgument);
    }
    if (entry->clientName != nullptr) {
      log.Critical(Line<>("Parameters : pGUID_IN->clientName = [%s], csHostName = [%s]",
                          entry->clientName, csHostName)
                       .text);
    }
    if (entry->hostName != nullptr) {
      log.Critical(Line<>("Parameters : pGUID_IN->clientHostName = [%s]", entry->hostName).text);
    }
    if (entry->guid != nullptr) {
      log.Critical(Line<>("Parameters : pGUID_IN->guid = [%s]", entry->guid).text);
    }
    KZSim sim;
    _SIM_GUID answer;
    if (!sim.initiateCheckForGUID(Str(entry->clientName), Str(entry->hostName), Str(entry->guid),
                                  csHostName, &answer)) {
      // Saved before the log calls, so that the code returned is the one the initiator left.
      const unsigned long code = sim.getLastError();
      log.Critical(
          Line<>("initiateCheckForGUID failed with error [%ld].", static_cast<long>(code)).text);
      log.Critical(Line<>("%s", gSimInstallErr.get().c_str()).text);
      return Result(FailureCode(code));
    }
    // The initiator's texts are its own: copied when they fit, freed always.
    struct Release {
      _SIM_GUID& texts;
      // Runs on each way out once the lookup has succeeded: the early return for a text that does
      // not fit, the normal return and an exception. It holds a reference, so it frees the
      // pointers that `answer` has at that moment.
      ~Release() {
        simFreeText(texts.clientName);
        simFreeText(texts.hostName);
        simFreeText(texts.guid);
      }
    } release{answer};
    // Only the values the caller has a buffer for are checked and copied.
    const struct {
      const char* what;
      const char* text;
      char* buffer;
      size_t size;
    } values[] = {{"client name", answer.clientName, found->clientName, kSimGuidNameSize},
                  {"client host name", answer.hostName, found->hostName, kSimGuidNameSize},
                  {"GUID", answer.guid, found->guid, kSimGuidSize}};
    // All values are checked in a first pass and copied in a second. With one loop, a GUID that is
    // too long would be noticed only after both names had been written, leaving the caller a mixed
    // record.
    for (const auto& v : values) {
      if (v.buffer != nullptr && !Fits(v.text, v.size)) {
        log.Critical(Line<>("The found %s does not fit its buffer of %zu bytes.", v.what, v.size)
                         .text);
        return Result(kErrMissingArgument);
      }
    }
    for (const auto& v : values) {
      if (v.buffer != nullptr) kzstrcpy(v.buffer, v.text, v.size);
    }
    log.Info("completed successfully.");
    return 0;
  } catch (...) {
    return Result(kErrOutOfMemory);
  }
}

// Takes std::string references despite its C linkage, so callers must be C++ code built against a
// compatible standard library. `csHostName` is required only when `netware` is not 0. The password
// is used but not logged.
extern "C" int simMoveMAIndexCacheInfotoDB(const char* maHostName, const char* indexCacheDir,
                                           uint32_t netware, const char* csHostName,
                                           const char* focus, const std::string& userName,
                                           const std::string& password) {
  try {
    DebugEntryLog log("simMoveMAIndexCacheInfotoDB", focus);
    KZSim sim;
    sim.setFocus(Str(focus));
    if (maHostName == nullptr || indexCacheDir == nullptr || focus == nullptr ||
        (netware != 0 && csHostName == nullptr)) {
      log.Critical("Invalid parameter(s)");
      return Result(kErrMissingArgument);
    }
    log.Info(Line<4096>("Starting with Parameters: maHostName=[%s], indexCacheDir=[%s], "
                        "userName=[%s]",
                        maHostName, indexCacheDir, userName.c_str())
                 .text);
    // Writable copies again, because the initiators take non-const pointers. Both branches share
    // them.
    std::string dir(indexCacheDir), host(maHostName);
    if (netware != 0) {
      log.Info(Line<>("Starting with Parameters: maHostName=[%s], indexCacheDir=[%s], "
                      "csHostName=[%s]",
                      maHostName, indexCacheDir, csHostName)
                   .text);
      std::string server(csHostName);
      if (!sim.initiateMoveIndexCacheInfoToDBNetware(&dir[0], userName.c_str(), password.c_str(),
                                                     &host[0], &server[0])) {
        const unsigned long code = sim.getLastError();
        log.Critical(Line<>("sim.initiateMoveIndexCacheInfoToDBNetware() failed with error [%ld].",
                            static_cast<long>(code))
                         .text);
        return Result(FailureCode(code));
      }
    } else {
      // Only this branch needs a platform record on the machine; the other one works with the
      // server's name instead. The object is passed by address and so has to live until the call
      // returns.
      KZPI_PlatformBase platform(2);
      if (platform.invalidKZPlatform() != 0) {
        log.Critical("Invalid platform: Platform registry does not exist.");
        return Result(kErrNoPlatform);
      }
      if (!sim.initiateMoveIndexCacheInfoToDB(&dir[0], userName.c_str(), password.c_str(),
                                              &host[0], &platform)) {
        const unsigned long code = sim.getLastError();
        log.Critical(Line<>("sim.initiateMoveIndexCacheInfoToDB() failed with error [%ld].",
                            static_cast<long>(code))
                         .text);
        return Result(FailureCode(code));
      }
    }
    log.Info("Function Completed Successfully");
    return 0;
  } catch (...) {
    return Result(kErrOutOfMemory);
  }
}

// Keeps no log of its own and returns the initiator's code unchanged.
extern "C" int simIsAlreadyInstalledOnCS(const std::string& clientName, uint32_t number,
                                         const std::string& serverName, bool* installed,
                                         uint32_t* type, const std::string& focus) {
  if (installed == nullptr || type == nullptr) return Result(kErrMissingArgument);
  *installed = false;
  *type = 0;
  try {
    KZSim sim;
    sim.setFocus(focus.c_str());
    // The initiator writes to locals, so an exception midway leaves the caller the cleared values
    // from above. When it returns normally, both results are handed over even if the code is an
    // error.
    bool answer = false;
    unsigned int reserved = 0;
    const int code =
        sim.initiateIsAlreadyInstalledOnCS(clientName, number, serverName, answer, reserved);
    *installed = answer;
    *type = reserved;
    return code;
  } catch (...) {
    return Result(kErrOutOfMemory);
  }
}

extern "C" int simPopulateOstrelEventMessages(char* focus) {
  if (focus == nullptr) return Result(kErrMissingArgument);
  try {
    // An empty focus is allowed: the current one then stays in force, and TouchEventLog skips the
    // event log for the same reason.
    if (*focus != '\0') KZPI_Focus::setFocus(focus);
    TouchEventLog(focus, 2);
    KZSimDb db;
    return Result(db.PopulateOstrelEventMessages());
  } catch (...) {
    return Result(kErrOutOfMemory);
  }
}

// Ignores its argument and answers success without touching any state.
extern "C" int simUpdateCSSimOSId(void*) { return 0; }

// Reads the fields as local time and returns seconds since the epoch. The struct tm offsets turn 5
// March 2024 into tm_year 124, tm_mon 2 and tm_mday 5.
extern "C" unsigned long DbDatetimeToUlongTime(DB_DATETIME& dt) {
  struct tm parts;
  std::memset(&parts, 0, sizeof(parts));
  parts.tm_year = dt.year - 1900;
  parts.tm_mon = dt.month - 1;
  parts.tm_mday = dt.day;
  parts.tm_hour = dt.hour;
  parts.tm_min = dt.minute;
  parts.tm_sec = dt.second;
  // A negative value makes mktime work out for itself whether daylight saving applied at that
  // time. A fixed 0 would shift summer times by an hour where daylight saving is in use.
  parts.tm_isdst = -1;
  // mktime normalises fields that are out of range, so 31 April counts as 1 May. A time it cannot
  // represent comes back as -1, which the cast turns into the largest unsigned long.
  return static_cast<unsigned long>(std::mktime(&parts));
}
