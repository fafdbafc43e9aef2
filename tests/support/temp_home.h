// A fresh installation home in a temporary directory for one test: made on
// construction, set as the process home, removed on destruction.
#ifndef KZ_TESTS_SUPPORT_TEMP_HOME_H_
#define KZ_TESTS_SUPPORT_TEMP_HOME_H_

#include <string>

namespace kztest {

class TempHome {
 public:
  // Creates the home with etc/, log/, db/, bin/ and sets it as the process
  // home; when `instance` is not empty, writes its settings file with
  // `settings` (the file's text) and sets the process focus to it.
  explicit TempHome(const std::string& instance = "", const std::string& settings = "");
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& sub) const { return dir_ + "/" + sub; }

  // Sets the process focus to `instance` ("" for none, as in a process that
  // chose no instance; a name without a settings file here is an instance
  // that is not installed).
  void SetFocus(const std::string& instance) const;
  // Clears the focus and points the process home at a directory that does
  // not exist, as in a process on a machine without any installation. The
  // temporary directory is still removed on destruction.
  void Vacate() const;

 private:
  std::string dir_;
};

// Points a fixed system path (a "/tmp" name, "/proc/cpuinfo", ...) at `to`
// for as long as it lives, so that no test reads or writes the real one.
class SystemPathRedirect {
 public:
  SystemPathRedirect(const std::string& path, const std::string& to);
  // Removes the redirection.
  ~SystemPathRedirect();
  SystemPathRedirect(const SystemPathRedirect&) = delete;
  SystemPathRedirect& operator=(const SystemPathRedirect&) = delete;

  // The file the system path now stands for.
  const std::string& target() const { return to_; }

 private:
  std::string from_, to_;
};

// Reads a whole file ("" when it cannot be read).
std::string ReadFile(const std::string& path);
// Writes a whole file; returns false on failure.
bool WriteFile(const std::string& path, const std::string& text);

}  // namespace kztest

#endif  // KZ_TESTS_SUPPORT_TEMP_HOME_H_
