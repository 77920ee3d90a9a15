// The database commands over real tables of ZULEDBF, through the exported interface as
// compiled code calls it: each case runs in a scratch directory of its own.
#include "helpers/runtime.h"

#include <zuleno/zuleno.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace zutest;

// Evaluates a text of the macro language.
USUAL eval(const std::string &text) {
  TestString t(text);
  const uint32_t code = MCompile(t.value());
  EXPECT_NE(0u, code) << text;
  if (!code) return Nil();
  return ZuUsualOf(MExec(code));
}

std::string file_bytes(const char *name) {
  std::ifstream f(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
void write_bytes(const char *name, const std::string &b) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f.write(b.data(), static_cast<std::streamsize>(b.size()));
}

uint32_t sym(const char *s) { return SysAddAtom(s); }

class Dbf : public Runtime {
 protected:
  char dir[64] = "/tmp/zudbfXXXXXX";
  std::string old_cwd;
  uint32_t drivers[2] = {1, 0};
  USUAL keep[4] = {};

  void SetUp() override {
    char cwd[4096];
    old_cwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
    ASSERT_NE(nullptr, mkdtemp(dir));
    ASSERT_EQ(0, chdir(dir));
    Runtime::SetUp();
    drivers[1] = sym("ZULEDBF");
    RegisterKid(keep, 4, 1);
  }
  void TearDown() override {
    ZUDBCloseAll();
    UnRegisterKid(keep);
    Runtime::TearDown();
    if (chdir(old_cwd.c_str()) != 0) return;
    std::string cmd = std::string("rm -rf ") + dir;
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
  }

  // A table of NAME C(12), AMOUNT N(10,2), BORN D, OK L, NOTES M with the given names.
  void make(const char *file, const std::vector<std::string> &names) {
    keep[0] = eval("{{\"NAME\",\"C\",12,0},{\"AMOUNT\",\"N\",10,2},{\"BORN\",\"D\",8,0},"
                   "{\"OK\",\"L\",1,0},{\"NOTES\",\"M\",10,0}}");
    ASSERT_EQ(ZU_T_ARRAY, keep[0].type);
    char name[64];
    std::snprintf(name, sizeof name, "%s", file);
    ASSERT_TRUE(ZUDBCreate(name, keep[0].value, drivers, 1, nullptr, nullptr, 0, 0));
    open(file, nullptr);
    for (size_t i = 0; i < names.size(); ++i) {
      ASSERT_TRUE(ZUDBAppend(1));
      TestString n(names[i]);
      ASSERT_TRUE(ZUDBFieldPut(1, n.usual()));
      ASSERT_TRUE(ZUDBFieldPut(2, Long(static_cast<int32_t>(i + 1) * 10)));
    }
    ASSERT_TRUE(ZUDBCommit());
  }
  void open(const char *file, const char *alias, bool shared = false) {
    char name[64];
    std::snprintf(name, sizeof name, "%s", file);
    ASSERT_TRUE(ZUDBUseArea(1, drivers, name, alias, shared, 0)) << file;
  }
  std::string field_text(uint32_t pos) {
    USUAL v = Nil();
    EXPECT_TRUE(ZUDBFieldGet(pos, &v));
    return v.type == ZU_T_STRING ? Str(v.value) : std::string("<type ") + std::to_string(v.type) + ">";
  }
  uint32_t recno() { return ZuUsualOf(ZUDBRecno()).value; }
  ErrInfo *err() { return _ZUDBErrInfoPtr(); }
};

TEST_F(Dbf, CommandsWithoutATablePostTheNoTableError) {
  MyErrorClear();
  EXPECT_TRUE(ZUDBEof());
  EXPECT_EQ(35u, err()->dwGenCode);
  EXPECT_EQ(1050u, err()->dwSubCode);
  EXPECT_TRUE(ZUDBBof());
  EXPECT_FALSE(ZUDBGoTop());
  EXPECT_EQ(0u, ZUDBLastRec());
  USUAL v = Nil();
  EXPECT_FALSE(ZUDBInfo(ZU_DBI_GETRECSIZE, &v));
  EXPECT_EQ(ZU_T_LONGINT, v.type);
  EXPECT_FALSE(ZUDBInfo(ZU_DBI_LASTUPDATE, &v));
  EXPECT_EQ(ZU_T_DATE, v.type);
  EXPECT_EQ(0u, v.value);
}

TEST_F(Dbf, FieldPositionsAndEndOfFile) {
  make("t", {"a", "b"});
  USUAL v = Nil();
  MyErrorClear();
  EXPECT_FALSE(ZUDBFieldGet(0, &v));
  EXPECT_EQ(1017u, err()->dwSubCode);
  EXPECT_FALSE(ZUDBFieldGet(6, &v));
  EXPECT_EQ(1017u, err()->dwSubCode);
  ASSERT_TRUE(ZUDBGoBottom());
  ASSERT_TRUE(ZUDBSkip(1));
  EXPECT_TRUE(ZUDBEof());
  EXPECT_EQ(3u, recno());
  TestString z("zzz");
  EXPECT_TRUE(ZUDBFieldPut(1, z.usual())) << "a write at end of file is no error";
  EXPECT_EQ(2u, ZUDBLastRec());
  ASSERT_TRUE(ZUDBGoTop());
  EXPECT_EQ("a           ", field_text(1));
  // A memo that was never written reads as the null string, not NIL.
  EXPECT_EQ("", field_text(5));
  ASSERT_TRUE(ZUDBSkip(-1));
  EXPECT_TRUE(ZUDBBof());
  EXPECT_EQ(1u, recno());
}

TEST_F(Dbf, RecordGetIsOneRecordOfTheFile) {
  make("t", {"first", "second"});
  ASSERT_TRUE(ZUDBGoto(Long(2)));
  ASSERT_TRUE(ZUDBDelete());
  ASSERT_TRUE(ZUDBCommit());
  const uint32_t s = ZUDBRecordGet();
  ASSERT_NE(0u, s);
  const std::string bytes = file_bytes("T.DBF");
  const uint32_t hl = static_cast<uint8_t>(bytes[8]) | (static_cast<uint8_t>(bytes[9]) << 8);
  const uint32_t rl = static_cast<uint8_t>(bytes[10]) | (static_cast<uint8_t>(bytes[11]) << 8);
  ASSERT_EQ(rl, SLen(s));
  EXPECT_EQ(bytes.substr(hl + rl, rl), Str(s));
  EXPECT_EQ('*', Str(s)[0]);
}

TEST_F(Dbf, LocateContinueFilterAndEval) {
  make("t", {"ann", "bob", "cid", "bea", "dan"});
  MyErrorClear();
  EXPECT_FALSE(ZUDBContinue()) << "no locate yet";
  keep[1] = eval("{|| Left(NAME, 1) == \"b\"}");
  ASSERT_TRUE(ZUDBLocate(keep[1], Nil(), 0, Nil(), 0));
  EXPECT_TRUE(ZUDBFound());
  EXPECT_EQ(2u, recno());
  ASSERT_TRUE(ZUDBContinue());
  EXPECT_TRUE(ZUDBFound());
  EXPECT_EQ(4u, recno());
  ASSERT_TRUE(ZUDBContinue());
  EXPECT_FALSE(ZUDBFound());
  EXPECT_TRUE(ZUDBEof());

  ASSERT_TRUE(ZUDBSetFilter(keep[1], "Left(NAME, 1) == \"b\""));
  EXPECT_EQ("Left(NAME, 1) == \"b\"", Str(ZUDBFilter()));
  ASSERT_TRUE(ZUDBGoTop());
  EXPECT_EQ(2u, recno());
  ASSERT_TRUE(ZUDBGoBottom());
  EXPECT_EQ(4u, recno());
  ASSERT_TRUE(ZUDBClearFilter());

  // DbEval: the sum of AMOUNT over records 2 to 4 (NEXT 3 from record 2).
  eval("zusum := 0");
  keep[2] = eval("{|| zusum := zusum + AMOUNT}");
  ASSERT_TRUE(ZUDBGoto(Long(2)));
  ASSERT_TRUE(ZUDBEval(keep[2], Nil(), Nil(), Long(3), Nil(), 0));
  const USUAL sum = eval("zusum");
  double d = 0;
  if (sum.type == ZU_T_FLOAT) std::memcpy(&d, reinterpret_cast<const void *>(sum.value), 8);
  EXPECT_DOUBLE_EQ(90.0, d);
}

// A locate over NEXT or REST starts at the current record; without a scope it starts at
// the top. AMOUNT is 10, 20, 30, 40.
TEST_F(Dbf, LocateWithNextOrRestBeginsAtTheCurrentRecord) {
  make("t", {"a", "b", "c", "d"});
  struct Case {
    int32_t start;
    const char *cond;
    int32_t next;
    ZU_LOGIC rest;
    bool found;
    uint32_t at;
  } cases[] = {
      {3, "AMOUNT == 30", 0, 1, true, 3},  {3, "AMOUNT == 30", 1, 0, true, 3},
      {2, "AMOUNT == 30", 1, 0, false, 2}, {2, "AMOUNT == 40", 2, 0, false, 3},
      {2, "AMOUNT == 40", 3, 0, true, 4},  {3, "AMOUNT == 10", 0, 0, true, 1},
      {3, "AMOUNT == 10", 0, 1, false, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cond) + " from " + std::to_string(c.start));
    keep[1] = eval(std::string("{|| ") + c.cond + "}");
    ASSERT_TRUE(ZUDBGoto(Long(c.start)));
    ASSERT_TRUE(ZUDBLocate(keep[1], Nil(), c.next, Nil(), c.rest));
    EXPECT_EQ(c.found, ZUDBFound() != 0);
    EXPECT_EQ(c.at, recno());
  }
  // A WHILE that fails on the current record finds nothing and stays there.
  keep[1] = eval("{|| AMOUNT == 30}");
  keep[2] = eval("{|| AMOUNT < 20}");
  ASSERT_TRUE(ZUDBGoto(Long(3)));
  ASSERT_TRUE(ZUDBLocate(keep[1], keep[2], 0, Nil(), 1));
  EXPECT_FALSE(ZUDBFound());
  EXPECT_EQ(3u, recno());
}

