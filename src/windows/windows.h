// Internal view of the window services: bounded copies into the fixed buffers they keep,
// and the window of the runtime's own that pictures go to when no window has the focus.
#pragma once

#include <zuleno/window.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zu::windows {

constexpr size_t kMaxFileName = 260;
constexpr size_t kMaxPathList = 1023;
constexpr size_t kMaxTitleList = 1023;
constexpr size_t kMaxDebugText = 497;
constexpr size_t kComputerName = 16;  // buffer bytes, the zero included

// Copies at most size - 1 bytes of src (null: the empty text) and terminates.
void copy_bounded(char *dst, size_t size, const char *src);
// A top-level window of the runtime's own (made once, given the focus).
uint32_t own_window();
// The titles (last components, at most 256 characters each) of a list of paths separated
// by ";" or line feeds, each followed by ";": the list read at most kMaxPathList characters
// far, the titles at most kMaxTitleList characters (a title that does not fit is left out).
std::string title_list(const char *paths);
// A message text with its placeholders filled: the first string conversion takes text, the
// first number conversion takes number; the arguments are data, never format.
std::string fill_message(const char *form, const char *text, uint32_t number);

}  // namespace zu::windows
