// The database layer through its exported interface, as compiled code and drivers call
// it, with the in-memory driver MEMRDD: the base algorithms (skip with filters and
// deleted records, scopes, locate, evaluation and transfer over a scope, relations,
// compiling expressions, field lists, information codes), work-area management and
// selection, driver loading failures, the settings, and field access by name from macros.
#include "helpers/macro_fixture.h"

#include <zuleno/rdd.h>
#include <zuleno/runtime.h>
#include <zuleno/staticmem.h>

#include <cerrno>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace zutest {
namespace {

#define OP(a, name) ZU_RDD_SELF(a, name)

class Db : public MacroRuntime {
 protected:
  void SetUp() override {
    unsetenv("MEMRDD_FAIL");
    MacroRuntime::SetUp();
    mem_[0] = 1;
    mem_[1] = SysAddAtom("MEMRDD");
    RegisterKid(keep_, 4, 1);
  }
  void TearDown() override {
    UnRegisterKid(keep_);
    unsetenv("MEMRDD_FAIL");
    MacroRuntime::TearDown();
  }

  // Opens a MEMRDD table in a new area; true on success.
  bool use(const std::string &name, const char *alias = nullptr, bool new_area = true) {
    std::string buf = name;
    return ZUDBUseArea(new_area, mem_, buf.data(), alias, 0, 0) == 1;
  }
  // Creates NUMS with one numeric field N holding 1 ... n, open and current.
  ZU_AREA *numbers(uint32_t n, const char *name = "NUMS", const char *field = "N") {
    keep_[0] = USUAL{ArrayCreate(1), ZU_T_ARRAY};
    keep_[1] = USUAL{ArrayCreate(4), ZU_T_ARRAY};
    ArrayPut(keep_[0].value, 1, keep_[1]);
    keep_[2] = USUAL{S(field), ZU_T_STRING};
    ArrayPut(keep_[1].value, 1, keep_[2]);
    keep_[2] = USUAL{S("N"), ZU_T_STRING};
    ArrayPut(keep_[1].value, 2, keep_[2]);
    ArrayPut(keep_[1].value, 3, Long(5));
    ArrayPut(keep_[1].value, 4, Long(0));
    std::string file = name;
    EXPECT_EQ(1, ZUDBCreate(file.data(), keep_[0].value, mem_, 1, nullptr, nullptr, 1, 0));
    keep_[0] = keep_[1] = keep_[2] = Nil();
    ZU_AREA *a = CurrentArea();
    EXPECT_NE(nullptr, a);
    if (!a) return nullptr;
    for (uint32_t i = 1; i <= n; ++i) {
      EXPECT_EQ(0, OP(a, Append)(a, 1));
      USUAL v = Long(static_cast<int32_t>(i));
      EXPECT_EQ(0, OP(a, PutValue)(a, 1, &v));
    }
    EXPECT_EQ(0, OP(a, GoTop)(a));
    return a;
  }
  static uint32_t recno(ZU_AREA *a) {
    uint32_t n = 0;
    OP(a, RecNo)(a, &n);
    return n;
  }
  // A block of the macro compiler, kept in a registered slot.
  USUAL block(const std::string &text, int slot = 2) {
    keep_[slot] = eval("{||" + text + "}");
    return keep_[slot];
  }
  void set_filter(ZU_AREA *a, const std::string &text) {
    ZU_FILTERINFO f{block(text), text.c_str()};
    ASSERT_EQ(0, OP(a, SetFilter)(a, &f));
  }
  // Record numbers met from the top forward, then from the bottom backward.
  static std::vector<uint32_t> forward(ZU_AREA *a) {
    std::vector<uint32_t> seen;
    OP(a, GoTop)(a);
    while (!a->fEof) {
      seen.push_back(recno(a));
      if (OP(a, Skip)(a, 1) != 0) break;
    }
    return seen;
  }
  static std::vector<uint32_t> backward(ZU_AREA *a) {
    std::vector<uint32_t> seen;
    OP(a, GoBottom)(a);
    while (!a->fBof && !a->fEof) {
      seen.push_back(recno(a));
      if (OP(a, Skip)(a, -1) != 0) break;
    }
    return seen;
  }
  ErrInfo &err() { return *_ZUDBErrInfoPtr(); }

  uint32_t mem_[2] = {};
  USUAL keep_[4] = {};
};

// --- skip with filters and deleted records -------------------------------------------
TEST_F(Db, SkipWithAFilterVisitsTheVisibleRecordsAndSetsTheFlags) {
  struct Case {
    const char *filter;
    std::vector<uint32_t> visible;
  } cases[] = {
      {"N > 1", {2, 3, 4, 5, 6}},                   // hides the first
      {"N < 6", {1, 2, 3, 4, 5}},                   // hides the last
      {"N == 2 .OR. N == 4 .OR. N == 6", {2, 4, 6}}, // every other
      {".F.", {}},                                  // all
  };
  ZU_AREA *a = numbers(6);
  ASSERT_NE(nullptr, a);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.filter);
    set_filter(a, c.filter);
    EXPECT_EQ(c.visible, forward(a));
    EXPECT_TRUE(a->fEof);
    // A forward skip past the last visible record leaves Bof clear; with no visible
    // record at all, GoTop sets both.
    EXPECT_EQ(c.visible.empty(), a->fBof != 0);
    std::vector<uint32_t> back(c.visible.rbegin(), c.visible.rend());
    EXPECT_EQ(back, backward(a));
    if (c.visible.empty()) {
      // With no visible record, GoTop and GoBottom both end at the end of file.
      OP(a, GoTop)(a);
      EXPECT_TRUE(a->fBof && a->fEof);
      EXPECT_EQ(7u, recno(a));
      OP(a, GoBottom)(a);
      EXPECT_TRUE(a->fBof && a->fEof);
      EXPECT_EQ(7u, recno(a));
      continue;
    }
    // A backward skip from the first visible record stays there with Bof set.
    OP(a, GoTop)(a);
    EXPECT_EQ(0, OP(a, Skip)(a, -1));
    EXPECT_EQ(c.visible.front(), recno(a));
    EXPECT_TRUE(a->fBof);
    EXPECT_FALSE(a->fEof);
    // Skip(0) at end of file does nothing.
    OP(a, GoBottom)(a);
    OP(a, Skip)(a, 1);
    ASSERT_TRUE(a->fEof);
    const uint32_t at = recno(a);
    EXPECT_EQ(0, OP(a, Skip)(a, 0));
    EXPECT_EQ(at, recno(a));
    EXPECT_TRUE(a->fEof);
  }
  EXPECT_TRUE(mc_errors.empty());
}

