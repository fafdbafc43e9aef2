#include "support/kzsimd_process.h"

#include <signal.h>
#include <stdlib.h>

#include <cstdlib>
#include <sstream>

#include "platform/base/portability.h"
#include "support/temp_home.h"

namespace kztest {

namespace {

const std::string kKzsimd = KZ_BIN_DIR "/kzsimd";
const char kListening[] = "listening on 127.0.0.1:";

}  // namespace

KzsimdProcess::~KzsimdProcess() {
  if (running_) Stop();
}

int KzsimdProcess::Start(const std::string& home, const std::string& instance,
                         const std::string& faults) {
  home_ = home;
  // The child reads its fault plan at load; this process armed its own
  // long ago and never reads the variable again.
  if (!faults.empty()) setenv("KZ_FAULTS", faults.c_str(), 1);
  const bool started =
      child_.Start({kKzsimd, "--home", home, "--instance", instance, "--port", "0"});
  if (!faults.empty()) unsetenv("KZ_FAULTS");
  if (!started) return 0;
  running_ = true;
  std::string line;
  if (!child_.ReadLine(&line)) return 0;
  const size_t at = line.find(kListening);
  return at == std::string::npos ? 0 : std::atoi(line.c_str() + at + sizeof(kListening) - 1);
}

int KzsimdProcess::Stop() {
  if (!running_) return -1;
  running_ = false;
  child_.Signal(SIGTERM);
  return child_.Wait();
}

std::vector<std::string> KzsimdProcess::LogLines(const std::string& text) const {
  std::vector<std::string> lines;
  std::istringstream log(ReadFile(home_ + "/log/kzsimd.dbg"));
  for (std::string line; std::getline(log, line);) {
    if (line.find(text) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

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

CZhError ReceiveMessage(CKzNetwork* net, unsigned long* type, kzsDatabuf_v2* in) {
  bool flag = false;
  return net->ReceiveXDRMessage(type, in, nullptr, 0, 20, flag);
}

}  // namespace kztest
