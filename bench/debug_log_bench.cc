// One debug line of the install manager through its real writer
// (KZSimEvMgr::Debug: the text formatted, the line stamped with the time,
// process, thread and tag, and appended to the instance's debug log) beside
// the bare cost it sits on: one write(2) of a line of the same length to a
// file opened for appending. A base removal writes some hundreds of such
// lines, an OS lookup a few; the ratio of the two is the figure. The
// batched variant is the line inside a unit of work, held and written with
// the others.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "KzSim/KzSimEvMgr.h"
#include "platform/ev/ev_debug.h"
#include "platform/ev/log_file.h"
#include "platform/pi/home.h"
#include "platform/pi/kzpi.h"

namespace {

// A line as the removal writes them: a qualified tag and a short text with
// a name and a number.
const char kTag[] = "KZSimDb::markDeleteClientApplication";
const char kFormat[] = "Marking the agent [%d] of the client [%s] deleted, id [%d]";

void WriteLine(KZSimEvMgr* ev, int i) { ev->Debug(kTag, kFormat, 29, "client000123", i); }

// A home in /tmp with the instance "bench" in focus: its debug logs go to
// the home's log/ directory, rotated at the default size.
struct BenchLogHome {
  BenchLogHome() {
    char tmpl[] = "/tmp/kzbench-log.XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (made == nullptr) return;
    dir = made;
    kzplatform::SetHome(dir);
    std::string ignored;
    kzplatform::EnsureHomeLayout(&ignored);
    FILE* f = std::fopen((dir + "/etc/bench.conf").c_str(), "w");
    if (f == nullptr) return;
    std::fputs("[KZD]\nnSIM_7_0_DEBUG = 1\n", f);
    std::fclose(f);
    KZPI_Focus::setFocus("bench");
  }
  ~BenchLogHome() {
    kzplatform::CloseLogFiles();
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) {
    }
  }
  std::string dir;
};

BenchLogHome& Home() {
  static BenchLogHome home;
  return home;
}

// The length of one line as the writer writes it.
size_t LineLength() {
  static const size_t length = [] {
    const std::string path = Home().dir + "/log/measure.dbg";
    EvDebug probe;
    EvDebugFileInstance instance;
    probe.initialize(instance, EvDebug::getLogId("measure"), 0, true, "");
    char text[256];
    std::snprintf(text, sizeof(text), kFormat, 29, "client000123", 1000000);
    probe.Debug(kTag, text);
    FILE* f = std::fopen(path.c_str(), "r");
    size_t n = 0;
    if (f != nullptr) {
      std::fseek(f, 0, SEEK_END);
      n = static_cast<size_t>(std::ftell(f));
      std::fclose(f);
    }
    return n;
  }();
  return length;
}

void BM_DebugLine(benchmark::State& state) {
  if (Home().dir.empty()) {
    state.SkipWithError("cannot make a home under /tmp");
    return;
  }
  KZSimEvMgr ev;
  int i = 1000000;
  for (auto _ : state) WriteLine(&ev, i++);
  state.SetLabel(std::to_string(LineLength()) + " bytes a line");
}
BENCHMARK(BM_DebugLine);

// The same line inside a unit of work (a request, a removal): held by the
// thread and written with the others, one write(2) per 32 KiB or so.
void BM_DebugLineBatched(benchmark::State& state) {
  if (Home().dir.empty()) {
    state.SkipWithError("cannot make a home under /tmp");
    return;
  }
  KZSimEvMgr ev;
  int i = 1000000;
  {
    kzplatform::DebugLineBatch batch;
    for (auto _ : state) WriteLine(&ev, i++);
  }
  state.SetLabel(std::to_string(LineLength()) + " bytes a line");
}
BENCHMARK(BM_DebugLineBatched);

void BM_DebugLineBare(benchmark::State& state) {
  if (Home().dir.empty()) {
    state.SkipWithError("cannot make a home under /tmp");
    return;
  }
  const std::string line(LineLength() - 1, 'x');
  const std::string text = line + '\n';
  const int fd = open((Home().dir + "/log/bare.dbg").c_str(),
                      O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  if (fd < 0) {
    state.SkipWithError("cannot open the bare file");
    return;
  }
  for (auto _ : state) {
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      state.SkipWithError("write failed");
      break;
    }
  }
  close(fd);
  state.SetLabel(std::to_string(text.size()) + " bytes a line");
}
BENCHMARK(BM_DebugLineBare);

}  // namespace
