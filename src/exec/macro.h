// Internal interface of the macro compiler for the other subsystems (the database layer's
// compiled expressions, the p-code machine's TYPE instruction, the tests' peers).
//
// A compilation turns the text of one expression into a p-code string in one pass over
// its tokens, writing instructions straight into a fixed 1,024-byte buffer; names of
// functions are bound to addresses at compile time, names of variables become
// instructions that resolve them by symbol at run time.
#pragma once

#include <zuleno/macro.h>

#include <cstdint>

namespace zu::macro {

enum class mode : uint8_t { plain, assign, type_test };

struct result {
  uint32_t code;    // the p-code STRING, 0 when the text does not compile
  bool calls;       // type-test mode: the text calls a function other than EVAL
};

// Compiles the n bytes at text (which need not be a STRING). Never raises an error;
// allocates only the result.
result compile(const char *text, uint32_t n, mode m);

// Initialisation (MCInit): keyword table, the _SKELDER atom, the collector notification,
// the hooks of the p-code machine and the dynamic variables. Safe to call again.
void startup();
// Forgets the cache and frees the dynamic-variable tables (RTExit, before static memory goes).
void shutdown();

constexpr uint32_t kCodeBuffer = 1024;

}  // namespace zu::macro
