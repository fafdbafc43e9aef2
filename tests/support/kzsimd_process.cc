/*
 * Runs the service as a child process for tests and exchanges messages with it. The start methods
 * differ in their arguments and meet in Launch, which learns the port from the child's first
 * output line; FocusClient writes that port into a client's settings, so it must follow a start
 * that returned one. Stop signals the child and waits for its exit status, and the destructor does
 * the same when a test did not. The free functions attach, send and receive, and AskDispatcher
 * chains them for one exchange.
 */
#include "support/kzsimd_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/base/portability.h"
#include "platform/pi/kzpi.h"
#include "platform/pi/settings.h"
#include "support/temp_home.h"

namespace kztest {

namespace {

const char kListening[] = "listening on 127.0.0.1:";

}  // namespace

KzsimdProcess::~KzsimdProcess() {
  if (!running_) return;
  // A sanitizer's report (a leak is only found at exit) or a failed
  // checkpoint shows only in the exit status: a test that leaves the stop to
  // the destructor must fail on it too.
  const int status = Stop();
  if (status != 0) ADD_FAILURE() << "kzsimd exited with status " << status << " on SIGTERM";
}

int KzsimdProcess::Start(const std::string& home, const std::string& instance,
                         const std::string& faults) {
  return Launch(home, instance, faults, {"--port", "0"});
}

int KzsimdProcess::StartWithArgs(const std::string& home, const std::string& instance,
                                 const std::vector<std::string>& args) {
  std::vector<std::string> port_args = {"--port", "0"};
  port_args.insert(port_args.end(), args.begin(), args.end());
  return Launch(home, instance, "", port_args);
}

// No port argument is passed here, so the number returned is whatever the child reports.
int KzsimdProcess::StartOnSettingsPort(const std::string& home, const std::string& instance) {
  return Launch(home, instance, "", {});
}

// Returns 0 when the child does not start, prints no line, or prints a first line without the
// listening text. In the last two cases it still counts as running and has to be stopped.
int KzsimdProcess::Launch(const std::string& home, const std::string& instance,
                          const std::string& faults, const std::vector<std::string>& port_args) {
  home_ = home;
  instance_ = instance;
  port_ = 0;
  std::vector<std::string> argv = {kKzsimdProgram, "--home", home, "--instance", instance};
  argv.insert(argv.end(), port_args.begin(), port_args.end());
  // The child reads its fault plan at load; this process armed its own
  // long ago and never reads the variable again.
  if (!faults.empty()) setenv("KZ_FAULTS", faults.c_str(), 1);
  // The child takes its environment at the start, so the variable is set just before and removed
  // right after; a later child without a plan does not inherit this one.
  const bool started = child_.Start(argv);
  if (!faults.empty()) unsetenv("KZ_FAULTS");
  if (!started) return 0;
  // Set before the first read, so that a child which prints nothing is still stopped by Stop or
  // the destructor.
  running_ = true;
  std::string line;
  if (!child_.ReadLine(&line)) return 0;
  const size_t at = line.find(kListening);
  if (at != std::string::npos) port_ = std::atoi(line.c_str() + at + sizeof(kListening) - 1);
  return port_;
}

// Answers -1 when nothing runs. The flag is cleared first, so the destructor does not stop the
// child again, and the zeroed port makes FocusClient refuse. The home path is kept, so LogLines
// still works afterwards.
int KzsimdProcess::Stop(int sig) {
  if (!running_) return -1;
  running_ = false;
  port_ = 0;
  child_.Signal(sig);
  return child_.Wait();
}

bool KzsimdProcess::ReadLine(std::string* line) { return child_.ReadLine(line); }

bool KzsimdProcess::FocusClient(const std::string& client) const {
  if (port_ <= 0) return false;
  const std::string port = std::to_string(port_);
  if (!kzplatform::SettingSetString(client, "Services", "sLNSIM", port) ||
      !kzplatform::SettingSetString(client, "Services", "sLNSIMSERVER", port) ||
      !kzplatform::SettingSetNumber(client, "Base", "nPLATFORMTYPE", 4) ||
      !kzplatform::SettingSetNumber(client, "Vurozir", "nCSOVERRIDE", 1) ||
      !kzplatform::SettingSetString(client, "Vurozir", "sCSHOSTNAME", "127.0.0.1")) {
    return false;
  }
  // A client installation holds a copy of its Vurozir's key.
  if (client != instance_) {
    std::error_code ec;
    const std::string key = home_ + "/etc/" + client + ".key";
    // Skipped for the instance itself, where source and target would be the same file. An older
    // copy is overwritten, so the client's key matches the current one.
    std::filesystem::copy_file(home_ + "/etc/" + instance_ + ".key", key,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return false;
    std::filesystem::permissions(
        key, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
  }
  // The focus moves last: a failed setting or key copy returns earlier and leaves it where it was,
  // though settings already written remain.
  KZPI_Focus::setFocus(client.c_str());
  return true;
}

// Reads the log afresh on each call, so it can be polled while the service writes. `text` may
// stand anywhere in a line.
std::vector<std::string> KzsimdProcess::LogLines(const std::string& text) const {
  std::vector<std::string> lines;
  std::istringstream log(ReadFile(home_ + "/log/kzsimd.dbg"));
  for (std::string line; std::getline(log, line);) {
    if (line.find(text) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// The service key is one of the two port settings FocusClient writes. The protocol version is set
// before the attach.
CZhError AttachToService(CKzNetwork* net, const char* entry, unsigned int protocolVersion) {
  kzsExecuteRemoteDllType attach;
  kzstrcpy(attach.serviceKey, "sLNSIMSERVER", sizeof(attach.serviceKey));
  kzstrcpy(attach.processKey, "sLPSIMCINST", sizeof(attach.processKey));
  kzstrcpy(attach.entryName, entry, sizeof(attach.entryName));
  net->SetLocalProtocolVersion(protocolVersion);
  bool flag = false;
  return net->Attach_RemoteDLL("127.0.0.1", &attach, "test-client", 10, flag);
}

CZhError SendMessage(CKzNetwork* net, unsigned long type, const void* message, size_t size) {
  kzsDatabuf_v2 out;
  out.setExternalBuffer(const_cast<void*>(message), size);
  out.setValidLen(size);
  bool flag = false;
  return net->SendXDRMessage(type, &out, 0, 20, flag);
}

CZhError ReceiveMessage(CKzNetwork* net, unsigned long* type, kzsDatabuf_v2* in, int timeout) {
  bool flag = false;
  return net->ReceiveXDRMessage(type, in, nullptr, 0, timeout, flag);
}

// Each call uses its own connection object. The first step that fails ends the chain, and `reply`
// then keeps its old content; on success the bytes are copied out before the local buffer goes
// away.
bool AskDispatcher(unsigned long type, const void* request, size_t size, unsigned long* replyType,
                   std::vector<char>* reply, int timeout) {
  CKzNetwork net;
  kzsDatabuf_v2 in;
  if (!AttachToService(&net, "").Success() || !SendMessage(&net, type, request, size).Success() ||
      !ReceiveMessage(&net, replyType, &in, timeout).Success()) {
    return false;
  }
  const char* data = in.getDataBuffer();
  reply->assign(data, data + in.getValidLen());
  return true;
}

}  // namespace kztest
