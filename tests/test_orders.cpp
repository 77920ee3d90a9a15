// Orders of KORVEL through the database commands, as compiled code calls them: seeks (exact,
// soft, last) on numeric descending and date keys, scopes, the order information the
// commands and programs ask for, and an order made over a creation scope.
#include "helpers/runtime.h"

#include <zuleno/zuleno.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace zutest;

USUAL eval(const std::string &text) {
  TestString t(text);
  const uint32_t code = MCompile(t.value());
  EXPECT_NE(0u, code) << text;
  if (!code) return Nil();
  return ZuUsualOf(MExec(code));
}

// A FLOAT made in dynamic memory; callers hand it straight to the command that reads it.
USUAL Float(double v, uint32_t decimals) { return USUAL{MyDalFloatVal(v, decimals), ZU_T_FLOAT}; }

class Orders : public Runtime {
 protected:
  char dir[64] = "/tmp/zuordXXXXXX";
  std::string old_cwd;
  uint32_t drivers[3] = {2, 0, 0};
  USUAL keep[4] = {};

  void SetUp() override {
    char cwd[4096];
    old_cwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
    ASSERT_NE(nullptr, mkdtemp(dir));
    ASSERT_EQ(0, chdir(dir));
    Runtime::SetUp();
    drivers[1] = SysAddAtom("ZULEDBF");
    drivers[2] = SysAddAtom("KORVEL");
    RegisterKid(keep, 4, 1);
    // N(8,2) values and dates (0 = empty) in table order.
    keep[0] = eval("{{\"N\",\"N\",8,2},{\"D\",\"D\",8,0}}");
    char name[] = "t";
    ASSERT_TRUE(ZUDBCreate(name, keep[0].value, drivers, 1, nullptr, nullptr, 0, 0));
    char name2[] = "t";
    ASSERT_TRUE(ZUDBUseArea(1, drivers, name2, nullptr, 0, 0));
    const int cents[] = {250, -1050, 0, 250, 9999, -1, 400};
    const uint32_t days[] = {2460000, 0, 2459000, 2461000, 0, 2459500, 2460500};
    for (size_t i = 0; i < sizeof cents / sizeof cents[0]; ++i) {
      ASSERT_TRUE(ZUDBAppend(1));
      ASSERT_TRUE(ZUDBFieldPut(1, Float(cents[i] / 100.0, 2)));
      ASSERT_TRUE(ZUDBFieldPut(2, USUAL{days[i], ZU_T_DATE}));
    }
    ASSERT_TRUE(ZUDBCommit());
  }
  void TearDown() override {
    ZUDBCloseAll();
    UnRegisterKid(keep);
    Runtime::TearDown();
    if (chdir(old_cwd.c_str()) != 0) return;
    std::string cmd = std::string("rm -rf ") + dir;
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
  }
  void create(const char *bag, const char *key, bool descending = false, bool unique = false,
              ZU_ORDERCOND *cond = nullptr) {
    ZU_ORDERCOND c{};
    if (!cond) {
      c.descending = descending;
      cond = &c;
    }
    ASSERT_TRUE(ZUDBOrdCreate(bag, Nil(), key, Nil(), unique, cond)) << key;
  }
  uint32_t recno() {
    const USUAL r = ZuUsualOf(ZUDBRecno());
    return r.value;
  }
  std::vector<uint32_t> walk() {
    std::vector<uint32_t> out;
    EXPECT_TRUE(ZUDBGoTop());
    while (!ZUDBEof() && out.size() < 100) {
      out.push_back(recno());
      EXPECT_TRUE(ZUDBSkip(1));
    }
    return out;
  }
  std::vector<uint32_t> walk_back() {
    std::vector<uint32_t> out;
    EXPECT_TRUE(ZUDBGoBottom());
    while (!ZUDBBof() && out.size() < 100) {
      out.push_back(recno());
      EXPECT_TRUE(ZUDBSkip(-1));
    }
    return out;
  }
  USUAL info(uint32_t code, USUAL in = Nil()) {
    keep[1] = in;
    EXPECT_TRUE(ZUDBOrderInfo(code, nullptr, Nil(), &keep[1]));
    return keep[1];
  }
};