// With no record to stand on (an empty table, or a filter that hides every record), a
// backward skip leaves the area at the end of file: Bof and Eof both stay set.
TEST_F(Db, ABackwardSkipWithoutAVisibleRecordKeepsEof) {
  struct Case {
    uint32_t records;
    const char *filter;  // nullptr: none
  } cases[] = {{0, nullptr}, {3, ".F."}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.records);
    ZU_AREA *a = numbers(c.records, c.records ? "SOME" : "NONE");
    ASSERT_NE(nullptr, a);
    if (c.filter) set_filter(a, c.filter);
    for (int32_t n : {-1, -2}) {
      SCOPED_TRACE(n);
      EXPECT_EQ(0, OP(a, Skip)(a, n));
      EXPECT_TRUE(a->fEof);
      EXPECT_TRUE(a->fBof);
      EXPECT_EQ(c.records + 1, recno(a));
    }
    EXPECT_EQ(0, OP(a, Skip)(a, 1));
    EXPECT_TRUE(a->fEof);
  }
  EXPECT_EQ(0, ZUDBCloseAll());
}

TEST_F(Db, SetDeletedHidesErasedRecordsAndAFilterComesFirst) {
  ZU_AREA *a = numbers(6);
  ASSERT_NE(nullptr, a);
  for (uint32_t r : {1u, 4u}) {
    OP(a, Goto)(a, r);
    OP(a, Erase)(a);
  }
  SetDeleted(1, Logic(true));
  EXPECT_EQ((std::vector<uint32_t>{2, 3, 5, 6}), forward(a));
  EXPECT_EQ((std::vector<uint32_t>{6, 5, 3, 2}), backward(a));
  set_filter(a, "N > 2");
  EXPECT_EQ((std::vector<uint32_t>{3, 5, 6}), forward(a));
  SetDeleted(1, Logic(false));
  EXPECT_EQ((std::vector<uint32_t>{3, 4, 5, 6}), forward(a));
}

TEST_F(Db, SetFilterRefusesANonBlockAndClearsTheOldFilter) {
  ZU_AREA *a = numbers(3);
  ASSERT_NE(nullptr, a);
  set_filter(a, "N > 1");
  ZU_FILTERINFO f{USUAL{S("N > 2"), ZU_T_STRING}, "N > 2"};
  EXPECT_EQ(-1, OP(a, SetFilter)(a, &f));
  EXPECT_EQ(33u, err().dwGenCode);
  EXPECT_EQ(1120u, err().dwSubCode);
  EXPECT_STREQ("MEMRDD", err().pszSubSystem);
  EXPECT_EQ(0u, a->fFilter);
  EXPECT_EQ(ZU_T_NIL, a->filterBlock.type);
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), forward(a));
}

TEST_F(Db, FilterAndRelationTextsKeepAtMost255Bytes) {
  ZU_AREA *a = numbers(2);
  ASSERT_NE(nullptr, a);
  const std::string text(300, 'x');
  ZU_FILTERINFO f{block(".T."), text.c_str()};
  ASSERT_EQ(0, OP(a, SetFilter)(a, &f));
  EXPECT_EQ(255u, strlen(a->filterText));
  USUAL v = Nil();
  ASSERT_EQ(0, OP(a, Info)(a, 28, &v));
  EXPECT_EQ(text.substr(0, 255), Str(v.value));
  // A relation request whose 256 text bytes carry no zero byte.
  ASSERT_TRUE(use("CUST"));
  ZU_AREA *child = CurrentArea();
  ZU_RELINFO r{};
  r.block = block("1");
  memset(r.text, 'y', sizeof r.text);
  r.parent = a;
  r.child = child;
  ASSERT_EQ(0, OP(a, SetRel)(a, &r));
  const char *t = nullptr;
  ASSERT_EQ(0, OP(a, RelText)(a, 1, &t));
  EXPECT_EQ(std::string(255, 'y'), t);
}

// --- scopes, locate, evaluation and transfer -----------------------------------------
TEST_F(Db, SkipScopeFollowsForWhileNextRestAndRecord) {
  struct Case {
    const char *name;
    const char *for_text;
    const char *while_text;
    int32_t next;
    int32_t record;
    uint32_t rest;
    uint32_t start;
    int32_t count;
    uint32_t end;
    bool found;
  } cases[] = {
      {"RECORD", "N > 2", nullptr, 0, 3, 0, 1, 1, 3, true},
      {"RECORD failing FOR", "N > 3", nullptr, 0, 3, 0, 1, 1, 3, false},
      {"NEXT with FOR", "N == 2 .OR. N == 4", nullptr, 3, 0, 0, 1, 1, 2, true},
      {"NEXT runs out", ".F.", nullptr, 2, 0, 0, 1, 1, 3, false},
      {"whole table from the top", "N == 2 .OR. N == 4", nullptr, 0, 0, 0, 5, 2, 4, true},
      {"REST stops where WHILE fails", ".T.", "N < 4", 0, 0, 1, 1, 5, 3, true},
  };
  ZU_AREA *a = numbers(6);
  ASSERT_NE(nullptr, a);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Both blocks are made before either is copied: making one may move the other.
    block(c.for_text, 2);
    if (c.while_text) block(c.while_text, 3);
    ZU_SCOPEINFO s{};
    s.forBlock = keep_[2];
    s.whileBlock = keep_[3];
    s.next = c.next;
    if (c.record) s.record = Long(c.record);
    s.rest = c.rest;
    ASSERT_EQ(0, OP(a, SetScope)(a, &s, 0));
    ASSERT_EQ(0, OP(a, Goto)(a, c.start));
    EXPECT_EQ(0, OP(a, SkipScope)(a, 0, c.count));
    EXPECT_EQ(c.end, recno(a));
    EXPECT_EQ(c.found, a->fFound != 0);
    OP(a, ClearScope)(a, 0);
    keep_[3] = Nil();
  }
}

