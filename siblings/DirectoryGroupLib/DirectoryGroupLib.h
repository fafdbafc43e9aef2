// DirectoryGroupLib: the directory (Active Directory) companion of the install
// manager: the user groups a directory server holds and their mail
// addresses. Opened by its platform file name around a single call; each
// entry is looked up by its name.
//
// This build carries no directory client. It answers from the file
// etc/directory-groups.txt of the installation home, where each line is one
// group of a directory server:
//
//   <host name> TAB <group name> TAB <mail address>
//
// A line with the host name alone stands for a server that answers and
// holds no group; a server named on no line cannot be reached. Host names
// compare without regard to case, group names exactly. Blank lines and
// lines starting with '#' are skipped.
//
// The fault plan fails an entry under "sib.<entry name>" with the armed code.
// A password handed to an entry is recorded as present or absent only.
#ifndef KZ_SIBLINGS_DIRECTORYGROUPLIB_H_
#define KZ_SIBLINGS_DIRECTORYGROUPLIB_H_

#include <string>
#include <vector>

extern "C" {

// The groups of the directory server `hostName` of domain `domainName`,
// read with `login` and its clear `password`: false on success, with
// `names` and `mails` replaced by two parallel lists (group i has mail i),
// in the file's order. True on failure, with both lists empty and the
// reason in `errorText` (which never holds the password): a null or empty
// host, domain or login, a server that cannot be reached, an unreadable
// file, or the armed fault.
bool GetAllADGroupInfo(const char* hostName, const char* domainName, const char* login,
                       const char* password, std::vector<std::string>& names,
                       std::vector<std::string>& mails, std::string& errorText);

}  // extern "C"

#endif  // KZ_SIBLINGS_DIRECTORYGROUPLIB_H_
