/* The peer of the table benchmark: SQLite's C API doing the same work as the runtime, in one
   transaction with prepared statements: append N rows (a 20-character text, a number with
   two decimals, a date, a logical), then read every column of every row. Prints the two
   times in seconds. */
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
  const char *path = argv[1];
  long n = atol(argv[2]);
  sqlite3 *db;
  remove(path);
  if (sqlite3_open(path, &db) != SQLITE_OK) return 1;
  sqlite3_exec(db, "CREATE TABLE t(name TEXT, amount REAL, born TEXT, ok INTEGER)", 0, 0, 0);
  double t0 = now();
  sqlite3_exec(db, "BEGIN", 0, 0, 0);
  sqlite3_stmt *ins;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?)", -1, &ins, 0);
  char name[32], date[16];
  for (long i = 0; i < n; ++i) {
    snprintf(name, sizeof name, "name %015ld", i);
    snprintf(date, sizeof date, "2024%02ld%02ld", 1 + i % 12, 1 + i % 28);
    sqlite3_bind_text(ins, 1, name, 20, SQLITE_STATIC);
    sqlite3_bind_double(ins, 2, (i % 100000) / 100.0);
    sqlite3_bind_text(ins, 3, date, 8, SQLITE_STATIC);
    sqlite3_bind_int(ins, 4, (int)(i & 1));
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", 0, 0, 0);
  double t1 = now();
  sqlite3_stmt *sel;
  sqlite3_prepare_v2(db, "SELECT name, amount, born, ok FROM t", -1, &sel, 0);
  double sum = 0;
  long rows = 0, chars = 0;
  while (sqlite3_step(sel) == SQLITE_ROW) {
    chars += sqlite3_column_bytes(sel, 0);
    (void)sqlite3_column_text(sel, 0);
    sum += sqlite3_column_double(sel, 1);
    chars += sqlite3_column_bytes(sel, 2);
    (void)sqlite3_column_text(sel, 2);
    sum += sqlite3_column_int(sel, 3);
    ++rows;
  }
  sqlite3_finalize(sel);
  double t2 = now();
  sqlite3_close(db);
  remove(path);
  printf("%.6f %.6f %ld %ld %.2f\n", t1 - t0, t2 - t1, rows, chars, sum);
  return 0;
}