TEST_F(Db, LocateFindsTheFirstMatchAndContinueTheNextOnes) {
  ZU_AREA *a = numbers(6);
  ASSERT_NE(nullptr, a);
  const USUAL b = block("N > 3");
  OP(a, Goto)(a, 6);
  ASSERT_EQ(0, dbaSetLocate(a, b.value, b.type));
  ASSERT_EQ(0, OP(a, SkipScope)(a, 0, 1));
  EXPECT_EQ(4u, recno(a));
  EXPECT_TRUE(a->fFound);
  a->scope.rest = 1;  // CONTINUE goes on from here
  std::vector<uint32_t> seen;
  while (OP(a, SkipScope)(a, 0, 1) == 0 && !a->fEof) seen.push_back(recno(a));
  EXPECT_EQ((std::vector<uint32_t>{5, 6}), seen);
  // A CONTINUE past the last match, and a WHILE that ends at once, find nothing.
  EXPECT_FALSE(a->fFound);
  OP(a, Goto)(a, 4);
  a->fFound = 1;  // as a successful locate leaves it
  a->scope.whileBlock = block("N < 4", 3);
  EXPECT_EQ(0, OP(a, SkipScope)(a, 0, 1));
  EXPECT_EQ(4u, recno(a));
  EXPECT_FALSE(a->fFound);
}

TEST_F(Db, DbEvalRunsTheBlockOverTheScope) {
  struct Case {
    const char *name;
    const char *for_text;
    const char *while_text;
    int32_t next;
    int32_t record;
    uint32_t start;
    int32_t total;
  } cases[] = {
      {"all with FOR", "N > 2", nullptr, 0, 0, 4, 3 + 4 + 5 + 6},
      {"NEXT 2 from here", nullptr, nullptr, 2, 0, 2, 2 + 3},
      {"NEXT below 1 does nothing", nullptr, nullptr, -1, 0, 1, 0},
      {"WHILE from here", nullptr, "N < 4", 0, 0, 2, 2 + 3},
      {"RECORD", nullptr, nullptr, 0, 5, 1, 5},
  };
  ZU_AREA *a = numbers(6);
  ASSERT_NE(nullptr, a);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MemVarPut(S("TOTAL"), Long(0));
    // Each run collects: the blocks of the request move, and the walk reads them back.
    // All blocks are made before any is copied into the request (making one may move
    // the others).
    block("TOTAL := TOTAL + N, COLLECTNOW()", 1);
    if (c.for_text) block(c.for_text, 2);
    if (c.while_text) block(c.while_text, 3);
    ZU_DBEVALINFO r{};
    r.block = keep_[1];
    r.scope.forBlock = keep_[2];
    r.scope.whileBlock = keep_[3];
    r.scope.next = c.next;
    if (c.record) r.scope.record = Long(c.record);
    OP(a, Goto)(a, c.start);
    EXPECT_EQ(0, OP(a, DbEval)(a, &r));
    EXPECT_EQ("N:" + std::to_string(c.total), show(ZuUsualOf(MemVarGet(S("TOTAL")))));
    keep_[1] = keep_[2] = keep_[3] = Nil();
  }
  EXPECT_TRUE(mc_errors.empty());
}

TEST_F(Db, TransCopiesFieldPairsOverTheScopeAndCarriesDeletion) {
  ZU_AREA *src = numbers(6);
  ASSERT_NE(nullptr, src);
  OP(src, Goto)(src, 6);
  OP(src, Erase)(src);
  ZU_AREA *dst = numbers(0, "COPY", "M");
  ASSERT_NE(nullptr, dst);
  ZU_TRANSPAIR pair{1, 1};
  ZU_TRANSINFO t{};
  t.source = src;
  t.dest = dst;
  t.scope.forBlock = block("NUMS->N > 4");
  t.count = 1;
  t.pairs = &pair;
  ASSERT_EQ(0, OP(src, Trans)(src, &t));
  uint32_t n = 0;
  OP(dst, RecCount)(dst, &n);
  ASSERT_EQ(2u, n);
  const char *expect[] = {"N:5", "N:6"};
  for (uint32_t r = 1; r <= 2; ++r) {
    OP(dst, Goto)(dst, r);
    USUAL v = Nil();
    ASSERT_EQ(0, OP(dst, GetValue)(dst, 1, &v));
    EXPECT_EQ(expect[r - 1], show(v));
    ZU_LOGIC deleted = 0;
    OP(dst, Deleted)(dst, &deleted);
    EXPECT_EQ(r == 2, deleted != 0);
  }
}

TEST_F(Db, ARelationRepositionsTheChildWhenTheParentMoves) {
  ASSERT_TRUE(use("CUST"));
  ZU_AREA *cust = CurrentArea();
  ASSERT_TRUE(use("ORDERS"));
  ZU_AREA *orders = CurrentArea();
  ZU_RELINFO r{};
  r.block = block("CUSTNO");
  strcpy(r.text, "CUSTNO");
  r.parent = orders;
  r.child = cust;
  ASSERT_EQ(0, OP(orders, SetRel)(orders, &r));
  EXPECT_EQ(1u, cust->childCount);
  const char *names[] = {"Bob", "Ann", "Cy"};
  OP(orders, GoTop)(orders);
  for (const char *name : names) {
    SCOPED_TRACE(name);
    CollectForced();  // the relation block stays rooted in its record
    EXPECT_EQ(std::string("C:") + name + std::string(10 - strlen(name), ' '),
              show(eval("CUST->NAME")));
    OP(orders, Skip)(orders, 1);
  }
  uint32_t child_area = 0;
  EXPECT_EQ(0, OP(orders, RelArea)(orders, 1, &child_area));
  EXPECT_EQ(cust->uiArea, child_area);
  USUAL v = Nil();
  OP(orders, Info)(orders, 22, &v);
  EXPECT_EQ("N:1", show(v));
  // Closing the child unlinks the relation from its parent.
  ASSERT_EQ(1u, ZUDBSelect(cust->uiArea, nullptr));
  ASSERT_EQ(1, ZUDBCloseArea());
  v = Nil();
  OP(orders, Info)(orders, 22, &v);
  EXPECT_EQ("N:0", show(v));
  EXPECT_EQ(nullptr, orders->relations);
}

