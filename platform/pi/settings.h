// Component platform/pi: stands in for the installation information (focus, settings, cipher).
// The settings of an installation instance: the file DIR/etc/<instance>.conf
// under the home, in sections and keys:
//
//   [Section]
//   key = value
//
// Lines starting with '#' or ';' are comments. Section names may hold '/'
// ("Machines/client1"). Keys match exactly. A setting that is not in the file
// is absent: the getters say so instead of answering 0 or "".
// Writes replace the file atomically (temporary file + rename) and keep the
// rest of its lines as they were. Reads keep the parsed file and check
// only its stamp (one stat): a file edited by hand, or written by another
// process, is seen by the next read, as when every read parsed it. The key names the platform
// itself uses are listed in docs/settings.md.
#ifndef KZ_PLATFORM_SETTINGS_H_
#define KZ_PLATFORM_SETTINGS_H_

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace kzplatform {

// How many settings files this process has written so far (any instance):
// a reader that keeps what it derived from the settings sees, without a
// system call, that this process changed them. Changes made by other
// processes or by hand are not counted.
uint64_t SettingsWriteCount();

// Path of the settings file of `instance`.
std::string SettingsPath(const std::string& instance);

// True when the instance has a settings file.
bool InstanceExists(const std::string& instance);

// Reads a text. Returns false when the instance, section or key is absent.
bool SettingGetString(const std::string& instance, const std::string& section,
                      const std::string& key, std::string* value);

// Reads a number (decimal, or hexadecimal with 0x; a leading 0 is still
// decimal). Returns false when absent or when the value is not a number.
bool SettingGetNumber(const std::string& instance, const std::string& section,
                      const std::string& key, int64_t* value);

// As SettingGetNumber, but a reading of the file up to a second old (on
// the caches' clock, platform/base/cache_clock.h) serves without a look at
// the file: for what every request checks. An edit by hand or by another
// process is seen within a second, a write of this process at once.
bool SettingGetNumberRecent(const std::string& instance, const std::string& section,
                            const std::string& key, int64_t* value);

// The real-time clock in ns (0 when it cannot be read), as
// SettingsStatSettled takes it.
int64_t SettingsClockNow();

// Whether a settings file looked at (`st`) after `now_ns` (SettingsClockNow,
// read before the look) can be known by its stamp: the rule of
// internal::SettingsStampSettled on the later of its change times. A reader
// that keeps what it derived from the file by its stamp keeps it only then.
bool SettingsStatSettled(const struct stat& st, int64_t now_ns);

namespace internal {
// Whether a settings file whose stamp's latest time is `changed_ns` (ns of
// the real-time clock) can be known by its stamp at `now_ns`: true once no
// later change could keep that stamp on any file system in use (times of a
// granule up to two seconds), or when the stamp is as far ahead of now.
bool SettingsStampSettled(int64_t changed_ns, int64_t now_ns);
}  // namespace internal

// Writes a text or number, creating the file and section when needed.
// Returns false when the file cannot be written (or the fault plan says so),
// and refuses (false, nothing written) what would not read back as written
// or could forge other lines: an instance name that is empty, ".", ".." or
// holds '/'; a line break in the section, key or value; a section or key
// with leading or trailing blanks; an empty key, one holding '=', or one
// starting with '[', '#' or ';'.
bool SettingSetString(const std::string& instance, const std::string& section,
                      const std::string& key, const std::string& value);
bool SettingSetNumber(const std::string& instance, const std::string& section,
                      const std::string& key, int64_t value);

// Removes a key. Returns true when it is absent afterwards; false for an
// instance name refused as above.
bool SettingRemove(const std::string& instance, const std::string& section, const std::string& key);

// True when the instance's file has the section `section`.
bool SettingSectionExists(const std::string& instance, const std::string& section);

// Renames a section (used when a client is renamed). Returns false when the
// section is absent, the file cannot be written, or the instance or new
// section name is refused as above.
bool SettingRenameSection(const std::string& instance, const std::string& from,
                          const std::string& to);

}  // namespace kzplatform

#endif  // KZ_PLATFORM_SETTINGS_H_