TEST_F(Dbf, SeekAndRelationArgumentsArePosted) {
  make("t", {"a"});
  MyErrorClear();
  EXPECT_FALSE(ZUDBSeek(Nil(), 0));
  EXPECT_EQ(1001u, err()->dwSubCode);
  EXPECT_FALSE(ZUDBSetRelation("T", Nil(), "NAME"));
  EXPECT_EQ(1004u, err()->dwSubCode);
  EXPECT_FALSE(ZUDBSetRelation("NOSUCH", Nil(), "NAME"));
  EXPECT_EQ(1004u, err()->dwSubCode);
}

// A relation into a table without orders positions the child on the record number the
// relation gives, at every move of the parent; a copy of the parent runs with it.
TEST_F(Dbf, ARelationPositionsTheChildOnEveryMoveOfTheParent) {
  make("cust", {"one", "two", "three"});
  const uint32_t cust = ZUDBGetSelect();
  make("ord", {"w", "x", "y", "z"});
  const uint32_t ord = ZUDBGetSelect();
  const int32_t keys[] = {2, 9, 1, 3};  // record 2 of ORD names no customer
  for (int32_t r = 1; r <= 4; ++r) {
    ASSERT_TRUE(ZUDBGoto(Long(r)));
    ASSERT_TRUE(ZUDBFieldPut(2, Long(keys[r - 1])));
  }
  keep[1] = eval("{|| AMOUNT}");
  ASSERT_TRUE(ZUDBGoto(Long(1)));
  ASSERT_TRUE(ZUDBSetRelation("CUST", keep[1], "AMOUNT"));
  auto child = [&](uint32_t *rec, bool *eof) {
    ZUDBSetSelect(cust);
    *rec = recno();
    *eof = ZUDBEof() != 0;
    ZUDBSetSelect(ord);
  };
  // The child follows the parent's record at once.
  uint32_t first = 0;
  bool first_eof = true;
  child(&first, &first_eof);
  EXPECT_EQ(2u, first);
  EXPECT_FALSE(first_eof);
  struct step {
    const char *what;
    int32_t skip;  // 0: GoTop, 99: GoBottom
    uint32_t rec;
    bool eof;
  };
  const step steps[] = {{"top", 0, 2, false},   {"skip 1", 1, 4, true}, {"skip 1", 1, 1, false},
                        {"bottom", 99, 3, false}, {"skip -2", -2, 4, true}};
  for (const step &s : steps) {
    if (s.skip == 0) ASSERT_TRUE(ZUDBGoTop());
    else if (s.skip == 99) ASSERT_TRUE(ZUDBGoBottom());
    else ASSERT_TRUE(ZUDBSkip(s.skip));
    uint32_t rec = 0;
    bool eof = false;
    child(&rec, &eof);
    EXPECT_EQ(s.rec, rec) << s.what;
    EXPECT_EQ(s.eof, eof) << s.what;
  }
  // Copying the parent with its relation set.
  keep[0] = eval("{{\"NAME\",\"C\",12,0},{\"AMOUNT\",\"N\",10,2}}");
  char dst[] = "dst";
  ASSERT_TRUE(ZUDBCreate(dst, keep[0].value, drivers, 1, "DST", nullptr, 1, 0));
  const uint32_t dst_area = ZUDBGetSelect();
  ZUDBSetSelect(ord);
  const char *names[] = {"NAME", "AMOUNT"};
  std::vector<uint32_t> fl = {2};
  for (const char *n : names) fl.push_back(reinterpret_cast<uint32_t>(n));
  MyErrorClear();
  EXPECT_TRUE(ZUDBTrans(dst_area, reinterpret_cast<const ZU_NAMELIST *>(fl.data()), Nil(), Nil(), Nil(), Nil(), 0))
      << err()->dwGenCode << "/" << err()->dwSubCode;
  ZUDBSetSelect(dst_area);
  EXPECT_EQ(4u, ZUDBLastRec());
}

