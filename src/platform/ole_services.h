// Operating-system services of the OLE layer: text conversion between an ANSI code page and
// UTF-16 through the system's character-set converter, and whole-file reads and
// replacements for compound files.
//
// Invariants:
//  - A conversion never fails part-way: a byte sequence or a character the other side
//    cannot hold becomes '?' (U+003F), so the result always has a character for each one
//    given.
//  - replace_file writes the new contents to a temporary file in the target's directory,
//    flushes it to the disk and renames it over the target; until the rename the target is
//    unchanged, and a failure removes the temporary file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zu::platform {

// The ANSI code page of the OLE conversions: ZU_ANSI_CODEPAGE when it names a code page
// the converter knows, else 1252.
uint32_t ole_ansi_code_page();

std::u16string ansi_to_utf16(uint32_t code_page, const char *text, size_t n);
std::string utf16_to_ansi(uint32_t code_page, const char16_t *text, size_t n);
// UTF-16 to UTF-8 for file names; a backslash becomes '/'.
std::string utf16_path(const char16_t *text, size_t n);

// Why a file could not be read or replaced.
enum class file_fault { none, not_found, denied, other };
bool read_whole_file(const std::string &path, std::vector<uint8_t> *out, file_fault *fault);
bool replace_file(const std::string &path, const std::vector<uint8_t> &bytes, file_fault *fault);
bool path_exists(const std::string &path);

}  // namespace zu::platform
