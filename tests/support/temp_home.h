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

 private:
  std::string dir_;
};

// Reads a whole file ("" when it cannot be read).
std::string ReadFile(const std::string& path);
// Writes a whole file; returns false on failure.
bool WriteFile(const std::string& path, const std::string& text);

}  // namespace kztest

#endif  // KZ_TESTS_SUPPORT_TEMP_HOME_H_