// Relations that lead back to the parent (A into B, B into A) position each area once per
// move instead of without end.
TEST_F(Dbf, RelationsInACircleEndTheirPositioning) {
  make("ca", {"one", "two"});
  const uint32_t a = ZUDBGetSelect();
  make("cb", {"one", "two"});
  const uint32_t b = ZUDBGetSelect();
  keep[1] = eval("{|| 2}");
  ASSERT_TRUE(ZUDBSetRelation("CA", keep[1], "2"));
  ZUDBSetSelect(a);
  keep[2] = eval("{|| 1}");
  ASSERT_TRUE(ZUDBSetRelation("CB", keep[2], "1"));
  ASSERT_TRUE(ZUDBGoBottom());
  EXPECT_EQ(2u, recno());
  ZUDBSetSelect(b);
  EXPECT_EQ(1u, recno());
}

TEST_F(Dbf, SortKeysKeepTheirOptionsAndSortOnTheField) {
  make("src", {"b", "a", "c", "a"});
  // Amounts 10, 20, 30, 40 in table order; sort by NAME descending then AMOUNT ascending.
  keep[0] = eval("{{\"NAME\",\"C\",12,0},{\"AMOUNT\",\"N\",10,2},{\"BORN\",\"D\",8,0},"
                 "{\"OK\",\"L\",1,0},{\"NOTES\",\"M\",10,0}}");
  char dst[] = "dst";
  const uint32_t src_area = ZUDBGetSelect();
  ASSERT_TRUE(ZUDBCreate(dst, keep[0].value, drivers, 1, "DST", nullptr, 1, 0));
  const uint32_t dst_area = ZUDBGetSelect();
  ZUDBSetSelect(src_area);
  const char *names[] = {"NAME", "AMOUNT", "BORN", "OK", "NOTES"};
  std::vector<uint32_t> fl = {5};
  for (const char *n : names) fl.push_back(reinterpret_cast<uint32_t>(n));
  // "NAME/D": the options are read from the whole text, also past ten characters.
  const char *k1 = "NAME      /D", *k2 = "AMOUNT";
  uint32_t kl[] = {2, reinterpret_cast<uint32_t>(k1), reinterpret_cast<uint32_t>(k2)};
  ASSERT_TRUE(ZUDBSort(dst_area, reinterpret_cast<const ZU_NAMELIST *>(fl.data()), Nil(), Nil(), Nil(),
                       Nil(), 0, reinterpret_cast<const ZU_NAMELIST *>(kl)));
  ZUDBSetSelect(dst_area);
  ASSERT_EQ(4u, ZUDBLastRec());
  std::string order;
  ASSERT_TRUE(ZUDBGoTop());
  while (!ZUDBEof()) {
    USUAL v = Nil();
    ZUDBFieldGet(2, &v);
    double d = 0;
    std::memcpy(&d, reinterpret_cast<const void *>(v.value), 8);
    order += field_text(1).substr(0, 1) + std::to_string(static_cast<int>(d)) + " ";
    ZUDBSkip(1);
  }
  EXPECT_EQ("c30 b10 a20 a40 ", order);
  // An unknown key field is posted with its text.
  ZUDBSetSelect(src_area);
  const char *bad = "NOSUCH/D";
  uint32_t kb[] = {1, reinterpret_cast<uint32_t>(bad)};
  MyErrorClear();
  EXPECT_FALSE(ZUDBSort(dst_area, reinterpret_cast<const ZU_NAMELIST *>(fl.data()), Nil(), Nil(), Nil(), Nil(),
                        0, reinterpret_cast<const ZU_NAMELIST *>(kb)));
  EXPECT_EQ(1009u, err()->dwSubCode);
}

