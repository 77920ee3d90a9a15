// Appends 1 000 000 records (NAME C 20 in a scrambled order, AMOUNT N 12.2) through the
// database commands, then times, through KORVEL: the creation of an order on NAME, 100 000
// random exact seeks, and a full walk in order; the SQLite peer (bench_order_sqlite_peer)
// does CREATE INDEX, the same lookups through an indexed SELECT, and an indexed walk that
// reads a column of every row (our walk stands on every record) on the same rows in the same
// run. Both sides check their counts, so a failed run is not timed as
// a fast one. Files live in a temporary directory.
#include "db_bench.h"

#include <string>

using bench_db::seconds_since;
using bench_db::text;

int main(int argc, char **argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 1000000;
  const long seeks = argc > 2 ? std::atol(argv[2]) : 100000;
  char tmpl[] = "/tmp/zu-bench-order-XXXXXX";
  if (!bench_db::start(tmpl, "{{\"NAME\",\"C\",20,0},{\"AMOUNT\",\"N\",12,2}}", {"ZULEDBF", "KORVEL"})) return 1;
  text name("");
  char buf[32];
  for (long i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "name %015ld", static_cast<long>((static_cast<long long>(i) * 7919) % n));
    name.set(buf);
    if (!ZUDBAppend(0) || !ZUDBFieldPut(1, name.usual())) {
      std::fprintf(stderr, "append failed at %ld\n", i);
      return 1;
    }
    ZUDBFieldPut(2, USUAL{static_cast<uint32_t>(i % 100000), ZU_T_LONGINT});
  }
  ZUDBCommit();

  auto t = std::chrono::steady_clock::now();
  USUAL none{0, ZU_T_NIL};
  if (!ZUDBOrdCreate("BENCH", none, "NAME", none, 0, nullptr)) {
    std::fprintf(stderr, "order creation failed\n");
    return 1;
  }
  const double index_s = seconds_since(t);

  // A numeric order beside it: the same engine without the text collation.
  ZU_ORDERCOND additive{};
  additive.additive = 1;
  t = std::chrono::steady_clock::now();
  if (!ZUDBOrdCreate("BENCHN", none, "AMOUNT", none, 0, &additive)) {
    std::fprintf(stderr, "numeric order creation failed\n");
    return 1;
  }
  const double nindex_s = seconds_since(t);
  uint32_t previous = 0;
  text focus("BENCH");
  ZUDBOrdSetFocus(nullptr, focus.usual(), &previous);

  unsigned long long x = 88172645463325252ull;
  long found = 0;
  t = std::chrono::steady_clock::now();
  for (long i = 0; i < seeks; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::snprintf(buf, sizeof buf, "name %015ld", static_cast<long>(x % static_cast<unsigned long long>(n)));
    name.set(buf);
    if (ZUDBSeek(name.usual(), 0) && ZUDBFound()) ++found;
  }
  const double seek_s = seconds_since(t);

  t = std::chrono::steady_clock::now();
  long walked = 0;
  ZUDBGoTop();
  while (!ZUDBEof()) {
    ++walked;
    ZUDBSkip(1);
  }
  const double walk_s = seconds_since(t);
  ZUDBCloseAll();
  if (found != seeks || walked != n) {
    std::fprintf(stderr, "found %ld of %ld, walked %ld of %ld\n", found, seeks, walked, n);
    return 1;
  }
  std::printf("runtime: order over %ld records %.3f s (numeric key %.3f s), %ld seeks %.3f s, walk in order %.3f s\n",
              n, index_s, nindex_s, seeks, seek_s, walk_s);

  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string peer = len > 0 ? std::string(self, len) : std::string();
  peer = peer.substr(0, peer.find_last_of('/') + 1) + "bench_order_sqlite_peer";
  if (access(peer.c_str(), X_OK) != 0) {
    std::printf("sqlite: peer not built (no sqlite3.h); no ratio\n");
  } else {
    const std::string cmd = peer + " " + tmpl + "/peer.db " + std::to_string(n) + " " + std::to_string(seeks);
    FILE *p = popen(cmd.c_str(), "r");
    double si = 0, ss = 0, sw = 0, sn = 0;
    long sf = 0, swk = 0;
    if (!p || std::fscanf(p, "%lf %lf %lf %ld %ld %lf", &si, &ss, &sw, &sf, &swk, &sn) != 6 || sf != seeks || swk != n) {
      std::printf("sqlite: peer failed\n");
    } else {
      std::printf("sqlite:  CREATE INDEX %.3f s (numeric %.3f s), %ld indexed SELECTs %.3f s, indexed walk %.3f s\n",
                  si, sn, seeks, ss, sw);
      std::printf("ratio (runtime / sqlite): order creation %.2f (numeric key %.2f), seeks %.2f, walk %.2f\n",
                  index_s / si, nindex_s / sn, seek_s / ss, walk_s / sw);
    }
    if (p) pclose(p);
  }
  std::remove("BENCH.DBF");
  std::remove("BENCH.KIX");
  std::remove("BENCHN.KIX");
  if (chdir("/") == 0) rmdir(tmpl);
  RTExit();
  return 0;
}