// --- compiling and checking --------------------------------------------------------------
TEST_F(Db, CompileMakesABlockOfExactlyOneExpression) {
  ASSERT_TRUE(use("CUST"));
  ZU_AREA *a = CurrentArea();
  EXPECT_EQ(0, OP(a, Compile)(a, "AGE * 2"));
  EXPECT_EQ("N:62", show(ZuUsualOf(CEval(1, a->compiled))));

  std::string longest = "1" + std::string(255, ' ');
  EXPECT_EQ(0, OP(a, Compile)(a, longest.c_str()));
  std::string too_long = longest + " ";
  EXPECT_EQ(-1, OP(a, Compile)(a, too_long.c_str()));
  EXPECT_EQ(34u, err().dwGenCode);
  EXPECT_EQ(1023u, err().dwSubCode);
  EXPECT_EQ(-1, OP(a, Compile)(a, nullptr));
  EXPECT_EQ(30u, err().dwGenCode);
  EXPECT_EQ(1022u, err().dwSubCode);

  // A text that closes the block early would run what follows it: refused whole.
  EXPECT_EQ(-1, OP(a, Compile)(a, "1}, PWNED := 1, {||2"));
  EXPECT_EQ(33u, err().dwGenCode);
  EXPECT_STREQ("1}, PWNED := 1, {||2", err().pszArg);
  MemVarPut(S("PWNED"), Long(0));
  EXPECT_EQ("N:0", show(ZuUsualOf(MemVarGet(S("PWNED")))));
  EXPECT_EQ(-1, OP(a, Compile)(a, "AGE +"));
  EXPECT_EQ(33u, err().dwGenCode);

  // The trial run names a missing field at once.
  mc_errors.clear();
  EXPECT_EQ(-1, OP(a, Compile)(a, "NOSUCHFIELD + 1"));
  EXPECT_EQ(1202u, err().dwSubCode);
  EXPECT_EQ(14u, err().dwGenCode);
  EXPECT_STREQ("NOSUCHFIELD + 1", err().pszArg);
  EXPECT_TRUE(mc_errors.empty());  // the trial generator kept it from the handler
}

TEST_F(Db, CheckBlockReportsIntoTheGivenRecord) {
  ASSERT_TRUE(use("CUST"));
  ErrInfo e{};
  EXPECT_EQ(0, CheckBlock(Nil(), 1, &e));
  EXPECT_EQ(0, CheckBlock(block("AGE + 1"), 1, &e));
  EXPECT_EQ(-1, CheckBlock(block("AGE + 'x'"), 1, &e));
  EXPECT_EQ(1219u, e.dwSubCode);
  EXPECT_NE(0u, e.dwGenCode);
  EXPECT_EQ(1u, ZUDBGetSelect());
}

// --- base operations on their own ---------------------------------------------------------
TEST_F(Db, UnsupportedOperationsNameTheDriverAndTheBaseNameEndsTheRecursion) {
  ASSERT_TRUE(use("CUST"));
  ZU_AREA *a = CurrentArea();
  EXPECT_EQ(-1, OP(a, Pack)(a));
  EXPECT_EQ(30u, err().dwGenCode);
  EXPECT_EQ(1153u, err().dwSubCode);
  EXPECT_STREQ("MEMRDD", err().pszSubSystem);
  // An area whose table holds only the base operations: SysName fails without posting.
  static ZU_AREA bare;
  memset(&bare, 0, sizeof bare);
#define ZU_RDD_OP(slot, name, params, args) bare.ops[slot] = reinterpret_cast<ZU_RDDFUNC>(&dba##name);
#include <zuleno/rddops.inc>
#undef ZU_RDD_OP
  char name[ZU_RDD_NAME] = "untouched";
  EXPECT_EQ(-1, dbaSysName(&bare, name));
  EXPECT_STREQ("untouched", name);
  EXPECT_EQ(-1, dbaGoTop(&bare));
  EXPECT_EQ(1153u, err().dwSubCode);
  EXPECT_STREQ("???DRIVER", err().pszSubSystem);
  ErrInfo e{};
  e.dwGenCode = 21;
  EXPECT_EQ(-1, dbaError(&bare, &e, 0));
  EXPECT_STREQ("???DRIVER", err().pszSubSystem);
  ZU_ORDERINFO o{};
  o.result = Long(7);
  EXPECT_EQ(-1, dbaOrderInfo(&bare, 8, &o));
  EXPECT_EQ(ZU_T_NIL, o.result.type);
}

TEST_F(Db, FieldListsAndInformationCodes) {
  ASSERT_TRUE(use("CUST"));
  ZU_AREA *a = CurrentArea();
  // The field array is full: the assertion reports it and no field is added.
  ZU_FIELD extra{};
  extra.name = SysAddAtom("EXTRA");
  mc_errors.clear();
  EXPECT_EQ(-1, OP(a, AddField)(a, &extra));
  EXPECT_EQ(5u, a->uiFieldCount);
  ASSERT_EQ(1u, mc_errors.size());
  EXPECT_EQ(32u, mc_errors[0].dwGenCode);
  // A name already in the list.
  ZU_AREA *b = numbers(0);
  ASSERT_NE(nullptr, b);
  ASSERT_EQ(0, OP(b, SetFieldExtent)(b, 2));
  ZU_FIELD f{};
  f.name = SysAddAtom("N");
  f.type = 'N';
  EXPECT_EQ(0, OP(b, AddField)(b, &f));
  EXPECT_EQ(-1, OP(b, AddField)(b, &f));
  EXPECT_EQ(1u, err().dwGenCode);
  EXPECT_EQ(1037u, err().dwSubCode);
  EXPECT_EQ(1u, b->uiFieldCount);
  ASSERT_EQ(1u, ZUDBSelect(a->uiArea, nullptr));

  struct Info {
    uint32_t code;
    const char *shown;
  } infos[] = {{2, "L:F"}, {22, "N:0"}, {25, "L:T"}, {30, "N:5"}, {31, "N:0"}, {101, "N:449"}, {33, "C:CUST"}};
  for (const Info &i : infos) {
    USUAL v = Nil();
    EXPECT_EQ(0, OP(a, Info)(a, i.code, &v)) << i.code;
    EXPECT_EQ(i.shown, show(v)) << i.code;
  }
  USUAL v = Nil();
  EXPECT_EQ(0, OP(a, Info)(a, 103, &v));
  EXPECT_EQ(reinterpret_cast<uint32_t>(a->drivers), v.value);
  EXPECT_EQ(1u, a->drivers[0]);
  EXPECT_EQ(-1, OP(a, Info)(a, 77, &v));
  EXPECT_EQ(1153u, err().dwSubCode);

  struct FInfo {
    uint32_t index, code;
    const char *shown;
  } finfos[] = {{1, 1, "C:CITY"}, {2, 2, "C:N"}, {0, 3, "N:10"}, {0, 4, "N:0"}, {0, 999, "N:5"}};
  for (const FInfo &i : finfos) {
    USUAL w = Nil();
    EXPECT_EQ(0, OP(a, FieldInfo)(a, i.index, i.code, &w));
    EXPECT_EQ(i.shown, show(w)) << i.code;
  }
  USUAL w = Long(1);
  EXPECT_EQ(-1, OP(a, FieldInfo)(a, 0, 12, &w));
  EXPECT_EQ(ZU_T_NIL, w.type);
  // Renaming a field's access name moves the name that field access sees.
  ASSERT_EQ(1u, ZUDBSelect(a->uiArea, nullptr));
  w = USUAL{S("TOWN"), ZU_T_STRING};
  EXPECT_EQ(0, OP(a, FieldInfo)(a, 1, 5, &w));
  EXPECT_EQ("C:TOWN", show(w));
  EXPECT_EQ(2u, FieldPos(S("TOWN")));
  EXPECT_EQ(0u, FieldPos(S("CITY")));
  char name[ZU_RDD_NAME] = "";
  EXPECT_EQ(0, OP(a, FieldName)(a, 2, name));
  EXPECT_STREQ("CITY", name);
}