// A key that names a field alone (in any case, blanks around) is read from the field; any
// other key runs its block; both give the order of their values. (As text, the collation
// weighs the digits before the signs and blanks: 0.00, -0.01, -10.50, 2.50, ...)
TEST_F(Orders, FieldNamesAndExpressionsMakeTheSameOrders) {
  // 99.99, 4.00, 2.50 (1, 4), 0, -0.01, -10.50 from the top; ties by record number.
  const std::vector<uint32_t> down = {5, 7, 1, 4, 3, 6, 2}, up = {2, 6, 3, 1, 4, 7, 5};
  const struct {
    const char *bag, *key;
    std::vector<uint32_t> want;
  } cases[] = {{"E1", "N", up}, {"E2", " n ", up}, {"E3", "-N", down}, {"E4", "N * 2 - 1", up},
               {"E5", "Str(N, 8, 2)", {3, 6, 2, 1, 4, 7, 5}}};
  for (const auto &c : cases) {
    create(c.bag, c.key);
    EXPECT_EQ(c.want, walk()) << c.key;
    const USUAL sound = info(900);  // the page check of the new order
    EXPECT_TRUE(sound.type == ZU_T_LOGIC && sound.value) << c.key;
  }
}

// A locale comparison that orders texts backwards (byte order reversed).
int32_t ZU_STDCALL backwards(uint32_t, uint32_t, const char *a, int32_t la, const char *b, int32_t lb) {
  const int c = std::memcmp(a, b, static_cast<size_t>(std::min(la, lb)));
  const int d = c ? c : (la > lb) - (la < lb);
  return d < 0 ? ZU_CMP_GREATER : d > 0 ? ZU_CMP_LESS : ZU_CMP_EQUAL;
}

// Text orders are made in the order of the comparison in force: the collation's sort keys
// stand in for it only while it is the built-in one.
TEST_F(Orders, TextOrdersFollowAReplacedComparison) {
  ASSERT_TRUE(fDict_RT);
  keep[2] = eval("{{\"S\",\"C\",3,0}}");
  char name[] = "c", name2[] = "c";
  ASSERT_TRUE(ZUDBCreate(name, keep[2].value, drivers, 1, nullptr, nullptr, 0, 0));
  ASSERT_TRUE(ZUDBUseArea(1, drivers, name2, nullptr, 0, 0));
  for (const char *text : {"b", "a", "c", "ab"}) {
    ASSERT_TRUE(ZUDBAppend(1));
    TestString v(text);
    ASSERT_TRUE(ZUDBFieldPut(1, v.usual()));
  }
  ASSERT_TRUE(ZUDBCommit());
  create("BYS", "S");
  EXPECT_EQ((std::vector<uint32_t>{2, 4, 1, 3}), walk());
  struct hook {
    void *old = NationBuiltinHook(0, reinterpret_cast<void *>(backwards));
    ~hook() { NationBuiltinHook(0, old); }
  } guard;
  create("BACK", "S");
  EXPECT_EQ((std::vector<uint32_t>{3, 1, 4, 2}), walk());
  const USUAL sound = info(900);  // the tree agrees with the comparison it is searched with
  EXPECT_TRUE(sound.type == ZU_T_LOGIC && sound.value);
}

// Text orders over keys that share their first bytes, that weigh alike at the first level
// (case, accents, ignored signs and blanks) or that hold bytes of every kind come out as
// the comparison in force orders them, ties by record number, both ways.
TEST_F(Orders, TextOrdersAgreeWithTheComparisonOverSharedBeginnings) {
  ASSERT_TRUE(fDict_RT);
  const std::vector<std::vector<std::string>> sets = {
      {"AB-0010", "AB-0002", "AB-0010", "ab-0002", "AB-00 2", "AB-0002x", "AB-\xe9" "0", "AB-e0", "AB-E0"},
      {"same", "same", "same"},
      {"x\x01y", "x y", "xy", "x-y", "X\x7fY", "x\xffy", "x\x80y", "", "x"},
  };
  keep[2] = eval("{{\"S\",\"C\",9,0}}");
  char name[] = "p", name2[] = "p";
  ASSERT_TRUE(ZUDBCreate(name, keep[2].value, drivers, 1, nullptr, nullptr, 0, 0));
  ASSERT_TRUE(ZUDBUseArea(1, drivers, name2, nullptr, 0, 0));
  int bag = 0;
  for (const auto &texts : sets) {
    ASSERT_TRUE(ZUDBZap());
    std::vector<std::string> padded;
    for (const std::string &text : texts) {
      ASSERT_TRUE(ZUDBAppend(1));
      TestString v(text);
      ASSERT_TRUE(ZUDBFieldPut(1, v.usual()));
      padded.push_back((text + std::string(9, ' ')).substr(0, 9));
    }
    ASSERT_TRUE(ZUDBCommit());
    for (bool descending : {false, true}) {
      std::vector<uint32_t> want;
      for (uint32_t r = 1; r <= padded.size(); ++r) want.push_back(r);
      std::stable_sort(want.begin(), want.end(), [&](uint32_t x, uint32_t y) {
        const int32_t c = _Tcmp(padded[x - 1].c_str(), padded[y - 1].c_str(), 9);
        return descending ? c > 0 : c < 0;
      });
      const std::string tag = "P" + std::to_string(++bag);
      create(tag.c_str(), "S", descending);
      EXPECT_EQ(want, walk()) << tag << (descending ? " descending" : "");
    }
  }
}

