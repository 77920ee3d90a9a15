// Appends 1 000 000 records (C 20, N 12.2, D, L) to a new table through the database
// commands, as compiled code calls them, and reads every field of every record back; then
// runs the SQLite peer (bench_dbf_sqlite_peer: one transaction, prepared statements) on the
// same rows, in the same run, and prints both times and the ratios. Both sides check their
// counts, so a failed run is not timed as a fast one. Files live in a temporary directory.
#include "db_bench.h"

#include <string>

using bench_db::seconds_since;
using bench_db::text;

int main(int argc, char **argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 1000000;
  char tmpl[] = "/tmp/zu-bench-dbf-XXXXXX";
  if (!bench_db::start(tmpl, "{{\"NAME\",\"C\",20,0},{\"AMOUNT\",\"N\",12,2},{\"BORN\",\"D\",8,0},{\"OK\",\"L\",1,0}}", {"ZULEDBF"})) return 1;
  auto t = std::chrono::steady_clock::now();
  text name("");
  char buf[32];
  const uint32_t base_date = ConDate(2024, 1, 1);
  for (long i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "name %015ld", i);
    name.set(buf);
    if (!ZUDBAppend(0) || !ZUDBFieldPut(1, name.usual())) {
      std::fprintf(stderr, "append failed at %ld\n", i);
      return 1;
    }
    ZUDBFieldPut(2, USUAL{static_cast<uint32_t>(i % 100000), ZU_T_LONGINT});
    ZUDBFieldPut(3, USUAL{base_date + static_cast<uint32_t>(i % 365), ZU_T_DATE});
    ZUDBFieldPut(4, USUAL{static_cast<uint32_t>(i & 1), ZU_T_LOGIC});
  }
  ZUDBCommit();
  const double append_s = seconds_since(t);

  t = std::chrono::steady_clock::now();
  long rows = 0, chars = 0;
  double sum = 0;
  ZUDBGoTop();
  USUAL v{0, ZU_T_NIL};
  RegisterKid(&v, 1, 1);
  while (!ZUDBEof()) {
    ZUDBFieldGet(1, &v);
    chars += SLen(v.value);
    ZUDBFieldGet(2, &v);
    double d;
    std::memcpy(&d, reinterpret_cast<const void *>(v.value), 8);
    sum += d;
    ZUDBFieldGet(3, &v);
    chars += v.value ? 8 : 0;
    ZUDBFieldGet(4, &v);
    sum += v.value;
    ++rows;
    ZUDBSkip(1);
  }
  const double read_s = seconds_since(t);
  UnRegisterKid(&v);
  ZUDBCloseAll();
  if (rows != n) {
    std::fprintf(stderr, "read %ld records of %ld\n", rows, n);
    return 1;
  }
  std::printf("runtime: append %ld records %.3f s, read every field %.3f s\n", n, append_s, read_s);

  // The peer, beside this program.
  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string peer = len > 0 ? std::string(self, len) : std::string();
  peer = peer.substr(0, peer.find_last_of('/') + 1) + "bench_dbf_sqlite_peer";
  if (access(peer.c_str(), X_OK) != 0) {
    std::printf("sqlite: peer not built (no sqlite3.h); no ratio\n");
  } else {
    const std::string cmd = peer + " " + tmpl + "/peer.db " + std::to_string(n);
    FILE *p = popen(cmd.c_str(), "r");
    double sa = 0, sr = 0;
    long srows = 0;
    if (!p || std::fscanf(p, "%lf %lf %ld", &sa, &sr, &srows) != 3 || srows != n) {
      std::printf("sqlite: peer failed\n");
    } else {
      std::printf("sqlite:  append %ld rows    %.3f s, read every column %.3f s\n", n, sa, sr);
      std::printf("ratio (runtime / sqlite): append %.2f, read %.2f\n", append_s / sa, read_s / sr);
    }
    if (p) pclose(p);
  }
  std::remove("BENCH.DBF");
  if (chdir("/") == 0) rmdir(tmpl);
  RTExit();
  return 0;
}
