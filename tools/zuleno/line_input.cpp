// line_input.cpp: how the session reads the lines typed at a terminal.
//
// With ZU_HOST_LIBEDIT (the build found the 32-bit libedit) a line is read with libedit's
// readline interface: editing keys, Tab completion of the host's function names, and a
// history of the session's non-empty lines that is read from ~/.zuleno_history when the
// session starts and written back after every line (a session killed keeps what it had).
// Without it, or when the session asked for plain input, the prompt is written and a line
// read from standard input as it comes; there is no history then.
//
// The interrupt key at the prompt: the runtime's handler records it and the read returns
// early (EINTR); the line typed so far is dropped and the reader answers interrupted, after
// which the session shows a fresh prompt.
#include "host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if ZU_HOST_LIBEDIT
#include <editline/readline.h>
#endif

namespace zuhost {

namespace {
constexpr int kHistoryLines = 1000;

#if ZU_HOST_LIBEDIT
std::vector<std::string> candidates;

// libedit asks for the matches one by one (state 0 first); each answer is malloc'ed.
char *complete_name(const char *text, int state) {
  if (state == 0) candidates = completions(text);
  if (static_cast<size_t>(state) >= candidates.size()) return nullptr;
  return strdup(candidates[static_cast<size_t>(state)].c_str());
}

char **complete(const char *text, int, int) {
  // Names only: no file names when nothing matches.
  rl_attempted_completion_over = 1;
  return rl_completion_matches(text, complete_name);
}
#endif
}  // namespace

line_reader::line_reader(bool edit) : edit_(edit && editing_built()) {
#if ZU_HOST_LIBEDIT
  if (edit_) {
    // The name by which an ~/.editrc addresses this program.
    rl_readline_name = const_cast<char *>("zuleno");
    using_history();
    stifle_history(kHistoryLines);
    rl_attempted_completion_function = complete;
    // A completed name ends with its "(", with nothing added after it.
    rl_completion_append_character = '\0';
    rl_basic_word_break_characters = const_cast<char *>(" \t\n\"'`@$><=;|&{(,+-*/%^!#:[");
    const char *home = getenv("HOME");
    if (home && *home) {
      history_file_ = std::string(home) + "/.zuleno_history";
      read_history(history_file_.c_str());
    }
  }
#endif
}

line_reader::~line_reader() = default;

bool line_reader::editing_built() {
#if ZU_HOST_LIBEDIT
  return true;
#else
  return false;
#endif
}

read_result line_reader::read(const char *prompt, std::string *line) {
  line->clear();
#if ZU_HOST_LIBEDIT
  if (edit_) {
    _InterruptTaken();
    char *text = readline(prompt);
    if (_InterruptTaken()) {
      free(text);
      fputc('\n', stdout);
      fflush(stdout);
      return read_result::interrupted;
    }
    if (!text) return read_result::end;
    *line = text;
    if (*text) {
      add_history(text);
      if (!history_file_.empty()) write_history(history_file_.c_str());
    }
    free(text);
    return read_result::line;
  }
#endif
  fputs(prompt, stdout);
  fflush(stdout);
  _InterruptTaken();
  int c;
  bool any = false;
  for (;;) {
    c = getchar();
    if (c == EOF && ferror(stdin) && errno == EINTR) {
      clearerr(stdin);
      if (_InterruptTaken()) {
        fputc('\n', stdout);
        fflush(stdout);
        return read_result::interrupted;
      }
      continue;
    }
    if (c == EOF) break;
    any = true;
    if (c == '\n') return read_result::line;
    *line += static_cast<char>(c);
  }
  // A last line without its new line still counts; end of input on an empty line ends.
  return any ? read_result::line : read_result::end;
}

}  // namespace zuhost
