// The settings store: named string and DWORD values of the runtime and of applications,
// kept per user and per machine in two text files (the "hives"). docs/formats.md gives the
// file format. Keys are paths below the runtime's base key, "Software\Brenlow\Zuleno
// Applications"; a subkey adds "\" and its name.
//
// Order of calls: any, from one thread at a time (the registry functions are the only
// callers besides the runtime's own readers at start-up).
//
// Rules the store keeps:
//  1. Reads look at the user hive only. A write goes to the user hive first; only when that
//     succeeded is the value mirrored into the machine hive, and there only when the
//     machine hive holds no value of that name yet (the machine keeps its first value).
//  2. A hive file is only ever replaced whole: a write reads it, changes the copy, writes
//     a temporary file in the same directory and renames it over the hive, all under an
//     exclusive lock on the hive's lock file. Readers need no lock: whatever file they open
//     is complete. A crash leaves the last complete hive (and perhaps a temporary file,
//     which the next writer removes).
//  3. A hive the parser does not understand is reported on standard error and never
//     written over: writes to it fail and reads find nothing in it.
//  4. A composed key path takes at most kPathMax bytes and a value name at most kNameMax;
//     longer ones are refused (the write fails, the read finds nothing).
//
// Where the hives are: the user hive $XDG_CONFIG_HOME/zuleno/settings (when that variable
// holds an absolute path), else ~/.config/zuleno/settings; the machine hive
// /etc/zuleno/settings, or ZU_MACHINE_CONFIG_DIR/settings when that variable is set.
// ZU_SETTINGS_PAUSE (microseconds) makes every write wait that long between writing its
// temporary file and renaming it, with the lock held: the test switch that lets a test
// kill a writer in the middle of a write or make two writers meet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zu::platform::settings {

// Value types, numbered as the registry numbers them.
enum : uint32_t { kTypeNone = 0, kTypeString = 1, kTypeExpandString = 2, kTypeDword = 4 };

// Limits of rule 4, terminating zero included.
constexpr size_t kPathMax = 2048;
constexpr size_t kNameMax = 260;

constexpr const char *kBaseKey = "Software\\Brenlow\\Zuleno Applications";

struct value {
  std::string name;  // empty with is_default set: the key's default value
  bool is_default = false;
  uint32_t type = kTypeNone;
  std::string data;  // string types: the characters; DWORD: 4 bytes, little-endian
  uint32_t dword() const;
};

// The key path for a subkey (nullptr or "" for the base key itself); false when it is
// longer than kPathMax allows or holds a control character or surrounding blanks.
bool compose_path(const char *subkey, std::string *path);

// The write rule (rule 1); true on success. name nullptr: the key's default value.
bool write(const char *subkey, const char *name, uint32_t type, const void *data, size_t n);
// The user hive's value; false when the key, the value or the hive is absent or unusable.
bool read(const char *subkey, const char *name, value *out);
// Every value of a key of the user hive, in file order; false when the key does not exist.
bool read_key(const char *subkey, std::vector<value> *out);
// Deletes a subkey (and the keys below it) from the user hive, or from the machine hive
// when the user hive cannot be written; false when the key was not there or the change
// could not be written. A null or empty subkey (the base key itself) is refused.
bool delete_key(const char *subkey);

// The runtime's own readers.
// MaxDynSpace of the Runtime subkey; fallback when it is absent, 0 or not a DWORD.
uint32_t max_dyn_space(uint32_t fallback);
// The index-locking switches of the database layer: read at its start-up and by
// IndexHPLock / NewIndexLock, written (1 or 0) by those two.
enum class index_switch { hp_lock, new_index_lock_offset };
bool read_index_switch(index_switch which);
bool write_index_switch(index_switch which, bool on);

// The hive files (for messages and tests).
enum class hive { user, machine };
std::string hive_file(hive h);

}  // namespace zu::platform::settings