TEST_F(Dbf, WholeRecordCopiesTransferMemosByValue) {
  make("src", {"a", "b"});
  TestString memo("the memo of the first record");
  ASSERT_TRUE(ZUDBGoTop());
  ASSERT_TRUE(ZUDBFieldPut(5, memo.usual()));
  keep[0] = eval("{{\"NAME\",\"C\",12,0},{\"AMOUNT\",\"N\",10,2},{\"BORN\",\"D\",8,0},"
                 "{\"OK\",\"L\",1,0},{\"NOTES\",\"M\",10,0}}");
  char dst[] = "dst";
  const uint32_t src_area = ZUDBGetSelect();
  ASSERT_TRUE(ZUDBCreate(dst, keep[0].value, drivers, 1, "DST", nullptr, 1, 0));
  const uint32_t dst_area = ZUDBGetSelect();
  ZUDBSetSelect(src_area);
  const char *names[] = {"NAME", "AMOUNT", "BORN", "OK", "NOTES"};
  std::vector<uint32_t> fl = {5};
  for (const char *n : names) fl.push_back(reinterpret_cast<uint32_t>(n));
  ASSERT_TRUE(ZUDBTrans(dst_area, reinterpret_cast<const ZU_NAMELIST *>(fl.data()), Nil(), Nil(), Nil(), Nil(), 0));
  // Changing the source's memo afterwards leaves the copy's memo as it was.
  ASSERT_TRUE(ZUDBGoTop());
  TestString other("changed in the source only");
  ASSERT_TRUE(ZUDBFieldPut(5, other.usual()));
  ZUDBSetSelect(dst_area);
  ASSERT_EQ(2u, ZUDBLastRec());
  ASSERT_TRUE(ZUDBGoTop());
  EXPECT_EQ("the memo of the first record", field_text(5));
}

