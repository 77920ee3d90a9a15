/* The SQLite peer of the order benchmark: the same rows as bench_order in one table, then
   CREATE INDEX on the name, the same random lookups through the index, and a full walk in
   name order that reads a column of each row (as a walk of the table stands on each record). Prints: index seconds, lookup seconds, walk seconds, rows found, rows walked, and the seconds
   of a second index on the number. */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char **argv) {
  if (argc < 4) return 2;
  long n = atol(argv[2]), seeks = atol(argv[3]);
  sqlite3 *db;
  if (sqlite3_open(argv[1], &db) != SQLITE_OK) return 1;
  sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", 0, 0, 0);
  sqlite3_exec(db, "CREATE TABLE t(name TEXT, amount REAL)", 0, 0, 0);
  sqlite3_exec(db, "BEGIN", 0, 0, 0);
  sqlite3_stmt *ins;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &ins, 0);
  char buf[32];
  for (long i = 0; i < n; ++i) {
    snprintf(buf, sizeof buf, "name %015ld", (long)(((long long)i * 7919) % n));
    sqlite3_bind_text(ins, 1, buf, -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(ins, 2, (double)(i % 100000));
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", 0, 0, 0);
  double t = now();
  sqlite3_exec(db, "CREATE INDEX ti ON t(name)", 0, 0, 0);
  double index_s = now() - t;
  t = now();
  sqlite3_exec(db, "CREATE INDEX tn ON t(amount)", 0, 0, 0);
  double nindex_s = now() - t;
  sqlite3_stmt *sel;
  sqlite3_prepare_v2(db, "SELECT rowid FROM t WHERE name = ?", -1, &sel, 0);
  unsigned long long x = 88172645463325252ull;
  long found = 0;
  t = now();
  for (long i = 0; i < seeks; ++i) {
    x ^= x << 13; x ^= x >> 7; x ^= x << 17;
    snprintf(buf, sizeof buf, "name %015ld", (long)(x % (unsigned long long)n));
    sqlite3_bind_text(sel, 1, buf, -1, SQLITE_TRANSIENT);
    if (sqlite3_step(sel) == SQLITE_ROW) ++found;
    sqlite3_reset(sel);
  }
  double seek_s = now() - t;
  sqlite3_finalize(sel);
  sqlite3_stmt *walk;
  sqlite3_prepare_v2(db, "SELECT rowid, amount FROM t INDEXED BY ti ORDER BY name", -1, &walk, 0);
  long walked = 0;
  double amounts = 0;
  t = now();
  while (sqlite3_step(walk) == SQLITE_ROW) {
    amounts += sqlite3_column_double(walk, 1);
    ++walked;
  }
  double walk_s = now() - t;
  sqlite3_finalize(walk);
  if (amounts < 0) walked = -1; /* the amounts are never negative: keeps the reads */
  sqlite3_close(db);
  remove(argv[1]);
  printf("%f %f %f %ld %ld %f\n", index_s, seek_s, walk_s, found, walked, nindex_s);
  return 0;
}
