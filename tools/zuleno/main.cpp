// zuleno: the command-line host of the runtime. It starts the runtime as an application
// does, reports the runtime's version and operating system, and stops it again.
// Running program text through the macro compiler comes with the compiler itself.
#include <zuleno/zuleno.h>

#include <cstdio>
#include <cstring>

namespace {
void print_string(uint32_t s) {
  fwrite(reinterpret_cast<const char *>(s), 1, SLen(s), stdout);
  fputc('\n', stdout);
}
}  // namespace

int main(int argc, char **argv) {
  char cmdline[1024] = "";
  for (int i = 1; i < argc; ++i) {
    size_t used = strlen(cmdline);
    snprintf(cmdline + used, sizeof cmdline - used, "%s%s", i > 1 ? " " : "", argv[i]);
  }
  if (RTInit(nullptr, 0, 0, nullptr, cmdline, 1, nullptr, nullptr, nullptr, 0, 16, 0, 0, 0, 0) !=
      0) {
    fprintf(stderr, "zuleno: the runtime did not start\n");
    return 1;
  }
  print_string(Version());
  print_string(OS());
  RTExit();
  return 0;
}