TEST_F(Db, StoredValuesStayRootedAcrossCollections) {
  ASSERT_TRUE(use("CUST"));
  ZU_AREA *a = CurrentArea();
  USUAL b = eval("{|| Trim(NAME) + '!'}");
  EXPECT_EQ(0, OP(a, EvalBlock)(a, &b));
  b = Nil();
  EXPECT_EQ(7u, a->resultType);
  EXPECT_EQ(4u, a->resultLength);
  ZU_FILTERINFO f{eval("{|| AGE > 30}"), "AGE > 30"};
  ASSERT_EQ(0, OP(a, SetFilter)(a, &f));
  f.block = Nil();
  block("VIP", 1);
  block(".T.", 2);
  keep_[3] = USUAL{S("id"), ZU_T_STRING};
  ZU_SCOPEINFO s{};
  s.forBlock = keep_[1];
  s.whileBlock = keep_[2];
  s.record = keep_[3];
  ASSERT_EQ(0, OP(a, SetScope)(a, &s, 0));
  keep_[1] = keep_[2] = keep_[3] = Nil();
  s = ZU_SCOPEINFO{};
  EXPECT_EQ(0, OP(a, Compile)(a, "AGE + 1"));
  for (int i = 0; i < 3; ++i) {
    eval("Space(2000)");
    CollectForced();
  }
  EXPECT_TRUE(_DynCheck());
  EXPECT_EQ("C:Ann!", show(a->result));
  EXPECT_EQ("C:id", show(a->scope.record));
  EXPECT_EQ("N:32", show(ZuUsualOf(CEval(1, a->compiled))));
  EXPECT_EQ("L:T", show(ZuUsualOf(CEval(1, a->scope.forBlock))));
  a->scope.record = Nil();
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), forward(a));
}

// --- work-area management -----------------------------------------------------------------
TEST_F(Db, SelectionByNumberAndAlias) {
  ASSERT_TRUE(use("CUST"));
  ASSERT_TRUE(use("ORDERS"));
  EXPECT_EQ(2u, ZUDBGetSelect());
  uint32_t previous = 0;
  EXPECT_EQ(1, ZUDBSelect(0, &previous));  // the first free slot
  EXPECT_EQ(2u, previous);
  EXPECT_EQ(3u, ZUDBGetSelect());
  EXPECT_EQ(0, Used());
  EXPECT_EQ(0u, FieldPos(S("CITY")));  // an empty slot has no fields
  EXPECT_EQ(0u, FCount());
  EXPECT_EQ(1u, ZUDBSymSelect(SysAddAtom("CUST")));
  EXPECT_EQ(1u, ZUDBGetSelect());
  EXPECT_EQ(3u, _get_area(SysAddAtom("C")));  // a letter that names no open area
  EXPECT_EQ(1024u, _get_area(SysAddAtom("NOSUCH")));
  EXPECT_EQ(2u, _get_area(SysAddAtom("ORDERS")));
  // A number past the last slot fails before anything is registered.
  EXPECT_EQ(0, ZUDBSelect(5000, &previous));
  EXPECT_EQ(1018u, err().dwSubCode);
  EXPECT_EQ(1u, ZUDBGetSelect());
  EXPECT_EQ(2u, FieldPos(S("CITY")));
  EXPECT_EQ(5u, FCount());
  EXPECT_EQ("CUST", Str(Alias0()));

  _PushTempSelect(SysAddAtom("ORDERS"));
  EXPECT_EQ(2u, ZUDBGetSelect());
  EXPECT_EQ(0u, FieldPos(S("CITY")));
  _PushTempArea(0);
  EXPECT_EQ(3u, ZUDBGetSelect());
  _PopTempSelect();
  _PopTempSelect();
  EXPECT_EQ(1u, ZUDBGetSelect());
  mc_errors.clear();
  _PushTempSelect(SysAddAtom("NOSUCH"));
  ASSERT_EQ(1u, mc_errors.size());
  EXPECT_EQ(1010u, mc_errors[0].dwSubCode);
  _PopTempSelect();
  EXPECT_EQ(1u, ZUDBGetSelect());
  EXPECT_EQ(1u, _SetTempArea(2));
  EXPECT_EQ(2u, _RestTempSelect(1));
  mc_errors.clear();
  EXPECT_EQ(1u, _SetTempArea(1024));
  ASSERT_EQ(1u, mc_errors.size());
  EXPECT_EQ(1019u, mc_errors[0].dwSubCode);
}

