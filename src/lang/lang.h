// Internal interface of the program compiler (compiler.cpp) and the program runtime
// (program.cpp): program text in, code units of verified p-code out, each program's
// functions registered as a module function table so that calls from other functions,
// code blocks and macros reach them.
//
// Order of calls: compile() fills a program from its text (first a scan for the names of
// its functions, which get their entry stubs and are registered before any body is
// compiled, so calls between them bind at compile time); load() verifies every unit and
// runs the static initialisers; run_main() calls the main procedure.
//
// Invariants:
//  1. A unit's code never changes and never moves once the program is loaded; every unit
//     has passed the p-code verifier before its first run.
//  2. The frame of a running function is an array of USUAL slots on the machine stack,
//     registered on the root stack for the whole call; local n of the p-code machine is
//     slot n: slot 1 the current line, slot 2 the value a RETURN inside a nested unit
//     leaves, then the parameters, the locals and the compiler's temporaries.
//  3. A unit ends with one value on its stack: for a function's own unit the function's
//     result; for the other units an outcome code (kNormal, kExit, kLoop, kReturn).
#pragma once

#include <zuleno/usual.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace zu::lang {

enum outcome : uint32_t { kNormal = 0, kExit = 1, kLoop = 2, kReturn = 3 };

// Fixed slots of every frame.
constexpr uint32_t kSlotLine = 1, kSlotReturn = 2, kFirstFree = 3;
// Calls of program functions nested deeper than this raise a clear error.
constexpr uint32_t kMaxCallDepth = 400;

struct unit {
  std::vector<uint8_t> code;  // instructions, ending in END
  uint32_t depth = 0;         // the verifier's maximum stack depth
  uint32_t fn = 0;            // index of the function it belongs to
};

struct frame_desc {  // a root descriptor with one area of USUALs at offset 4
  uint32_t head;
  uint32_t offset;
  uint32_t count;
};

struct function {
  std::string name;
  uint32_t sym = 0;
  uint32_t params = 0;     // declared parameters (slots kFirstFree...)
  uint32_t slots = 2;      // frame slots in use
  uint32_t unit = 0;       // its own unit
  uint32_t line = 0;       // where it is declared
  uint32_t stub = 0;       // index of its entry stub
  bool is_main = false;
  frame_desc desc{};
};

// The bytes of a code block's body (header, instructions, END): what its p-code string
// will hold when the block is made, registered as trusted p-code when the program loads.
using body_bytes = std::vector<uint8_t>;

struct program {
  std::string file;
  uint32_t file_sym = 0;
  std::vector<function> fns;
  std::deque<unit> units;  // a deque: units being compiled keep their place
  std::vector<body_bytes> bodies;
  uint32_t main_fn = 0;
  bool has_main = false;
  bool loaded = false;  // every unit verified
  // No statement comes before the first function: that function is where the program
  // starts (after the static initialisers).
  bool starts_at_first_function = false;
  // STATIC variables: a fixed area registered with the collector.
  static constexpr uint32_t kMaxStatics = 1024;
  std::unique_ptr<USUAL[]> statics{new USUAL[kMaxStatics]()};
  uint32_t static_count = 0;
  std::vector<uint32_t> table;  // the module function table (names, then address pairs)
};

// Entry stubs: one per program function, each enters zu_lang_call with its own index.
constexpr uint32_t kStubs = 4096;
uint32_t stub_address(uint32_t index);
// Takes the next free stub for a function; false when all are taken. A stub reaches its
// function only once the program has loaded (own_stubs); until then calls of it answer
// NIL.
bool claim_stub(program *p, uint32_t fn, uint32_t *index);
// The index of the stub at that address, or false when the address is no stub.
bool stub_index(uint32_t address, uint32_t *index);
// Makes every stub of the loaded program reach its function (a stub taken over from an
// earlier program, for a function defined again, reaches the new definition).
void own_stubs(program *p);

// The runtime's helpers that compiled code calls (their addresses are in a module table
// of their own, under names a macro cannot write).
enum helper : uint32_t {
  h_seq, h_private, h_public, h_parameter, h_callname, h_break, h_quit, h_count
};
uint32_t helper_address(helper h);
// Registers the helper table once.
void register_helpers();

// Compiles the text; on failure the message holds "FILE:LINE:COL: what", the line and a
// caret under the column.
bool compile(program *p, const std::string &text, std::string *message);
// 1 when the text closes every block it opens (functions end at a RETURN outside any
// block), 0 when it needs more lines, -1 when it closes a block it never opened.
int complete(const std::string &text);
// Verifies the units, registers the program's functions and its statics. False with a
// message when a unit is refused (a fault of the compiler).
bool load(program *p, std::string *message);

// Asserts the invariants above (internal error 32 when one is broken).
void check();
// The innermost running program function: its name, its file and its current line.
bool where(std::string *fn, std::string *file, uint32_t *line);

}  // namespace zu::lang
