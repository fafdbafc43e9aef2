/*
 * Builds a throwaway home directory and points process-wide state (home, focus, path redirects) at
 * it, which the destructors undo. That state is shared by the whole process, so two homes alive at
 * once would overwrite each other's settings.
 */
#include "support/temp_home.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/base/fault.h"
#include "platform/ev/log_file.h"
#include "platform/pi/home.h"
#include "platform/pi/kzpi.h"

namespace kztest {

TempHome::TempHome(const std::string& instance, const std::string& settings) {
  char tmpl[] = "/tmp/kzhome.XXXXXX";
  // mkdtemp fills in the X's of tmpl itself, so the array must be writable; it returns null on
  // failure.
  char* made = mkdtemp(tmpl);
  dir_ = made != nullptr ? made : "/tmp/kzhome.failed";
  kzplatform::SetHome(dir_);
  std::string error;
  kzplatform::EnsureHomeLayout(&error);
  // Comes after EnsureHomeLayout because an ofstream creates no directories and etc/ must exist.
  if (!instance.empty()) WriteFile(dir_ + "/etc/" + instance + ".conf", settings);
  SetFocus(instance);
}

TempHome::~TempHome() {
  kzplatform::FaultClear();
  KZPI_Focus::setFocus("");
  kzplatform::SetHome("");
  // Log files of this home are kept open by the process; let them go with it.
  kzplatform::CloseLogFiles();
  // Vacate leaves dir_ alone, so this still names the temporary directory.
  std::string cmd = "rm -rf '" + dir_ + "'";
  if (std::system(cmd.c_str()) != 0) {
    // Leftovers in /tmp are harmless; nothing to report.
  }
}

void TempHome::SetFocus(const std::string& instance) const {
  KZPI_Focus::setFocus(instance.c_str());
}

void TempHome::Vacate() const {
  KZPI_Focus::setFocus("");
  kzplatform::SetHome(path("nowhere"));
}

SystemPathRedirect::SystemPathRedirect(const std::string& path, const std::string& to)
    : from_(path), to_(to) {
  kzplatform::SetSystemPathRedirect(from_, to_);
}

SystemPathRedirect::~SystemPathRedirect() { kzplatform::SetSystemPathRedirect(from_, ""); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace kztest