TEST_F(Dbf, PackAndZapReplaceTheFiles) {
  make("t", {"a", "b", "c", "d"});
  ASSERT_TRUE(ZUDBGoto(Long(2)));
  ASSERT_TRUE(ZUDBDelete());
  ASSERT_TRUE(ZUDBGoto(Long(4)));
  ASSERT_TRUE(ZUDBDelete());
  ASSERT_TRUE(ZUDBPack());
  EXPECT_EQ(2u, ZUDBLastRec());
  ASSERT_TRUE(ZUDBGoBottom());
  EXPECT_EQ("c           ", field_text(1));
  EXPECT_EQ(2u, recno());
  ASSERT_TRUE(ZUDBZap());
  EXPECT_EQ(0u, ZUDBLastRec());
  EXPECT_TRUE(ZUDBEof());
  EXPECT_TRUE(ZUDBBof());
  ASSERT_TRUE(ZUDBCloseArea());
  const std::string bytes = file_bytes("T.DBF");
  const uint32_t hl = static_cast<uint8_t>(bytes[8]) | (static_cast<uint8_t>(bytes[9]) << 8);
  EXPECT_EQ(hl + 1, bytes.size());
  EXPECT_EQ(-1, access("T.DBF.zu~", F_OK)) << "no temporary file is left";
}

// Records read out of order straight from the file (forced here for a small table) show the
// changes still held in the cache: a changed page is read through the cache until it is
// written back, a new record as well.
TEST_F(Dbf, ReadsOutOfOrderSeeChangesNotYetWritten) {
  setenv("ZU_DBF_DIRECT_READS", "1", 1);
  struct unset {
    ~unset() { unsetenv("ZU_DBF_DIRECT_READS"); }
  } guard;
  const uint32_t n = 3000;  // several 32 KB pages of 42-byte records
  make("t", std::vector<std::string>(n, "old"));
  std::vector<std::string> want(n + 3, "old         ");  // by record number, from 1
  // Change every seventh record and append two, without a commit, in a scattered order.
  for (uint32_t i = 0; i < n; i += 7) {
    const uint32_t r = (i * 1543) % n + 1;
    ASSERT_TRUE(ZUDBGoto(Long(static_cast<int32_t>(r))));
    const std::string v = "new" + std::to_string(r);
    TestString t(v);
    ASSERT_TRUE(ZUDBFieldPut(1, t.usual()));
    want[r] = (v + "            ").substr(0, 12);
  }
  for (int k = 0; k < 2; ++k) {
    ASSERT_TRUE(ZUDBAppend(1));
    TestString t("appended");
    ASSERT_TRUE(ZUDBFieldPut(1, t.usual()));
    want[n + 1 + k] = "appended    ";
  }
  for (int pass = 0; pass < 2; ++pass) {  // before and after the commit
    for (uint32_t i = 0; i < n + 2; ++i) {
      const uint32_t r = (i * 2011) % (n + 2) + 1;
      ASSERT_TRUE(ZUDBGoto(Long(static_cast<int32_t>(r))));
      ASSERT_EQ(want[r], field_text(1)) << "record " << r << " pass " << pass;
    }
    ASSERT_TRUE(ZUDBCommit());
  }
}

