// line_input.cpp: how the session reads the lines typed at a terminal.
//
// With ZU_HOST_LIBEDIT (the build found the 32-bit libedit) a line is read with libedit's
// readline interface: editing keys, and a history of the session's non-empty lines. Without
// it, or when the session asked for plain input, the prompt is written and a line read from
// standard input as it comes.
#include "host.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#if ZU_HOST_LIBEDIT
#include <editline/readline.h>
#endif

namespace zuhost {

line_reader::line_reader(bool edit) : edit_(edit && editing_built()) {
#if ZU_HOST_LIBEDIT
  if (edit_) {
    // The name by which an ~/.editrc addresses this program.
    rl_readline_name = const_cast<char *>("zuleno");
    using_history();
  }
#endif
}

bool line_reader::editing_built() {
#if ZU_HOST_LIBEDIT
  return true;
#else
  return false;
#endif
}

bool line_reader::read(const char *prompt, std::string *line) {
  line->clear();
#if ZU_HOST_LIBEDIT
  if (edit_) {
    char *text = readline(prompt);
    if (!text) return false;
    *line = text;
    if (*text) add_history(text);
    free(text);
    return true;
  }
#endif
  fputs(prompt, stdout);
  fflush(stdout);
  int c;
  bool any = false;
  while ((c = getchar()) != EOF) {
    any = true;
    if (c == '\n') return true;
    *line += static_cast<char>(c);
  }
  // A last line without its new line still counts; end of input on an empty line ends.
  return any;
}

}  // namespace zuhost
