/*
 * Answers a group query for one directory server by scanning a tab-separated text file for lines
 * whose first field is the asked host. The output lists are emptied first, matches gather in local
 * lists, and these are swapped in only after the scan, so a failed call leaves no partial result.
 * True means failure.
 */
#include "siblings/DirectoryGroupLib/DirectoryGroupLib.h"

#include <strings.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/pi/home.h"
#include "siblings/sibling_support.h"

namespace {

const char kGroupFile[] = "etc/directory-groups.txt";

bool Empty(const char* text) { return text == nullptr || *text == '\0'; }

}  // namespace

bool GetAllADGroupInfo(const char* hostName, const char* domainName, const char* login,
                       const char* password, std::vector<std::string>& names,
                       std::vector<std::string>& mails, std::string& errorText) {
  try {
    names.clear();
    mails.clear();
    kzsib::Entry e("GetAllADGroupInfo");
    e.Arg("hostName", hostName).Arg("domainName", domainName).Arg("login", login);
    e.Secret("password", password);
    if (uint64_t code = e.Fault()) {
      errorText = "Failed to read the groups of the directory: error " + std::to_string(code);
      return true;
    }
    // Past this check hostName is not null, which strcasecmp and the std::string built from it
    // below rely on.
    if (Empty(hostName) || Empty(domainName) || Empty(login)) {
      errorText = "The directory server, its domain and a login are needed.";
      return true;
    }
    std::ifstream in(kzplatform::HomePath(kGroupFile));
    if (!in) {
      errorText = "Cannot reach the directory server [" + std::string(hostName) + "].";
      return true;
    }
    bool reached = false;
    std::vector<std::string> foundNames, foundMails;
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      const size_t tab = line.find('\t');
      if (strcasecmp(line.substr(0, tab).c_str(), hostName) != 0) continue;
      reached = true;
      // A line without a tab proves the server answers but adds no group, so success with empty
      // lists is possible.
      if (tab == std::string::npos) continue;
      const size_t second = line.find('\t', tab + 1);
      // For "dc1 TAB Sales TAB m", tab is 3 and second is 9, so 9 - 3 - 1 = 5 characters from
      // position 4 give "Sales".
      foundNames.push_back(line.substr(tab + 1, second == std::string::npos ? std::string::npos
                                                                            : second - tab - 1));
      // A missing mail still adds an empty entry, which keeps both lists the same length.
      foundMails.push_back(second == std::string::npos ? "" : line.substr(second + 1));
    }
    if (!reached) {
      errorText = "Cannot reach the directory server [" + std::string(hostName) + "].";
      return true;
    }
    names.swap(foundNames);
    mails.swap(foundMails);
    return false;
  } catch (...) {
    names.clear();
    mails.clear();
    return true;
  }
}
