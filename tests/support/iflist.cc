#include "support/iflist.h"

#include <sys/stat.h>

#include "platform/pi/home.h"
#include "support/temp_home.h"

namespace kztest {

bool WriteIflistScript(const std::string& dir, const std::string& output) {
  // The output lies in a file beside the script, so that no quoting of it
  // can change a byte.
  const std::string script = "#!/bin/sh\nexec cat \"$(dirname \"$0\")/get_iflist.out\"\n";
  return kzplatform::MakeDirs(dir) && WriteFile(dir + "/get_iflist.out", output) &&
         WriteFile(dir + "/get_iflist.tmp", script) &&
         ::chmod((dir + "/get_iflist.tmp").c_str(), 0755) == 0 &&
         ::rename((dir + "/get_iflist.tmp").c_str(), (dir + "/get_iflist").c_str()) == 0;
}

}  // namespace kztest
