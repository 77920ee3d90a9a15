// Platform services of the database layer: positioned transfers for the page cache (they
// never move a handle's file position), the name of the file behind a handle for error
// records, and the temporary files of the external sort.
//
// Invariants:
//  1. Failures are reported through *err as the runtime's file error codes (the one errno
//     mapping of file_services); nothing here raises.
//  2. The positioned-read counter counts every read system call page_read_at makes; it
//     exists so that tests can tell a cache hit from a read of the file.
//  3. A sort file is created with mode 0600 under a unique name beginning with "SRT" in
//     TMPDIR (when it names a directory whose path fits) or else /tmp, and is unlinked as
//     soon as it is open: it lives exactly as long as its descriptor, so neither an error
//     nor a killed process leaves it behind.
#pragma once

#include <cstdint>

namespace zu::platform {

// Reads up to n bytes at offset off; returns the bytes read (fewer at the end of the file
// or on an error, which *err names; 0 with *err 0 at or beyond the end).
uint32_t page_read_at(uint32_t h, void *buf, uint32_t n, int64_t off, uint32_t *err);
// Writes n bytes at offset off; returns the bytes written (fewer on an error, in *err).
uint32_t page_write_at(uint32_t h, const void *buf, uint32_t n, int64_t off, uint32_t *err);
// Read system calls made by page_read_at since the process started.
uint64_t page_read_calls();

// The path of the file open on h, cut to size - 1 bytes; "" when it cannot be told.
void handle_path(uint32_t h, char *buf, uint32_t size);

// Creates and opens a sort file, writing its name (cut to name_size - 1 bytes, the name the
// file had before it was unlinked) into name. Returns the handle, or 0xFFFFFFFF with *err.
uint32_t sort_file_create(char *name, uint32_t name_size, uint32_t *err);
void sort_file_close(uint32_t h);

}  // namespace zu::platform