TEST_F(Orders, NumericDescendingWalksAndSeeks) {
  create("BYN", "N", true);
  // 99.99, 4.00, 2.50 (1, 4), 0, -0.01, -10.50
  const std::vector<uint32_t> order = {5, 7, 1, 4, 3, 6, 2};
  EXPECT_EQ(order, walk());
  EXPECT_EQ(std::vector<uint32_t>(order.rbegin(), order.rend()), walk_back());
  struct seek_case {
    double key;
    bool soft, last;
    bool found;
    uint32_t rec;  // 0: end of file
  } cases[] = {
      {99.99, false, false, true, 5},  {-10.5, false, false, true, 2},  {2.5, false, false, true, 1},
      {2.5, false, true, true, 4},     {3.0, false, false, false, 0},   {3.0, true, false, false, 1},
      {100.0, true, false, false, 5},  {-20.0, true, false, false, 0},  {-20.0, false, false, false, 0},
      {3.0, true, true, false, 1},
  };
  for (const seek_case &c : cases) {
    ZUDBGoTop();
    CurrentArea()->scope.driver[0] = c.last;
    ASSERT_TRUE(ZUDBSeek(Float(c.key, 2), c.soft)) << c.key;
    CurrentArea()->scope.driver[0] = 0;
    EXPECT_EQ(c.found, ZUDBFound() != 0) << c.key << " soft " << c.soft << " last " << c.last;
    if (c.rec) EXPECT_EQ(c.rec, recno()) << c.key << " soft " << c.soft << " last " << c.last;
    else EXPECT_TRUE(ZUDBEof()) << c.key;
  }
  // A seek of a text in a numeric order is refused, not answered.
  TestString s("x");
  EXPECT_FALSE(ZUDBSeek(s.usual(), 0));
}

TEST_F(Orders, DateKeysWithEmptyDatesFirstAndScopes) {
  create("BYD", "D");
  EXPECT_EQ((std::vector<uint32_t>{2, 5, 3, 6, 1, 7, 4}), walk());
  // Scope 2459500 .. 2460500: records 6, 1, 7.
  info(ZU_DBOI_SCOPETOP, USUAL{2459500, ZU_T_DATE});
  info(ZU_DBOI_SCOPEBOTTOM, USUAL{2460500, ZU_T_DATE});
  EXPECT_EQ((std::vector<uint32_t>{6, 1, 7}), walk());
  EXPECT_EQ((std::vector<uint32_t>{7, 1, 6}), walk_back());
  EXPECT_EQ(3u, info(ZU_DBOI_KEYCOUNT).value);
  // A seek outside the scope finds nothing.
  ASSERT_TRUE(ZUDBSeek(USUAL{2461000, ZU_T_DATE}, 0));
  EXPECT_FALSE(ZUDBFound());
  ASSERT_TRUE(ZUDBSeek(USUAL{2460000, ZU_T_DATE}, 0));
  EXPECT_TRUE(ZUDBFound());
  EXPECT_EQ(2u, info(ZU_DBOI_POSITION).value);  // counted inside the scope
  // Soft seeks outside the scope: below it, its first record; above it, the end.
  ASSERT_TRUE(ZUDBSeek(USUAL{2459000, ZU_T_DATE}, 1));
  EXPECT_FALSE(ZUDBFound());
  EXPECT_EQ(6u, recno());
  ASSERT_TRUE(ZUDBSeek(USUAL{2461000, ZU_T_DATE}, 1));
  EXPECT_TRUE(ZUDBEof());
  EXPECT_EQ(2459500u, info(ZU_DBOI_SCOPETOPCLEAR).value);
  EXPECT_EQ(2460500u, info(ZU_DBOI_SCOPEBOTTOMCLEAR).value);
  EXPECT_EQ(7u, info(ZU_DBOI_KEYCOUNT).value);
  EXPECT_EQ(7u, walk().size());
}

