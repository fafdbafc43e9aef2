// The service kzsimd run by a test as a child process on a real home, and
// the client side of its two doors: the host's dispatcher and the library's
// receive loop (entry "simMessageHandler").
#ifndef KZ_TESTS_SUPPORT_KZSIMD_PROCESS_H_
#define KZ_TESTS_SUPPORT_KZSIMD_PROCESS_H_

#include <signal.h>

#include <string>
#include <vector>

#include "platform/net/CKzNetwork.h"
#include "support/child_process.h"

namespace kztest {

class KzsimdProcess {
 public:
  KzsimdProcess() = default;
  // Stops the service when it still runs.
  ~KzsimdProcess();
  KzsimdProcess(const KzsimdProcess&) = delete;
  KzsimdProcess& operator=(const KzsimdProcess&) = delete;

  // Starts the build's kzsimd for `instance` of `home` on a free port, with
  // `faults` as its fault plan (KZ_FAULTS; "" for none). Returns the port it
  // listens on, or 0 when it did not start.
  int Start(const std::string& home, const std::string& instance, const std::string& faults = "");
  // The same without a fault plan, with `args` added to its command line.
  int StartWithArgs(const std::string& home, const std::string& instance,
                    const std::vector<std::string>& args);
  // Starts it without --port: it listens on the port the instance's settings
  // publish, or on a free one when that is taken. Returns the port it listens
  // on, or 0 when it did not start.
  int StartOnSettingsPort(const std::string& home, const std::string& instance);
  // Stops it with `sig`; its exit status (-1 when it did not end). It may be
  // started again afterwards.
  int Stop(int sig = SIGTERM);

  // The next line it printed on its standard output after the one that gave
  // its port, also after Stop(); false when none came within 10 seconds.
  bool ReadLine(std::string* line);

  // Writes the settings of `client`, a base client installation in the
  // process home whose Vurozir is this service on 127.0.0.1 reached over the
  // network, and sets the process focus to it; the client gets a copy of
  // the service's instance key. False (focus unchanged) when the service
  // does not run or a setting or the key cannot be written.
  bool FocusClient(const std::string& client = "client") const;

  // The lines of its debug log (log/kzsimd.dbg of the home) that hold `text`.
  std::vector<std::string> LogLines(const std::string& text) const;

  // Its process id while it runs (-1 when it does not).
  pid_t pid() const { return running_ ? child_.pid() : -1; }

 private:
  // Starts kzsimd with `port_args` after its home and instance.
  int Launch(const std::string& home, const std::string& instance, const std::string& faults,
             const std::vector<std::string>& port_args);

  ChildProcess child_;
  std::string home_;
  std::string instance_;
  int port_ = 0;
  bool running_ = false;
};

// The programs of the build, for tests that run them to their end.
constexpr char kKzsimdProgram[] = KZ_BIN_DIR "/kzsimd";
constexpr char kKzsimProgram[] = KZ_BIN_DIR "/kzsim";

// The entry that hands a connection to the library's receive loop.
constexpr char kReceiveLoopEntry[] = "simMessageHandler";

// Attaches `net` to the Vurozir service of the focus instance on 127.0.0.1,
// asking for `entry` ("" for the dispatcher), announcing `protocolVersion`.
CZhError AttachToService(CKzNetwork* net, const char* entry,
                         unsigned int protocolVersion = CKzNetwork::kDefaultProtocolVersion);

// Sends the `size` bytes at `message` as `type`.
CZhError SendMessage(CKzNetwork* net, unsigned long type, const void* message, size_t size);

// Receives the next message into `in` (waiting up to `timeout` seconds, 0
// without a limit of its own) and stores its type in *type.
CZhError ReceiveMessage(CKzNetwork* net, unsigned long* type, kzsDatabuf_v2* in, int timeout = 20);

// One request to the host's dispatcher of the service of the focus instance,
// on a connection of its own: sends the `size` bytes at `request` as `type`,
// and copies the fixed part of the reply into *reply (its owned pointers
// dangle once this returns) and its type into *replyType. False when the
// attach, the send or the receive fails. The reply is waited for up to
// `timeout` seconds (0: no limit of its own).
bool AskDispatcher(unsigned long type, const void* request, size_t size, unsigned long* replyType,
                   std::vector<char>* reply, int timeout = 20);

}  // namespace kztest

#endif  // KZ_TESTS_SUPPORT_KZSIMD_PROCESS_H_
