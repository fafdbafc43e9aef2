// kzsimd: the install manager's host service. Serves the library's requests
// over TCP on 127.0.0.1 for one installation instance, in the foreground,
// until SIGTERM or SIGINT.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "iflist_script.h"
#include "platform/db/db_conn.h"
#include "platform/db/db_errors.h"
#include "platform/ev/ev.h"
#include "platform/net/net_key.h"
#include "platform/net/net_socket.h"
#include "platform/pi/home.h"
#include "platform/pi/kzpi.h"
#include "platform/pi/settings.h"
#include "reply_handlers.h"
#include "server.h"

namespace {

int g_stop_pipe[2] = {-1, -1};

void OnStopSignal(int) {
  const char c = 's';
  // Nothing else is safe in a signal handler; a full pipe means a stop is
  // already pending.
  ssize_t ignored = write(g_stop_pipe[1], &c, 1);
  (void)ignored;
}

bool InstallStopSignals() {
  if (pipe2(g_stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction sa = {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  signal(SIGPIPE, SIG_IGN);
  return sigaction(SIGTERM, &sa, nullptr) == 0 && sigaction(SIGINT, &sa, nullptr) == 0;
}

// The port of the instance's settings for the server service, or 0.
uint16_t ConfiguredPort(const std::string& instance) {
  std::string text;
  uint16_t port = 0;
  if (kzplatform::SettingGetString(instance, "Services", "sLNSIMSERVER", &text) &&
      kzplatform::NetParsePort(text, &port)) {
    return port;
  }
  return 0;
}

// Both service keys lead to this service: write its port under each unless
// it is there already.
bool PublishPort(const std::string& instance, uint16_t port) {
  const std::string value = std::to_string(port);
  for (const char* key : {"sLNSIMSERVER", "sLNSIM"}) {
    std::string current;
    if (kzplatform::SettingGetString(instance, "Services", key, &current) && current == value) {
      continue;
    }
    if (!kzplatform::SettingSetString(instance, "Services", key, value)) return false;
  }
  return true;
}

// The settings a Vurozir instance answers from, written on first start when
// absent: the platforms installed here (the Vurozir and its own base client,
// as the new database records them) and the Tessary of the database's seed.
bool SeedVurozirSettings(const std::string& instance) {
  int64_t value = 0;
  if (!kzplatform::SettingGetNumber(instance, "Base", "nPLATFORMTYPE", &value) &&
      !kzplatform::SettingSetNumber(instance, "Base", "nPLATFORMTYPE", 5)) {
    return false;
  }
  if (!kzplatform::SettingGetNumber(instance, "Vurozir", "nTESSARYID", &value) &&
      !kzplatform::SettingSetNumber(instance, "Vurozir", "nTESSARYID", 2)) {
    return false;
  }
  return true;
}

// The host's bounds on its connections, from section "Host" of the
// instance's settings (docs/settings.md).
kzhost::ServerLimits ConfiguredLimits(const std::string& instance) {
  kzhost::ServerLimits limits;
  int64_t value = 0;
  if (kzplatform::SettingGetNumber(instance, "Host", "nMAXCONNECTIONS", &value) && value > 0) {
    limits.max_connections = static_cast<size_t>(value);
  }
  if (kzplatform::SettingGetNumber(instance, "Host", "nMAXUNPROVEN", &value) && value > 0) {
    limits.max_unproven = static_cast<size_t>(value);
  }
  if (kzplatform::SettingGetNumber(instance, "Host", "nIDLETIMEOUT", &value) && value >= 0) {
    limits.idle_seconds = value;
  }
  return limits;
}

// Every place of either kind holds a descriptor (a session two at times),
// beside the database's, the logs' and the listener's. The soft limit is raised (as far as the hard
// one allows) so that they all fit: a share of unproven places the process could not open would
// leave strangers the descriptors themselves to crowd. Where the hard limit is lower, the share is
// cut to what fits; *note then says so.
void FitDescriptors(kzhost::ServerLimits* limits, std::string* note) {
  constexpr rlim_t kReserve = 64;
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return;
  // A session holds its socket and, while its commit is flushed, the log's.
  const rlim_t sessions = 2 * static_cast<rlim_t>(limits->max_connections) + kReserve;
  // Settings past any real limit count as the largest one, never wrap.
  const rlim_t most = RLIM_INFINITY - 1;
  const rlim_t need =
      limits->max_unproven > most - sessions ? most : sessions + limits->max_unproven;
  if (rl.rlim_cur >= need) return;
  struct rlimit raised = rl;
  raised.rlim_cur = rl.rlim_max == RLIM_INFINITY ? need : std::min(need, rl.rlim_max);
  if (setrlimit(RLIMIT_NOFILE, &raised) == 0) rl.rlim_cur = raised.rlim_cur;
  if (rl.rlim_cur >= need) return;
  const size_t fits = rl.rlim_cur > sessions + 1 ? static_cast<size_t>(rl.rlim_cur - sessions) : 1;
  *note = "kzsimd: the limit of " + std::to_string(rl.rlim_cur) + " open files leaves room for " +
          std::to_string(fits) + " connections still attaching, not the " +
          std::to_string(limits->max_unproven) + " of the settings";
  limits->max_unproven = fits;
}

// Opens the management database, creating it with its schema and seed rows
// when it does not exist yet.
bool OpenDatabase(std::string* error) {
  std::shared_ptr<kzdb::Connection> conn;
  return kzdb::AcquireConnection(&conn, error) == kzdb::kOk;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"kzsimd: the install manager's host service"};
  std::string home;
  std::string instance = "Instance001";
  int port = -1;
  app.add_option("--home", home, "installation home (default: $KZ_HOME, else ./var)");
  app.add_option("--instance", instance, "installation instance served")->capture_default_str();
  app.add_option("--port", port,
                 "port on 127.0.0.1; 0 picks a free one (default: the instance's "
                 "Services/sLNSIMSERVER, or a free one when that is unset or taken)")
      ->check(CLI::Range(0, 65535));
  int busy_ms = -1;
  app.add_option("--busy-timeout", busy_ms,
                 "milliseconds a write waits for another process's write lock (default 30000)")
      ->check(CLI::Range(0, 3600000));
  CLI11_PARSE(app, argc, argv);
  if (busy_ms >= 0) kzdb::SetBusyTimeoutMs(busy_ms);

  if (!home.empty()) kzplatform::SetHome(home);
  std::string error;
  if (!kzplatform::EnsureHomeLayout(&error)) {
    std::fprintf(stderr, "kzsimd: cannot set up the home %s: %s\n", kzplatform::Home().c_str(),
                 error.c_str());
    return 1;
  }
  if (instance.empty()) {
    std::fprintf(stderr, "kzsimd: an instance name is needed\n");
    return 1;
  }
  KZPI_Focus::setFocus(instance.c_str());
  kzplatform::SetDefaultDebugLogName("kzsimd");
  if (!kzhost::ShipIflistScript(kzplatform::HomePath("bin"), &error)) {
    std::fprintf(stderr, "kzsimd: %s\n", error.c_str());
    return 1;
  }
  // The key every attach must prove; made on first start. A key others
  // could read or change proves nothing: then nothing is served.
  kzplatform::NetKey key;
  if (kzplatform::LoadOrCreateInstanceKey(instance, &key, &error) !=
      kzplatform::NetKeyStatus::kOk) {
    std::fprintf(stderr, "kzsimd: %s; nothing is served\n", error.c_str());
    return 1;
  }
  if (!SeedVurozirSettings(instance)) {
    std::fprintf(stderr, "kzsimd: cannot write the settings of %s\n",
                 kzplatform::SettingsPath(instance).c_str());
    return 1;
  }
  if (!OpenDatabase(&error)) {
    std::fprintf(stderr, "kzsimd: cannot open the management database %s: %s\n",
                 kzdb::DatabasePath().c_str(), error.c_str());
    return 1;
  }
  // A request that crashes still leaves the debug lines it had made.
  if (!InstallStopSignals() || !kzplatform::InstallCrashDebugFlush()) {
    std::fprintf(stderr, "kzsimd: cannot install the signal handlers\n");
    return 1;
  }

  kzhost::Dispatcher dispatcher;
  kzhost::RegisterReplyHandlers(&dispatcher);
  kzhost::ServerLimits limits = ConfiguredLimits(instance);
  std::string note;
  FitDescriptors(&limits, &note);
  if (!note.empty()) {
    std::fprintf(stderr, "%s\n", note.c_str());
    EvDebug().Debug("kzsimd", note.c_str());
  }
  kzhost::Server server(&dispatcher, instance, key, limits);
  key.Clear();
  const bool port_given = port >= 0;
  const uint16_t wanted = port_given ? static_cast<uint16_t>(port) : ConfiguredPort(instance);
  bool listening = server.Listen(wanted, &error);
  if (!listening && !port_given && wanted != 0 && server.listen_errno() == EADDRINUSE) {
    // The port kept from an earlier start was taken meanwhile: pick a free
    // one, as on a first start, and publish it below.
    std::fprintf(stderr, "kzsimd: %s; listening on a free port instead\n", error.c_str());
    listening = server.Listen(0, &error);
  }
  if (!listening) {
    std::fprintf(stderr, "kzsimd: %s\n", error.c_str());
    return 1;
  }
  if (!PublishPort(instance, server.port())) {
    std::fprintf(stderr, "kzsimd: cannot write the port to %s\n",
                 kzplatform::SettingsPath(instance).c_str());
    return 1;
  }
  EvDebug log;
  const std::string started = "kzsimd: instance " + instance + " of " + kzplatform::Home() +
                              " listening on 127.0.0.1:" + std::to_string(server.port());
  log.Debug("kzsimd", started.c_str());
  std::printf("%s\n", started.c_str());
  std::fflush(stdout);

  server.Run(g_stop_pipe[0]);

  // Every connection has ended: leave the whole database in its main file,
  // the one an operator copies.
  if (kzdb::CheckpointAndClose(&error) != kzdb::kOk) {
    log.Error("kzsimd", error.c_str());
    std::fprintf(stderr, "kzsimd: %s\n", error.c_str());
    return 1;
  }
  log.Debug("kzsimd", "kzsimd: stopped");
  std::printf("kzsimd: stopped\n");
  return 0;
}