// An append under a file lock keeps the file lock: the records before it stay writable.
TEST_F(Dbf, AnAppendUnderAFileLockKeepsIt) {
  make("fl", {"a", "b"});
  ASSERT_TRUE(ZUDBCloseArea());
  open("fl", nullptr, true);
  ASSERT_TRUE(ZUDBFlock());
  ASSERT_TRUE(ZUDBAppend(1));
  TestString c("c");
  ASSERT_TRUE(ZUDBFieldPut(1, c.usual()));
  ASSERT_TRUE(ZUDBGoto(Long(1)));
  TestString z("z");
  MyErrorClear();
  EXPECT_TRUE(ZUDBFieldPut(1, z.usual())) << err()->dwGenCode << "/" << err()->dwSubCode;
  USUAL v = Nil();
  ASSERT_TRUE(ZUDBInfo(ZU_DBI_ISFLOCK, &v));
  EXPECT_EQ(1u, v.value);
  ASSERT_TRUE(ZUDBUnlock(0, 0));
  ASSERT_TRUE(ZUDBCloseArea());
  open("fl", nullptr);
  EXPECT_EQ(3u, ZUDBLastRec());
  EXPECT_EQ("z           ", field_text(1));
}

// A file lock keeps every other user from changing the table, appends included: a second
// open of the table (its locks exclude this one's as another process's do) cannot append
// until the lock is released. The refused append waits for its lock about 10 seconds.
TEST_F(Dbf, AFileLockKeepsOthersFromAppending) {
  make("fx", {"a"});
  ASSERT_TRUE(ZUDBCloseArea());
  open("fx", "ONE", true);
  const uint32_t one = ZUDBGetSelect();
  open("fx", "TWO", true);
  const uint32_t two = ZUDBGetSelect();
  ZUDBSetSelect(one);
  ASSERT_TRUE(ZUDBFlock());
  ZUDBSetSelect(two);
  MyErrorClear();
  EXPECT_FALSE(ZUDBAppend(1));
  EXPECT_EQ(1u, ZUDBLastRec());
  ZUDBSetSelect(one);
  EXPECT_EQ(1u, ZUDBLastRec());
  ASSERT_TRUE(ZUDBUnlock(0, 0));
  ZUDBSetSelect(two);
  EXPECT_TRUE(ZUDBAppend(1));
  EXPECT_EQ(2u, ZUDBLastRec());
}

// A table whose memo file cannot be made is not left behind without it (it could not be
// opened).
TEST_F(Dbf, ACreateThatCannotMakeTheMemoFileLeavesNoTable) {
  ASSERT_EQ(0, mkdir("NOMEMO.DBT", 0700));  // the memo's name is taken by a directory
  keep[0] = eval("{{\"NAME\",\"C\",12,0},{\"NOTES\",\"M\",10,0}}");
  char name[] = "nomemo";
  MyErrorClear();
  EXPECT_FALSE(ZUDBCreate(name, keep[0].value, drivers, 1, nullptr, nullptr, 0, 0));
  EXPECT_EQ(static_cast<uint32_t>(ZU_EG_CREATE), err()->dwGenCode);
  EXPECT_EQ(-1, access("NOMEMO.DBF", F_OK));
}

// A table in an OEM code page holds its text converted; a copy into a table of the ANSI
// code page carries the text, not the stored bytes.
TEST_F(Dbf, CopiesOfAnOemTableKeepTheText) {
  struct ansi_text {
    ZU_LOGIC old = fANSI_RT;
    ~ansi_text() { fANSI_RT = old; }
  } restore;
  fANSI_RT = 1;
  keep[0] = eval("{{\"NAME\",\"C\",12,0},{\"AMOUNT\",\"N\",10,2}}");
  char src[] = "oem", dst[] = "copy";
  ASSERT_TRUE(ZUDBCreate(src, keep[0].value, drivers, 1, nullptr, nullptr, 0, 0));
  std::string bytes = file_bytes("OEM.DBF");
  bytes[29] = 0x02;  // code page 850
  write_bytes("OEM.DBF", bytes);
  ASSERT_TRUE(ZUDBCreate(dst, keep[0].value, drivers, 1, nullptr, nullptr, 0, 0));
  open("oem", nullptr);
  const uint32_t src_area = ZUDBGetSelect();
  ASSERT_TRUE(ZUDBAppend(1));
  TestString text("caf\xe9");
  ASSERT_TRUE(ZUDBFieldPut(1, text.usual()));
  open("copy", nullptr);
  const uint32_t dst_area = ZUDBGetSelect();
  ZUDBSetSelect(src_area);
  const char *names[] = {"NAME", "AMOUNT"};
  std::vector<uint32_t> fl = {2};
  for (const char *n : names) fl.push_back(reinterpret_cast<uint32_t>(n));
  ASSERT_TRUE(ZUDBTrans(dst_area, reinterpret_cast<const ZU_NAMELIST *>(fl.data()), Nil(), Nil(), Nil(), Nil(), 0));
  ZUDBSetSelect(dst_area);
  ASSERT_TRUE(ZUDBGoTop());
  EXPECT_EQ("caf\xe9        ", field_text(1));
}