TEST_F(Orders, OrderInformation) {
  ZU_ORDERCOND c{};
  c.forBlock = eval("{|| N > 0}");
  c.forText = "N > 0";
  RegisterKid(&c.forBlock, 1, 1);  // the command evaluates it on trial, which may move it
  create("BYN", "N", false, true, &c);
  UnRegisterKid(&c.forBlock);
  EXPECT_EQ((std::vector<uint32_t>{1, 7, 5}), walk());  // FOR N > 0, 2.50 once (unique)
  struct text_case {
    uint32_t code;
    const char *want;
  } texts[] = {{ZU_DBOI_EXPRESSION, "N"}, {ZU_DBOI_CONDITION, "N > 0"}, {ZU_DBOI_NAME, "BYN"},
               {ZU_DBOI_BAGNAME, "BYN"},  {ZU_DBOI_BAGEXT, ".KIX"},     {ZU_DBOI_KEYTYPE, "N"}};
  for (const text_case &t : texts) {
    const USUAL v = info(t.code);
    ASSERT_EQ(ZU_T_STRING, v.type) << t.code;
    EXPECT_EQ(t.want, Str(v.value)) << t.code;
  }
  EXPECT_EQ(1u, info(ZU_DBOI_UNIQUE).value);
  EXPECT_EQ(0u, info(ZU_DBOI_ISDESC).value);
  EXPECT_EQ(1u, info(ZU_DBOI_ISCOND).value);
  EXPECT_EQ(1u, info(ZU_DBOI_NUMBER).value);
  EXPECT_EQ(3u, info(ZU_DBOI_KEYCOUNT).value);
  EXPECT_EQ(".KIX", Str(ZUDBOrdBagExt()));
  // Focus away and back: the natural order, then the order by name.
  uint32_t previous = 0;
  ASSERT_TRUE(ZUDBOrdSetFocus(nullptr, Long(0), &previous));
  EXPECT_EQ("BYN", Str(previous));
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}), walk());
  TestString byn("BYN");
  ASSERT_TRUE(ZUDBOrdSetFocus(nullptr, byn.usual(), &previous));
  EXPECT_EQ(3u, walk().size());
  // A change moves the record in the order; a record leaving the FOR leaves the order and
  // a unique key passes to the next record that has it.
  ASSERT_TRUE(ZUDBGoto(Long(1)));
  ASSERT_TRUE(ZUDBFieldPut(1, Float(-5.0, 2)));
  ASSERT_TRUE(ZUDBCommit());
  EXPECT_EQ((std::vector<uint32_t>{4, 7, 5}), walk());
  ASSERT_TRUE(ZUDBGoto(Long(5)));
  ASSERT_TRUE(ZUDBFieldPut(1, Float(1.0, 2)));
  ASSERT_TRUE(ZUDBCommit());
  EXPECT_EQ((std::vector<uint32_t>{5, 4, 7}), walk());
  ASSERT_TRUE(ZUDBOrdListRebuild());
  EXPECT_EQ((std::vector<uint32_t>{5, 4, 7}), walk());
  ASSERT_TRUE(ZUDBOrdDestroy(nullptr, byn.usual()));
  EXPECT_NE(0, access("BYN.KIX", F_OK));  // its file is gone
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}), walk());
}

TEST_F(Orders, CreationScopeAndBadKeys) {
  // NEXT 3 from record 2: records 2, 3, 4 only.
  ZU_ORDERCOND c{};
  c.next = 3;
  ASSERT_TRUE(ZUDBGoto(Long(2)));
  create("PART", "N", false, false, &c);
  EXPECT_EQ((std::vector<uint32_t>{2, 3, 4}), walk());
  // Keys that cannot be ordered are refused with the reason.
  EXPECT_FALSE(ZUDBOrdCreate("BAD", Nil(), "{1}", Nil(), 0, nullptr));
  EXPECT_NE(0u, _ZUDBErrInfoPtr()->dwGenCode);
  EXPECT_FALSE(ZUDBOrdCreate("BAD", Nil(), "Space(300)", Nil(), 0, nullptr));
  EXPECT_NE(0u, _ZUDBErrInfoPtr()->dwGenCode);
}

}  // namespace