TEST_F(Db, TheTemporarySelectStackRefusesAPushPastItsEnd) {
  ASSERT_TRUE(use("CUST"));
  for (int i = 0; i < 1024; ++i) _PushTempArea(2);
  EXPECT_TRUE(mc_errors.empty());
  _PushTempArea(3);  // the 1025th
  ASSERT_EQ(1u, mc_errors.size());
  EXPECT_EQ(31u, mc_errors[0].dwGenCode);
  EXPECT_EQ(2u, ZUDBGetSelect());
  _PopTempSelect();  // pairs with the refused push
  EXPECT_EQ(2u, ZUDBGetSelect());
  for (int i = 0; i < 1024; ++i) _PopTempSelect();
  EXPECT_EQ(1u, ZUDBGetSelect());
}

TEST_F(Db, UseAreaUpperCasesTheNameAndRefusesWhatDoesNotFit) {
  char name[] = "cust";
  ASSERT_EQ(1, ZUDBUseArea(1, mem_, name, nullptr, 0, 0));
  EXPECT_STREQ("CUST", name);
  EXPECT_EQ("CUST", Str(Alias0()));
  // A constant name is upper-cased in a copy instead of faulting.
  ASSERT_EQ(1, ZUDBUseArea(1, mem_, const_cast<char *>("orders"), "o2", 0, 0));
  EXPECT_EQ("O2", Str(Alias0()));
  struct Case {
    std::string name;
  } refused[] = {{std::string(262, 'A')}, {"dir/" + std::string(256, 'B')}, {"CUST.TOOLONGX"}};
  for (Case &c : refused) {
    SCOPED_TRACE(c.name.size());
    const uint32_t before = ZUDBGetSelect();
    EXPECT_EQ(0, ZUDBUseArea(1, mem_, c.name.data(), "X", 0, 0));
    EXPECT_EQ(21u, err().dwGenCode);
    EXPECT_EQ(before, ZUDBGetSelect());
  }
  EXPECT_EQ(0, ZUDBUseArea(1, mem_, nullptr, "X", 0, 0));
  EXPECT_EQ(1005u, err().dwSubCode);
}

TEST_F(Db, ASecondTableUnderAnAliasInUseIsRefused) {
  ASSERT_TRUE(use("CUST"));
  EXPECT_FALSE(use("ORDERS", "CUST"));
  EXPECT_EQ(1011u, err().dwSubCode);
  EXPECT_EQ(2u, ZUDBGetSelect());  // the new area stays empty
  EXPECT_EQ(0, Used());
  EXPECT_EQ(1u, ZUDBSymSelect(SysAddAtom("CUST")));
  EXPECT_EQ(1, Used());
  EXPECT_EQ(SysAddAtom("CUST"), _ZUDBSymbols()[1]);
}

TEST_F(Db, FailedOpensAndCreatesFreeTheirAreaAndLeaveTheSlotEmpty) {
  // Error texts take static memory too (a table that is recycled, so bounded); a leaked
  // area record would add at least its 972 bytes on every round.
  ASSERT_TRUE(use("CUST"));  // the driver and its records are loaded once
  ASSERT_EQ(1, ZUDBCloseArea());
  const auto grows_less_than_an_area = [](const std::function<void()> &round) {
    round();
    const uint32_t before = MemTotal();
    for (int i = 0; i < 20; ++i) round();
    const int32_t grown = static_cast<int32_t>(MemTotal() - before);
    EXPECT_LT(grown, 972);
    return grown < 972;
  };
  setenv("MEMRDD_FAIL", "open", 1);
  EXPECT_TRUE(grows_less_than_an_area([this] { EXPECT_FALSE(use("CUST")); }));
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(use("CUST"));
    EXPECT_EQ(nullptr, CurrentArea());
    EXPECT_EQ(0, Used());
    EXPECT_EQ(0u, _ZUDBSymbols()[ZUDBGetSelect()]);
  }
  EXPECT_TRUE(grows_less_than_an_area([this] {
    char file[] = "NEWT";
    EXPECT_EQ(0, ZUDBCreate(file, 0, mem_, 1, nullptr, nullptr, 1, 0));
    EXPECT_EQ(nullptr, CurrentArea());
  }));
  unsetenv("MEMRDD_FAIL");
  EXPECT_TRUE(grows_less_than_an_area([this] { EXPECT_FALSE(use("NOSUCHTABLE")); }));
  setenv("MEMRDD_FAIL", "close", 1);
  EXPECT_TRUE(grows_less_than_an_area([this] {
    unsetenv("MEMRDD_FAIL");
    ASSERT_TRUE(use("CUST"));
    setenv("MEMRDD_FAIL", "close", 1);
    EXPECT_EQ(0, ZUDBCloseArea());
    EXPECT_EQ(nullptr, CurrentArea());
  }));
  unsetenv("MEMRDD_FAIL");
  EXPECT_EQ(0, ZUDBCloseArea());
  EXPECT_EQ(35u, err().dwGenCode);
}

TEST_F(Db, CloseAllClosesEveryAreaAndSelectsTheFirst) {
  ASSERT_TRUE(use("CUST"));
  ASSERT_TRUE(use("ORDERS"));
  EXPECT_EQ(0, ZUDBCloseAll());  // 0: none failed
  EXPECT_EQ(1u, ZUDBGetSelect());
  EXPECT_EQ(0, Used());
  EXPECT_EQ(1024u, _get_area(SysAddAtom("ORDERS")));
}

// A commit of every area fails when any area's commit fails, wherever that area stands.
int32_t ZU_STDCALL flush_ok(ZU_AREA *) { return 0; }
TEST_F(Db, CommitAllFailsWhenAnyAreaFails) {
  // MEMRDD leaves Flush to the base layer, which does not support it; the area given a
  // working Flush commits.
  for (int failing = 1; failing <= 2; ++failing) {
    SCOPED_TRACE(failing);
    ZU_AREA *first = numbers(1, "FIRST");
    ZU_AREA *second = numbers(1, "SECOND");
    ASSERT_TRUE(first && second);
    ZU_AREA *good = failing == 1 ? second : first;
    good->ops[ZU_RDDS_Flush] = reinterpret_cast<ZU_RDDFUNC>(&flush_ok);
    MyErrorClear();
    EXPECT_EQ(0, ZUDBCommitAll());
    EXPECT_EQ(static_cast<uint32_t>(ZU_EG_WRONGOPS), err().dwGenCode);
    EXPECT_EQ(0, ZUDBCloseAll());
  }
}

