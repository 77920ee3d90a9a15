// session.cpp: lines run under a recovery label, and the interactive session.
//
// Every line the host runs (a script's, a session's, the one of -e) runs inside a sequence
// of its own: the runtime's ZuLangGuard pushes a recovery label with LabelPush, calls the
// line, and pops the label with LabelPop. When the host's error block reports an
// error it BREAKs to that label (LabelJump): the runtime unwinds the frames of the line's
// work, restores the roots, activations and evaluation stack the label recorded, and
// resumes at the guard's recover address, which pops the label and answers 1. The host
// itself never jumps or throws.
//
// Invariants:
//  - The label depth is the same before and after run_guarded, whichever way the line ends.
//  - Nothing that the line's frames own outlives the BREAK: they are C++ frames with unwind
//    information, so their destructors run on the way out.
#include "host.h"

#include <unistd.h>
#include <zuleno/lang.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>



namespace zuhost {

namespace {

struct line_call {
  const std::string *line;
  echo how;
  bool ok;
};

void run_line_call(void *p) {
  line_call *c = static_cast<line_call *>(p);
  c->ok = run_line(*c->line, c->how);
}

// "HELP" or "HELP name" alone on a line; the topic ("" for the list) in *topic.
bool is_help(const std::string &line, std::string *topic) {
  size_t b = line.find_first_not_of(" \t\r");
  if (b == std::string::npos || line.size() - b < 4) return false;
  std::string word = line.substr(b, 4);
  for (char &c : word) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  if (word != "HELP") return false;
  size_t i = b + 4;
  if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') return false;
  const size_t t = line.find_first_not_of(" \t\r", i);
  if (t == std::string::npos) {
    topic->clear();
    return true;
  }
  size_t e = t;
  while (e < line.size() && (isalnum(static_cast<unsigned char>(line[e])) || line[e] == '_')) ++e;
  if (e == t || line.find_first_not_of(" \t\r", e) != std::string::npos) return false;
  *topic = line.substr(t, e - t);
  return true;
}

// The error block is the program's to change: one of its own answers a substitute value or
// asks for a retry, and ErrorBlock(saved) puts the host's back.
const function kSession[] = {
    {"ERRORBLOCK", ErrorBlock, "ErrorBlock([bBlock])",
     "The error block in use; bBlock, when given, replaces it"},
};

}  // namespace

ZU_HOST_FUNCTIONS(kSession);

bool is_quit(const std::string &line) {
  size_t b = line.find_first_not_of(" \t\r");
  if (b == std::string::npos) return false;
  size_t e = line.find_last_not_of(" \t\r");
  std::string word = line.substr(b, e - b + 1);
  for (char &c : word) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return word == "QUIT";
}

int exit_status() {
  return static_cast<int>(ZuUsualOf(ErrorLevel(0)).value & 0xFF);
}

line_outcome run_guarded(const std::string &line, echo how) {
  line_call call{&line, how, false};
  USUAL value{0, ZU_T_NIL};
  const bool outermost = !CanBreak();
  const bool broke = ZuLangGuard(run_line_call, &call, &value) != 0;
  if (outermost && CanBreak()) {
    // A label left behind would catch the next line's BREAK in a dead sequence.
    report("internal error: the recovery label of the line was not removed");
    abort();
  }
  if (broke && outermost && _InterruptTaken()) {
    // A terminal echoes the key as "^C" where the output stood: the report goes below it.
    if (isatty(STDOUT_FILENO)) finish_output_line(true);
    report("interrupted");
    return line_outcome::interrupted;
  }
  if (broke) return line_outcome::broken;
  return call.ok ? line_outcome::done : line_outcome::failed;
}

bool run_guarded_call(void (*fn)(void *), void *ctx) {
  USUAL value{0, ZU_T_NIL};
  return ZuLangGuard(fn, ctx, &value) == 0;
}

int run_session(bool edit) {
  set_interactive(true);
  set_source("", 0);
  uint32_t v = Version();
  std::string version = v ? std::string(reinterpret_cast<const char *>(v), SLen(v)) : "";
  printf("%s\n%s\n", from_runtime(version).c_str(),
         "Lines are expressions or statements (blocks and functions over several lines);\n"
         "\"? a, b\" prints values. \"help\" lists the functions, Ctrl-C stops a line, \"quit\"\n"
         "or Ctrl-D ends the session.");
  fflush(stdout);
  line_reader reader(edit);
  std::string typed;
  for (;;) {
    const read_result r = reader.read("zuleno> ", &typed);
    if (r == read_result::end) break;
    if (r == read_result::interrupted) continue;
    size_t lost = 0;
    const std::string line = to_runtime(typed, &lost);
    if (lost)
      report("warning: " + std::to_string(lost) + " character" + (lost > 1 ? "s" : "") +
             " without a counterpart in the code page read as \"?\"");
    if (is_quit(line)) return exit_status();
    std::string topic;
    if (is_help(line, &topic)) {
      fputs(from_runtime(help_text(topic)).c_str(), stdout);
      fflush(stdout);
      continue;
    }
    if (is_statement(line)) {
      // A statement, or the first line of a block or function: more lines are read until
      // every block it opens is closed, then the whole runs as one program.
      std::string text = line + "\n";
      while (ZuLangComplete(text.data(), static_cast<uint32_t>(text.size())) == 0) {
        if (reader.read("   ...> ", &typed) != read_result::line) break;
        text += to_runtime(typed, nullptr) + "\n";
      }
      run_statements(text, "session");
      finish_output_line();
      continue;
    }
    // The value of every line typed is shown; an error has been reported by the error block
    // and the next line is read, as is a line that does not compile or was interrupted.
    run_guarded(line, echo::for_people);
    // A "??" line leaves its text open; the next prompt starts a line of its own.
    finish_output_line();
  }
  // End of input: the prompt's line is finished before the process ends.
  fputc('\n', stdout);
  return exit_status();
}

}  // namespace zuhost
