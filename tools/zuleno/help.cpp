// help.cpp: what the host tells people about its functions, from the registered tables
// alone: HELP and HELP name in a session, the names Tab completes, and docs/functions.md
// (written by `zuleno --functions-md`; a test compares the file with the tables).
#include "host.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace zuhost {

namespace {
// The registered functions in the order people look them up: by name.
std::vector<const function *> sorted_functions() {
  std::vector<const function *> out;
  for (const function &f : all_functions()) out.push_back(&f);
  std::sort(out.begin(), out.end(),
            [](const function *a, const function *b) { return strcmp(a->name, b->name) < 0; });
  return out;
}

std::string upper(std::string s) {
  for (char &c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// A table cell of Markdown: bars are escaped, so that a block's parameters stay in the cell.
std::string cell(const std::string &s) {
  std::string out;
  for (char c : s) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}
}  // namespace

std::string help_text(const std::string &topic) {
  std::string out;
  if (topic.empty()) {
    const std::vector<const function *> fns = sorted_functions();
    out += "Functions (" + std::to_string(fns.size()) +
           "); \"HELP name\" describes one, Tab completes a name.\n";
    size_t width = 0;
    for (const function *f : fns) width = std::max(width, display_name(*f).size());
    width += 2;
    const size_t per_line = std::max<size_t>(1, 96 / width);
    for (size_t i = 0; i < fns.size(); ++i) {
      std::string name = display_name(*fns[i]);
      const bool last = (i + 1) % per_line == 0 || i + 1 == fns.size();
      if (!last) name.resize(width, ' ');
      out += name;
      if (last) out += '\n';
    }
    out += "A line is an expression; \"? a, b\" prints values, \"?? a, b\" without a new line;\n"
           "\"quit\" or Ctrl-D ends the session, Ctrl-C stops the line that runs.\n";
    return out;
  }
  const function *f = find_function(topic);
  if (!f) {
    out += "HELP: no function " + topic + "; those starting so:";
    const std::string want = upper(topic);
    bool any = false;
    for (const function *g : sorted_functions())
      if (strncmp(g->name, want.c_str(), want.size()) == 0) {
        out += " " + display_name(*g);
        any = true;
      }
    if (!any) out += " none (HELP lists them all)";
    return out + "\n";
  }
  out += synopsis_of(*f) + "\n";
  out += std::string("  ") + (f->about ? f->about : "(no description)") + "\n";
  return out;
}

std::vector<std::string> completions(const std::string &prefix) {
  std::vector<std::string> out;
  const std::string want = upper(prefix);
  for (const function *f : sorted_functions())
    if (strncmp(f->name, want.c_str(), want.size()) == 0) out.push_back(display_name(*f) + "(");
  return out;
}

std::string functions_markdown() {
  std::string out =
      "# Functions of the zuleno host\n\n"
      "The functions that lines run by `zuleno` may call, with their arguments and what they\n"
      "answer. This file is generated from the host's function tables by\n"
      "`zuleno --functions-md > docs/functions.md`; a test checks that it is in step with\n"
      "them. In a session, `HELP` lists the names and `HELP name` shows one entry.\n\n"
      "| Function | What it does |\n|---|---|\n";
  for (const function *f : sorted_functions())
    out += "| `" + cell(synopsis_of(*f)) + "` | " + cell(f->about ? f->about : "") + " |\n";
  return out;
}

}  // namespace zuhost