// Field names keep their first 10 characters in the file: names that are equal there make
// no table (it could never be opened again); a single long name is cut and the table opens.
TEST_F(Dbf, LongFieldNamesAreCutButNeverDoubled) {
  struct names {
    const char *structure;
    bool made;
  };
  const names cases[] = {
      {"{{\"ABCDEFGHIJ1\",\"C\",5,0},{\"ABCDEFGHIJ2\",\"C\",5,0}}", false},
      {"{{\"ABCDEFGHIJ1\",\"C\",5,0},{\"abcdefghij\",\"N\",3,0}}", false},
      {"{{\"ABCDEFGHIJKLM\",\"C\",5,0},{\"ABCDEFGHI\",\"C\",5,0}}", true},
  };
  for (const names &c : cases) {
    keep[0] = eval(c.structure);
    ASSERT_EQ(ZU_T_ARRAY, keep[0].type);
    char name[] = "long";
    MyErrorClear();
    EXPECT_EQ(c.made, ZUDBCreate(name, keep[0].value, drivers, 1, nullptr, nullptr, 0, 0) != 0) << c.structure;
    if (!c.made) {
      EXPECT_NE(0u, err()->dwGenCode) << c.structure;
      EXPECT_EQ(-1, access("LONG.DBF", F_OK)) << c.structure;
      continue;
    }
    open("long", nullptr);
    EXPECT_EQ(2u, FCount());
    EXPECT_EQ("ABCDEFGHIJ", Str(FieldName(1)));
    ASSERT_TRUE(ZUDBCloseArea());
    std::remove("LONG.DBF");
  }
}

// A dBase III memo ends at its first 0x1A byte, so a text holding one cannot be kept there:
// it is refused and the memo stays as it was. A dBase IV memo file keeps the text's length
// and stores it whole.
TEST_F(Dbf, MemoTextsWithTheEndOfTextByte) {
  make("m3", {"a"});
  ASSERT_TRUE(ZUDBCloseArea());
  // The same table as dBase IV: version byte 0x8B, the memo file's block size at 20.
  std::string t = file_bytes("M3.DBF"), m = file_bytes("M3.DBT");
  t[0] = '\x8b';
  m[20] = 0;
  m[21] = 2;
  write_bytes("M4.DBF", t);
  write_bytes("M4.DBT", m);
  const std::string text("before\x1a" "after", 12);
  struct kind {
    const char *file;
    bool kept;
  };
  for (const kind &k : {kind{"m3", false}, kind{"m4", true}}) {
    open(k.file, nullptr);
    ASSERT_TRUE(ZUDBGoTop());
    TestString first("the first text");
    ASSERT_TRUE(ZUDBFieldPut(5, first.usual())) << k.file;
    TestString odd(text);
    MyErrorClear();
    EXPECT_EQ(k.kept, ZUDBFieldPut(5, odd.usual()) != 0) << k.file;
    if (!k.kept) {
      EXPECT_NE(0u, err()->dwGenCode) << k.file;
    }
    ASSERT_TRUE(ZUDBCloseArea());
    open(k.file, nullptr);
    ASSERT_TRUE(ZUDBGoTop());
    EXPECT_EQ(k.kept ? text : std::string("the first text"), field_text(5)) << k.file;
    ASSERT_TRUE(ZUDBCloseArea());
  }
}

