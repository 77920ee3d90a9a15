// Internal interface of the files subsystem for its own files, the directory functions and
// the settings: the name rules (separators, drive prefixes, case-insensitive lookup), the
// search state (default directory, search path, last path), the error number and the
// ZuSetting entries of the search settings.
//
// Name rules, applied to every name a program gives:
//  1. A backslash is a separator and becomes "/".
//  2. A drive prefix, a letter and a colon at the start ("C:", "c:\DATA"), names no drive on
//     this system and is dropped: "C:\DATA\X" is "/DATA/X", "C:X" is "X". A colon anywhere
//     else is an ordinary character of a name.
//  3. A name is absolute when it starts with "/" after rules 1 and 2.
//  4. When a path does not exist as written, each component is looked for as written and,
//     when missing, without regard to case in the directory found so far (the smallest
//     matching name byte-wise when several match); the components after the first one that
//     is missing both ways are kept as written.
#pragma once

#include <zuleno/files.h>

#include "platform/file_services.h"

#include <cstdint>
#include <string>

namespace zu::files {

// Rules 1 and 2.
std::string native_name(const char *name);
// Rule 3, on a native name.
inline bool is_absolute(const std::string &native) { return !native.empty() && native[0] == '/'; }
// Rule 4 on a native name; the name itself when nothing better is found.
std::string resolve_case(const std::string &native);
// dir and name joined with exactly one "/" between them (dir may be empty: the name).
std::string join(const std::string &dir, const std::string &name);
// The absolute form of a native name: the current directory before a relative one, "."
// components and repeated separators removed.
std::string full_path(const std::string &native);

// The file error number (uiTError_RT).
void set_error(uint32_t code);
uint32_t error();

// Called with a handle just before FClose closes it, so that the page cache can write back
// and drop the handle's pages (a later file may be given the same number). Null: none.
using close_hook_fn = void (*)(uint32_t handle);
void set_close_hook(close_hook_fn fn);

// The last path (FPathName). Kept at most kLastPathMax characters.
constexpr size_t kLastPathMax = 4096;
void set_last_path(const std::string &path);
const std::string &last_path();

// The search settings in their stored forms: the default directory ends with "/" or is
// empty; the path's entries are separated by ";".
const std::string &default_directory();
const std::string &search_path();

// Calls fn for each non-empty entry of a ";"-separated list, until it returns false.
template <class Fn>
void for_each_entry(const std::string &list, Fn fn) {
  size_t b = 0;
  while (b <= list.size()) {
    size_t e = list.find(';', b);
    if (e == std::string::npos) e = list.size();
    if (e > b && !fn(list.substr(b, e - b))) return;
    b = e + 1;
  }
}

// ZuSetting 6 and 7: *pu receives the previous value (a STRING); a STRING given in *pu
// becomes the new search path or default directory.
void setting_path(USUAL *pu);
void setting_default(USUAL *pu);

// --- opening names ---------------------------------------------------------------------------
// Opens (or, exists_only, looks up) one name without the search: the name resolved by rule
// 4 is queried, then opened with p. Sets the error number and the last path. The result is
// the handle, or for exists_only 1 when the name exists; ZU_FILE_BAD otherwise.
// *existed (when given) tells whether the name was found.
uint32_t open_name(const std::string &native, const platform::open_params &p, bool exists_only,
                   bool *existed = nullptr);
// Opens a name through the search: an absolute name directly, else the default directory,
// each entry of the search path, each entry of extra (a program's list, null for none), the
// current directory and the name as given. The first candidate that exists ends the search,
// opened or not (its error is the answer); when none exists the last path is the first
// candidate. A name of more than 260 characters fails with 258 at once.
uint32_t search_open(const char *name, const platform::open_params &p, const char *extra,
                     bool exists_only);
// The open parameters of a mode word.
platform::open_params mode_params(uint32_t mode);

// Start-up and shut-down of the search state (called from lifecycle.cpp).
void reset_state();

// The hook through which the settings store keeps the "DefaultDir" value: get answers
// false when the value is absent. Without a store DefaultDirInit finds nothing.
struct settings_store {
  bool (*get)(const char *name, std::string *out);
  bool (*put)(const char *name, const char *value);
};
void set_settings_store(const settings_store *store);

}  // namespace zu::files