TEST_F(Db, DriverLoadingFailures) {
  struct Case {
    const char *name;
    uint32_t gen, sub;
    const char *file;  // nullptr: not checked
  } cases[] = {
      {"NOSUCHDRV", 21, 1030, "NOSUCHDRV.RDD"},
      {"NOINIT", 12, 1039, "NOINIT.RDD"},
      {"../MEMRDD", 21, 1030, nullptr},
      {"sub/MEMRDD", 21, 1030, nullptr},
      {"MEMRDD.RDD.RDD", 21, 1030, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t list[2] = {1, SysAddAtom(c.name)};
    char file[] = "CUST";
    EXPECT_EQ(0, ZUDBUseArea(1, list, file, nullptr, 0, 0));
    EXPECT_EQ(c.gen, err().dwGenCode);
    EXPECT_EQ(c.sub, err().dwSubCode);
    if (c.file) {
      EXPECT_STREQ(c.file, err().pszFileName);
    }
    if (c.gen == 21 && c.file) {
      EXPECT_EQ(static_cast<uint32_t>(ENOENT), err().dwOsCode);
    }
    EXPECT_EQ(nullptr, CurrentArea());
  }
  // The library without an entry point was unloaded again.
  std::ifstream maps("/proc/self/maps");
  std::string all((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  EXPECT_EQ(std::string::npos, all.find("NOINIT.RDD"));
  // A driver whose RDDINIT refuses: its own error is posted.
  setenv("MEMRDD_FAIL", "init", 1);
  EXPECT_FALSE(use("CUST"));
  EXPECT_EQ(1099u, err().dwSubCode);
  EXPECT_STREQ("MEMRDD", err().pszSubSystem);
  unsetenv("MEMRDD_FAIL");
  EXPECT_TRUE(use("CUST"));
  EXPECT_EQ("MEMRDD", Str(ZUDBRddName()));
  EXPECT_EQ(1u, ZUDBRddCount(0));
  uint32_t list[3] = {2, 0, 0};
  EXPECT_EQ(1, ZUDBRddList(list, 0));
  EXPECT_EQ(SysAddAtom("MEMRDD"), list[1]);
}

TEST_F(Db, SettingsAndInit) {
  USUAL v = Nil();
  ZuSetting(102, &v);
  EXPECT_EQ("C:KORVEL", show(v));
  v = Long(5);
  EXPECT_EQ(1, ZUDBRDDInfo(50, &v));
  EXPECT_EQ(ZU_T_NIL, v.type);
  v = USUAL{S("abc"), ZU_T_STRING};
  ZUDBRDDInfo(150, &v);
  EXPECT_EQ(ZU_T_NIL, v.type);  // the old value
  CollectForced();
  v = Nil();
  ZUDBRDDInfo(150, &v);
  EXPECT_EQ("C:abc", show(v));
  v = Nil();
  ZUDBRDDInfo(113, &v);
  EXPECT_EQ("N:1252", show(v));
  EXPECT_EQ("KORVEL", Str(ZUDBRddSetDefault("quillo")));
  EXPECT_EQ("QUILLO", Str(ZUDBRddSetDefault(nullptr)));
  EXPECT_EQ("QUILLO", Str(ZUDBRddName()));  // no area open: the default
  ErrInfo t{};
  t.dwArgNum = 9;
  EXPECT_EQ(-1, ZUDBInit(&t, 99));
  EXPECT_EQ(1036u, t.dwSubCode);
  EXPECT_EQ(32u, t.dwGenCode);
  EXPECT_EQ(0u, t.dwArgNum);
  // The switches live in the settings store: the answer is the value before the call, and a
  // LOGIC argument stores the value and sets setting 106.
  IndexHPLock(1, Logic(false));
  EXPECT_EQ("L:F", show(ZuUsualOf(IndexHPLock(0))));
  EXPECT_EQ("L:F", show(ZuUsualOf(IndexHPLock(1, Logic(true)))));
  EXPECT_EQ("L:T", show(ZuUsualOf(IndexHPLock(0))));
  v = Nil();
  ZUDBRDDInfo(106, &v);
  EXPECT_EQ("L:T", show(v));
  IndexHPLock(1, Logic(false));
  NewIndexLock(1, Logic(false));
  EXPECT_EQ("L:F", show(ZuUsualOf(NewIndexLock(1, Long(1)))));  // not a LOGIC: nothing set
  v = Nil();
  ZUDBRDDInfo(107, &v);
  EXPECT_EQ("L:F", show(v));
}

TEST_F(Db, LockFunctionsExcludeASecondHandle) {
  char path[] = "/tmp/zu_db_locks_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  const uint32_t h1 = FOpen2(path, ZU_FO_READWRITE | ZU_FO_SHARED);
  const uint32_t h2 = FOpen2(path, ZU_FO_READWRITE | ZU_FO_SHARED);
  ASSERT_NE(0xFFFFFFFFu, h1);
  ASSERT_NE(0xFFFFFFFFu, h2);
  ZU_LOCKDESC a{h1, 0, 3, 0, 1000000, 10};
  ZU_LOCKDESC b{h2, 0, 3, 0, 1000000, 10};
  EXPECT_EQ(1, NetRlck(&a, 5));
  EXPECT_EQ(0, NetRlck(&b, 5));
  EXPECT_EQ(1, NetRlck(&b, 6));
  EXPECT_EQ(0, NetFlck(&b));  // the file range covers both record locks
  EXPECT_EQ(1, NetRunl(&a, 5));
  EXPECT_EQ(1, NetRlck(&b, 5));
  EXPECT_EQ(1, NetAlck(&a));  // the base byte
  EXPECT_EQ(0, NetAlck(&b));  // after its retries
  EXPECT_EQ(0, IndexExclLock(&b));
  EXPECT_EQ(1, NetAunl(&a));
  EXPECT_EQ(1, IndexExclLock(&b));
  EXPECT_EQ(1, IndexExclUnlock(&b));
  EXPECT_EQ(0u, GetLockTries(1));
  FClose(h1);
  FClose(h2);
  unlink(path);
}

// --- field access by name ------------------------------------------------------------------
TEST_F(Db, FieldAccessFromMacros) {
  ASSERT_TRUE(use("CUST"));
  ASSERT_TRUE(use("ORDERS"));
  struct Case {
    const char *text;
    const char *shown;
  } reads[] = {
      {"CUST->NAME", "C:Ann       "},
      {"CUST->AGE", "N:31"},
      {"ITEM", "C:pen       "},          // a bare name: a field of the current area
      {"FIELD->CUSTNO", "N:2"},
      {"ORDERS->ITEM", "C:pen       "},
      {"(1)->CITY", "C:Oslo      "},
      {"CUST->(Trim(NAME) + CITY)", "C:AnnOslo      "},
      {"A->VIP", "L:T"},
      {"('cust')->NAME", "C:Ann       "},  // an area computed at run time: a name
      {"(3 - 2)->AGE", "N:31"},             // or a number
  };
  for (const Case &c : reads) EXPECT_EQ(c.shown, show(eval(c.text))) << c.text;
  EXPECT_EQ(2u, ZUDBGetSelect());  // every temporary selection was undone
  EXPECT_EQ("C:Zed", show(eval("CUST->NAME := 'Zed'")));
  EXPECT_EQ("C:Zed       ", show(eval("CUST->NAME")));
  eval("FIELD->ITEM := 'nib'");
  EXPECT_EQ("C:nib       ", show(eval("ITEM")));
  // A bare name assigns a memory variable unless the field store switch is on.
  eval("ITEM := 'var'");
  EXPECT_EQ("C:nib       ", show(eval("FIELD->ITEM")));
  EXPECT_EQ("C:var", show(eval("M->ITEM")));
  EXPECT_EQ("L:F", show(ZuUsualOf(SetFieldStore(1, Logic(true)))));
  eval("ITEM := 'cap'");
  EXPECT_EQ("C:cap       ", show(eval("FIELD->ITEM")));
  SetFieldStore(1, Logic(false));
  EXPECT_TRUE(mc_errors.empty());
  mc_errors.clear();
  EXPECT_EQ("U", show(eval("CUST->NOSUCH")));
  ASSERT_EQ(1u, mc_errors.size());
  EXPECT_EQ(14u, mc_errors[0].dwGenCode);
  EXPECT_EQ(2u, ZUDBGetSelect());
  // An unknown alias raises the argument error; when the handler returns, the read gives
  // NIL, not the field of that name in the current area.
  mc_errors.clear();
  EXPECT_EQ("U", show(eval("NOAREA->ITEM")));
  ASSERT_EQ(1u, mc_errors.size());
  EXPECT_EQ(1019u, mc_errors[0].dwSubCode);
  eval("NOAREA->ITEM := 'lost'");
  EXPECT_EQ("C:cap       ", show(eval("ITEM")));
  EXPECT_EQ(2u, ZUDBGetSelect());
}

TEST_F(Db, FieldEntriesSelectTemporarily) {
  ASSERT_TRUE(use("CUST"));
  ASSERT_TRUE(use("ORDERS"));
  const uint32_t name = SysAddAtom("NAME"), item = SysAddAtom("ITEM");
  EXPECT_EQ("C:pen       ", show(ZuUsualOf(FieldGetAlias(SysAddAtom("ORDERS"), item))));
  EXPECT_EQ("C:Ann       ", show(ZuUsualOf(FieldGetArea(1, name))));
  EXPECT_EQ(2u, ZUDBGetSelect());
  mc_errors.clear();
  EXPECT_EQ("U", show(ZuUsualOf(FieldGetArea(1, item))));
  ASSERT_EQ(1u, mc_errors.size());
  EXPECT_EQ(14u, mc_errors[0].dwGenCode);
  EXPECT_EQ(zutest::kAtomFieldGetArea, mc_errors[0].symFunc);
  EXPECT_EQ(2u, ZUDBGetSelect());
  keep_[0] = USUAL{S("memory"), ZU_T_STRING};
  const TestString item_name("ITEM");
  MemVarPut(item_name.value(), keep_[0]);
  EXPECT_EQ("C:memory", show(ZuUsualOf(FieldGetSelect(USUAL{S("m"), ZU_T_STRING}, item))));
  EXPECT_EQ("C:pen       ", show(ZuUsualOf(FieldGetSelect(Nil(), item))));
  EXPECT_EQ("C:Ann       ", show(ZuUsualOf(FieldGetSelect(USUAL{S("cust"), ZU_T_STRING}, name))));
  EXPECT_EQ("C:Ann       ", show(ZuUsualOf(FieldGetSelect(Long(1), name))));
  FieldPutArea(1, name, USUAL{S("Abe"), ZU_T_STRING});
  EXPECT_EQ("C:Abe       ", show(ZuUsualOf(FieldGetArea(1, name))));
  // A field block over another area reads and assigns there.
  keep_[1] = ZuUsualOf(FieldWBlockSym(name, 1));
  EXPECT_EQ("C:Abe       ", show(ZuUsualOf(Eval(1, keep_[1]))));
  keep_[2] = USUAL{S("Ace"), ZU_T_STRING};
  Eval(2, keep_[1], keep_[2]);
  EXPECT_EQ("C:Ace       ", show(ZuUsualOf(FieldGetArea(1, name))));
  EXPECT_EQ(2u, ZUDBGetSelect());
  EXPECT_EQ(0u, FieldSym(0));
  EXPECT_EQ(0u, FieldSym(3));
  EXPECT_EQ(item, FieldSym(2));
  EXPECT_EQ("ITEM", Str(FieldName(2)));
  _PushTempUsual(USUAL{S("cust"), ZU_T_STRING});
  EXPECT_EQ(1u, ZUDBGetSelect());
  _PopTempSelect();
  _PushTempUsual(Long(1));
  EXPECT_EQ(1u, ZUDBGetSelect());
  _PopTempSelect();
  EXPECT_EQ(2u, ZUDBGetSelect());
  // A field of an area written at end of file stores nothing.
  ZU_AREA *a = CurrentArea();
  OP(a, Goto)(a, 99);
  FieldPutAlias(SysAddAtom("ORDERS"), item, USUAL{S("lost"), ZU_T_STRING});
  OP(a, GoTop)(a);
  for (uint32_t r = 1; r <= 3; ++r) {
    OP(a, Goto)(a, r);
    EXPECT_NE("C:lost      ", show(eval("ITEM")));
  }
}

}  // namespace
}  // namespace zutest