// Damaged files open with a clear error (or read what is there), never a crash.
TEST_F(Dbf, DamagedTablesAreRefusedOrReadAsFarAsTheyGo) {
  make("good", {"a", "b", "c"});
  ASSERT_TRUE(ZUDBGoTop());
  TestString memo("memo text");
  ASSERT_TRUE(ZUDBFieldPut(5, memo.usual()));
  ASSERT_TRUE(ZUDBCloseArea());
  const std::string good = file_bytes("GOOD.DBF");
  const std::string memo_file = file_bytes("GOOD.DBT");
  const uint32_t hl = static_cast<uint8_t>(good[8]) | (static_cast<uint8_t>(good[9]) << 8);
  const uint32_t rl = static_cast<uint8_t>(good[10]) | (static_cast<uint8_t>(good[11]) << 8);
  struct damage {
    const char *what;
    std::string bytes;
    bool opens;
    uint32_t records;
  };
  std::string count_high = good;
  count_high[4] = '\x40';  // 64 records claimed, 3 there
  std::string len0 = good;
  len0[32 + 16] = 0;
  std::string past = good;
  past[8] = '\xff';
  past[9] = '\x7f';
  std::string many_fields = good.substr(0, hl - 1);  // no terminator, header cut
  const damage cases[] = {
      {"truncated header", good.substr(0, 20), false, 0},
      {"header length past the file", past, false, 0},
      {"field of length 0", len0, false, 0},
      {"fields running past the file", many_fields, false, 0},
      {"record count larger than the file", count_high, true, 3},
      {"last record cut short", good.substr(0, hl + 2 * rl + 3), true, 2},
  };
  for (const damage &c : cases) {
    write_bytes("BAD.DBF", c.bytes);
    write_bytes("BAD.DBT", memo_file);
    MyErrorClear();
    char name[] = "bad";
    const ZU_LOGIC ok = ZUDBUseArea(1, drivers, name, nullptr, 0, 1);
    EXPECT_EQ(c.opens, ok != 0) << c.what;
    if (ok) {
      EXPECT_EQ(c.records, ZUDBLastRec()) << c.what;
      ZUDBCloseArea();
    } else {
      EXPECT_NE(0u, err()->dwGenCode) << c.what;
      EXPECT_NE(nullptr, err()->pszFileName) << c.what;
    }
  }
  // A memo block past the end of the memo file and a missing memo file.
  write_bytes("BAD.DBF", good);
  write_bytes("BAD.DBT", memo_file.substr(0, 512));
  char name[] = "bad";
  ASSERT_TRUE(ZUDBUseArea(1, drivers, name, nullptr, 0, 1));
  ASSERT_TRUE(ZUDBGoTop());
  USUAL v = Nil();
  MyErrorClear();
  EXPECT_FALSE(ZUDBFieldGet(5, &v));
  EXPECT_EQ(32u, err()->dwGenCode);
  ZUDBCloseArea();
  std::remove("BAD.DBT");
  char name2[] = "bad";
  MyErrorClear();
  EXPECT_FALSE(ZUDBUseArea(1, drivers, name2, nullptr, 0, 1));
  EXPECT_EQ(21u, err()->dwGenCode);
}

// Mutated copies of a good table and memo open with an error or read whole; every field of
// every record is read (the sanitizer build reports any read outside the files' bytes).
TEST_F(Dbf, FuzzedTablesOpenOrFailCleanly) {
  make("good", {"alpha", "beta", "gamma", "delta"});
  TestString memo("a memo of some length that spans a while");
  for (int r = 1; r <= 4; r += 2) {
    ASSERT_TRUE(ZUDBGoto(Long(r)));
    ASSERT_TRUE(ZUDBFieldPut(5, memo.usual()));
  }
  ASSERT_TRUE(ZUDBCloseArea());
  const std::string table = file_bytes("GOOD.DBF"), memo_file = file_bytes("GOOD.DBT");
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  const int rounds = std::getenv("ZU_GC_STRESS") ? 40 : 300;
  for (int i = 0; i < rounds; ++i) {
    std::string t = table, m = memo_file;
    const int edits = 1 + next() % 5;
    for (int e = 0; e < edits; ++e) {
      if (next() % 3) t[next() % t.size()] = static_cast<char>(next());
      else m[next() % m.size()] = static_cast<char>(next());
    }
    if (next() % 5 == 0) t.resize(next() % t.size());
    write_bytes("FUZZ.DBF", t);
    write_bytes("FUZZ.DBT", m);
    char name[] = "fuzz";
    MyErrorClear();
    if (!ZUDBUseArea(1, drivers, name, nullptr, 0, 1)) continue;
    const uint32_t fields = FCount();
    ZUDBGoTop();
    for (int guard = 0; !ZUDBEof() && guard < 100; ++guard) {
      for (uint32_t f = 1; f <= fields; ++f) {
        USUAL v = Nil();
        ZUDBFieldGet(f, &v);
      }
      ZUDBSkip(1);
    }
    ZUDBCloseArea();
  }
}

TEST_F(Dbf, DatabaseInstructionsRunInMacros) {
  make("t", {"a", "b"});
  ASSERT_TRUE(ZUDBGoto(Long(2)));
  EXPECT_EQ(2u, eval("RecNo()").value);
  EXPECT_EQ(0u, eval("Eof()").value);
  EXPECT_EQ(0u, eval("Bof()").value);
  EXPECT_EQ("AMOUNT", Str(eval("FieldName(2)").value));
  EXPECT_EQ(4u, eval("FieldPos(\"ok\")").value);
  ASSERT_TRUE(ZUDBSkip(1));
  EXPECT_EQ(1u, eval("Eof()").value);
}

}  // namespace
