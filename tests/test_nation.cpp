// Nation support through its exported functions: the case, class, code-page and collation
// tables checked byte by byte against Python's codecs and locale (tests/scripts/
// nation_tables.py), CompString and _Tcmp at their edges in both collation modes, the record
// order over signed extremes and many fields, Descend, character stepping, the comparison
// hooks, the default library's texts, and switching libraries with SetNatDLL (missing file,
// a library that refuses, one without NATINIT, one without NATEXIT, a file found only in
// the current directory) and with NationExit / NationInit.
#include "helpers/pcode_fixture.h"
#include "helpers/runtime.h"

#include <zuleno/nation.h>

#include <dlfcn.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

using namespace zutest;

namespace {

std::deque<TestString> test_strings;
uint32_t T(const std::string &s) {
  test_strings.emplace_back(s);
  return test_strings.back().value();
}

// The runtime collates in the locale when the process can have it (the test runs in the
// same kind of process as the runtime).
bool locale_present() {
  locale_t l = newlocale(LC_COLLATE_MASK, "en_US.CP1252", static_cast<locale_t>(nullptr));
  if (l) freelocale(l);
  return l != nullptr;
}

// The directory of the running test (the runtime and the libraries lie there).
std::string bin_directory() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  path[n] = 0;
  std::string p(path);
  return p.substr(0, p.rfind('/') + 1);
}

std::string text(uint32_t s) { return Str(s); }

class Nation : public PcodeRuntime {
 protected:
  void SetUp() override {
    PcodeRuntime::SetUp();
    saved_dict = fDict_RT;
  }
  void TearDown() override {
    fDict_RT = saved_dict;
    PcodeRuntime::TearDown();
    test_strings.clear();
  }
  ZU_LOGIC saved_dict = 1;
};

// --- the tables against Python ----------------------------------------------------------------
TEST_F(Nation, TablesAgreeWithPythonCodecsAndLocale) {
  // Case, classes and conversions of every byte, and the collation order of the 256
  // one-character strings as CompString sorts them (ties by byte value), with the order
  // Descend must mirror.
  fDict_RT = 1;
  std::vector<int> order(256);
  for (int c = 0; c < 256; ++c) order[c] = c;
  std::vector<uint32_t> one(256);
  for (int c = 0; c < 256; ++c) one[c] = T(std::string(1, static_cast<char>(c)));
  std::stable_sort(order.begin(), order.end(),
                   [&](int x, int y) { return CompString(one[x], one[y]) < 0; });
  std::vector<int> rank(256);
  for (int r = 0; r < 256; ++r) rank[order[r]] = r;

  const std::string path = testing::TempDir() + "nation_tables.txt";
  std::ofstream out(path);
  out << "collation " << (locale_present() ? "locale" : "bytes") << "\n";
  for (int c = 0; c < 256; ++c) {
    char buf[2] = {static_cast<char>(c), 0};
    const uint32_t up = Upper(T(std::string(1, static_cast<char>(c))));
    const uint32_t low = Lower(T(std::string(1, static_cast<char>(c))));
    const uint32_t s = one[c];
    char oem, ansi;
    Ansi2OemBuff(&oem, buf, 1);
    Oem2AnsiBuff(&ansi, buf, 1);
    out << c << ' ' << int(reinterpret_cast<uint8_t *>(up)[0]) << ' '
        << int(reinterpret_cast<uint8_t *>(low)[0]) << ' ' << IsUpper(s) << IsLower(s)
        << IsAlpha(s) << IsAlphaNum(s) << ' ' << int(static_cast<uint8_t>(oem)) << ' '
        << int(static_cast<uint8_t>(ansi)) << ' ' << rank[c] << '\n';
    // Descend maps a byte to the byte of the mirrored rank.
    const uint32_t d = static_cast<uint32_t>(Descend(USUAL{s, ZU_T_STRING}));
    EXPECT_EQ(order[255 - rank[c]], reinterpret_cast<uint8_t *>(d)[0]) << "byte " << c;
  }
  out.close();
  const std::string cmd = "python3 " + std::string(ZU_SOURCE_DIR) +
                          "/tests/scripts/nation_tables.py " + path;
  EXPECT_EQ(0, system(cmd.c_str())) << cmd;
}

// --- collation ---------------------------------------------------------------------------------
TEST_F(Nation, CompStringEdges) {
  struct cmp_case {
    const char *a, *b;  // nullptr: the null string
    int dict, bytes;    // expected with fDict_RT TRUE (when the locale is there) and FALSE
  };
  const std::string nul_b("a\0b", 3), nul_c("a\0c", 3), nul_end("a\0", 2);
  const cmp_case cases[] = {
      {nullptr, nullptr, 0, 0}, {nullptr, "", 0, 0},  {nullptr, "a", -1, -1},
      {"a", nullptr, 0, 0},     {"", "a", -1, -1},    {"a", "", 0, 0},
      {"abc", "ab", 0, 0},      {"ab", "abc", -1, -1}, {"abc", "abc", 0, 0},
      {"a", "B", -1, 1},        {"Z", "a", 1, -1},    {"\xe9", "f", -1, 1},
      {"f", "\xe9", 1, -1},
  };
  const bool loc = locale_present();
  for (const cmp_case &c : cases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " vs " + (c.b ? c.b : "(null)"));
    const uint32_t a = c.a ? T(c.a) : 0, b = c.b ? T(c.b) : 0;
    fDict_RT = 0;
    EXPECT_EQ(c.bytes, CompString(a, b));
    fDict_RT = 1;
    EXPECT_EQ(loc ? c.dict : c.bytes, CompString(a, b));
  }
  // Zero bytes inside the texts are characters like any other, in both modes.
  for (ZU_LOGIC dict : {0u, 1u}) {
    fDict_RT = dict;
    EXPECT_EQ(-1, CompString(T(nul_b), T(nul_c)));
    EXPECT_EQ(1, CompString(T(nul_c), T(nul_b)));
    EXPECT_EQ(0, CompString(T(nul_end), T("a")));
    EXPECT_EQ(-1, CompString(T("a"), T(nul_end)));
    EXPECT_EQ(0, _Tcmp("abc", "abd", 2));
    EXPECT_EQ(-1, _Tcmp("abc", "abd", 3));
    EXPECT_EQ(1, _Tcmp("abd", "abc", 3));
    EXPECT_EQ(0, _Tcmp("x", "y", 0));
  }
}

// --- record order ----------------------------------------------------------------------------
struct record {
  int32_t number;
  char bytes[2];
  char text[3];
  char key[3];
};

TEST_F(Nation, RecordOrderComparesWithoutOverflow) {
  const ZU_SORTFIELD signed_up[] = {{offsetof(record, number), 4, ZU_SF_SIGNED}};
  const ZU_SORTFIELD signed_down[] = {{offsetof(record, number), 4, ZU_SF_SIGNED | ZU_SF_DESCEND}};
  struct order_case {
    int32_t a, b;
    bool up, down;  // _SOrder(a, b) ascending and descending
  };
  const order_case cases[] = {
      {INT_MIN, INT_MAX, true, false}, {INT_MAX, INT_MIN, false, true},
      {-1, INT_MAX, true, false},      {INT_MIN, 1, true, false},
      {INT_MAX, -2, false, true},      {INT_MIN, INT_MIN, false, false},
      {0, 0, false, false},
  };
  for (const order_case &c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
    const record a{c.a, {}, {}, {}}, b{c.b, {}, {}, {}};
    _SOrderInit(signed_up, 1);
    EXPECT_EQ(c.up, _SOrder(&a, &b) != 0);
    _SOrderInit(signed_down, 1);
    EXPECT_EQ(c.down, _SOrder(&a, &b) != 0);
  }
  // No fields: every record equal, so nothing sorts before anything (a strict order).
  const record x{1, {}, {}, {}}, y{2, {}, {}, {}};
  _SOrderInit(nullptr, 0);
  EXPECT_FALSE(_SOrder(&x, &y));
  EXPECT_FALSE(_SOrder(&y, &x));
}

TEST_F(Nation, RecordOrderFieldKinds) {
  const ZU_SORTFIELD fields[] = {
      {offsetof(record, bytes), 2, ZU_SF_BYTES},
      {offsetof(record, text), 3, ZU_SF_NOCASE},
      {offsetof(record, key), 3, 0},
  };
  _SOrderInit(fields, 3);
  auto rec = [](const char *bytes, const char *text, const char *key) {
    record r{};
    memcpy(r.bytes, bytes, 2);
    memcpy(r.text, text, 3);
    memcpy(r.key, key, 3);
    return r;
  };
  for (ZU_LOGIC dict : {0u, 1u}) {
    fDict_RT = dict;
    SCOPED_TRACE(dict ? "dictionary" : "bytes");
    // Raw bytes compare unsigned: 0xFF after 0x01.
    record a = rec("\x01\x00", "aaa", "aaa"), b = rec("\xff\x00", "aaa", "aaa");
    EXPECT_TRUE(_SOrder(&a, &b));
    EXPECT_FALSE(_SOrder(&b, &a));
    // Case does not count in the second field; the third decides then.
    a = rec("xx", "abc", "aab");
    b = rec("xx", "ABC", "aac");
    EXPECT_TRUE(_SOrder(&a, &b));
    EXPECT_FALSE(_SOrder(&b, &a));
    a = rec("xx", "abd", "aaa");
    b = rec("xx", "ABC", "zzz");
    EXPECT_FALSE(_SOrder(&a, &b)) << "abd sorts after ABC whatever the case";
    EXPECT_TRUE(_SOrder(&b, &a));
    // Equal records: neither sorts before the other.
    EXPECT_FALSE(_SOrder(&a, &a));
  }
  // More fields than the inline room: only the last one differs.
  std::vector<ZU_SORTFIELD> many;
  for (uint32_t i = 0; i < 40; ++i) many.push_back({i, 1, ZU_SF_BYTES});
  _SOrderInit(many.data(), static_cast<uint32_t>(many.size()));
  many.clear();  // the runtime keeps its own copy
  char r1[40], r2[40];
  memset(r1, 'a', sizeof r1);
  memset(r2, 'a', sizeof r2);
  r2[39] = 'b';
  EXPECT_TRUE(_SOrder(r1, r2));
  EXPECT_FALSE(_SOrder(r2, r1));
}

// --- Descend -----------------------------------------------------------------------------------
TEST_F(Nation, DescendOfEachType) {
  EXPECT_TRUE(same(Long(-5), ZuUsualOf(Descend(Long(5)))));
  EXPECT_TRUE(same(Long(INT_MIN), ZuUsualOf(Descend(Long(INT_MIN)))));
  EXPECT_TRUE(same(U(6364425 - 2451545, ZU_T_DATE), ZuUsualOf(Descend(U(2451545, ZU_T_DATE)))));
  EXPECT_TRUE(same(Logic(false), ZuUsualOf(Descend(Logic(true)))));
  EXPECT_TRUE(same(Logic(true), ZuUsualOf(Descend(Logic(false)))));
  EXPECT_TRUE(same(Nil(), ZuUsualOf(Descend(Nil()))));
  EXPECT_TRUE(same(U(7, ZU_T_SYMBOL), ZuUsualOf(Descend(U(7, ZU_T_SYMBOL)))));
  // A FLOAT: a new one of the opposite sign that keeps the display decimals.
  alignas(4) static ZU_FLOATBLOCK f = {{2, 0, 0x80 | ZU_K_FLOAT, 0, 0}, 2.5};
  const USUAL d = ZuUsualOf(Descend(U(reinterpret_cast<uint32_t>(&f.value), ZU_T_FLOAT)));
  ASSERT_EQ(ZU_T_FLOAT, d.type);
  ASSERT_NE(reinterpret_cast<uint32_t>(&f.value), d.value);
  double v;
  memcpy(&v, reinterpret_cast<const void *>(d.value), sizeof v);
  EXPECT_EQ(-2.5, v);
  EXPECT_EQ(2, reinterpret_cast<const ZU_FLOATHDR *>(d.value - 8)->decimals);
  EXPECT_EQ(2.5, f.value) << "the argument is not changed";
}

TEST_F(Nation, DescendTwiceGivesTheStringBack) {
  // Every byte once, in a block of its own (longer than the test strings hold).
  static struct alignas(4) {
    ZU_BLOCKHDR hdr;
    char text[257];
  } block = {{256, 0x80 | ZU_K_STRING, 0, 0}, {}};
  std::string all(256, 0);
  for (int c = 0; c < 256; ++c) all[c] = block.text[c] = static_cast<char>(c);
  const uint32_t src = reinterpret_cast<uint32_t>(block.text);
  for (ZU_LOGIC dict : {0u, 1u}) {
    fDict_RT = dict;
    // The source lives in dynamic memory and is rooted: Descend's copy may move it.
    USUAL held[2] = {{SClone(src), ZU_T_STRING}, {0, ZU_T_NIL}};
    RegisterKid(held, 2, 1);
    held[1] = ZuUsualOf(Descend(held[0]));
    ASSERT_EQ(ZU_T_STRING, held[1].type);
    EXPECT_NE(held[0].value, held[1].value);
    EXPECT_EQ(all, text(held[0].value)) << "the argument is not changed";
    const std::string once = text(held[1].value);
    if (!dict) {
      for (int c = 0; c < 256; ++c) EXPECT_EQ(255 - c, static_cast<uint8_t>(once[c]));
    }
    std::string sorted_once = once;
    std::sort(sorted_once.begin(), sorted_once.end());
    std::string sorted_all = all;
    std::sort(sorted_all.begin(), sorted_all.end());
    EXPECT_EQ(sorted_all, sorted_once) << "a permutation of the bytes";
    const USUAL twice = ZuUsualOf(Descend(held[1]));
    EXPECT_EQ(all, text(twice.value));
    UnRegisterKid(held);
  }
  // fDict FALSE turns the collation around for byte order: "a" < "b" becomes greater.
  fDict_RT = 0;
  const uint32_t da = static_cast<uint32_t>(Descend(U(T("a"), ZU_T_STRING)));
  USUAL keep = {da, ZU_T_STRING};
  RegisterKid(&keep, 1, 1);
  const uint32_t db = static_cast<uint32_t>(Descend(U(T("b"), ZU_T_STRING)));
  EXPECT_EQ(1, CompString(keep.value, db));
  UnRegisterKid(&keep);
  EXPECT_EQ(0u, static_cast<uint32_t>(Descend(U(0, ZU_T_STRING))));
}

TEST_F(Nation, PcodeDescendUsesTheNationFunction) {
  const std::string data = "\n.string s \"Zuleno\"\n";
  EXPECT_EQ("Zuleno", text_of(run("PUSHSTRCOPY s\nDESCEND\nDESCEND\nEND" + data)));
  fDict_RT = 0;
  const USUAL once = run("PUSHSTRCOPY s\nDESCEND\nEND" + data);
  ASSERT_EQ(ZU_T_STRING, once.type);
  EXPECT_EQ(static_cast<uint8_t>(255 - 'Z'), static_cast<uint8_t>(text_of(once)[0]));
  EXPECT_TRUE(same(Long(-7), run("PUSHSHORT 7\nDESCEND\nEND")));
  EXPECT_TRUE(pc_errors.empty());
}

// --- case, stepping, code pages --------------------------------------------------------------
TEST_F(Nation, CaseMappingInPlaceAndByCharacter) {
  USUAL s = {SClone(T("abc\xe9\xff")), ZU_T_STRING};
  RegisterKid(&s, 1, 1);
  EXPECT_EQ(s.value, Upper(s.value)) << "in place: the STRING itself is the answer";
  EXPECT_EQ("ABC\xc9\x9f", text(s.value));
  EXPECT_EQ(s.value, LowerA(s.value));
  EXPECT_EQ("abc\xe9\xff", text(s.value));
  UnRegisterKid(&s);
  EXPECT_EQ(0u, Upper(0));
  EXPECT_EQ(0u, Lower(0));
  char psz[] = "stra\xdf" "e \xb5";
  EXPECT_EQ(psz, __UpperPsz(psz));
  EXPECT_STREQ("STRA\xdf" "E \xb5", psz) << "sharp s and micro sign have no capital here";
  // One character: the full mapping with the dictionary setting, ASCII only without it.
  fDict_RT = 1;
  EXPECT_EQ(0xC9u, _UpCase(0xE9));
  EXPECT_EQ(0xE9u, _LowCase(0xC9));
  fDict_RT = 0;
  EXPECT_EQ(0xE9u, _UpCase(0xE9));
  EXPECT_EQ('A', _UpCase('a'));
  EXPECT_EQ('z', _LowCase('Z'));
  EXPECT_EQ(0x8140u, _UpCase(0x8140)) << "a double-byte code is no single character";
  EXPECT_FALSE(IsUpper(0));
  EXPECT_FALSE(IsAlphaNum(0));
  EXPECT_TRUE(IsAlphaNum(T("7x")));
  EXPECT_FALSE(IsAlpha(T("7x")));
}

TEST_F(Nation, CharacterStepping) {
  const uint32_t s = T("abc");
  EXPECT_EQ(0u, _NPrevI(0));
  EXPECT_EQ(2u, _NPrevI(3));
  EXPECT_EQ(1u, _NNextI(s, 0));
  EXPECT_EQ(3u, _NNextI(s, 2));
  EXPECT_EQ(3u, _NNextI(s, 3)) << "stays at the length";
  EXPECT_EQ(0u, _NNextI(0, 5));
  EXPECT_EQ(uint32_t('b'), _NGet(s, 1));
  EXPECT_EQ(0u, _NGet(s, 3));
  EXPECT_EQ(0u, _NGet(s, 1000));
  EXPECT_EQ(s, _NPut(s, 1, 'X'));
  EXPECT_EQ("aXc", text(s));
  _NPut(s, 3, 'Y');  // beyond the characters: the zero byte stays
  EXPECT_EQ(0, reinterpret_cast<const char *>(s)[3]);
  const char *p = "ab";
  EXPECT_EQ(p + 1, DbcsNext(p));
  EXPECT_EQ(p + 2, DbcsNext(p + 2)) << "the zero byte ends the text";
  EXPECT_EQ(p + 1, DbcsPrev(p, p + 2));
  EXPECT_EQ(p, DbcsPrev(p, p));
}

TEST_F(Nation, CodePageConversions) {
  const uint32_t s = T("\xe9\x80 A");
  const uint32_t oem = Ansi2Oem(s);
  EXPECT_EQ(std::string("\x82?", 2) + " A", text(oem)) << "the euro sign has no OEM form";
  EXPECT_EQ("\xe9\x80 A", text(s)) << "a new STRING";
  EXPECT_EQ("\xe9? A", text(Oem2Ansi(T("\x82? A"))));
  EXPECT_EQ(0u, Ansi2Oem(0));
  EXPECT_EQ(0u, Oem2Ansi(0));
  USUAL w = {SClone(T("\xc9t\xe9")), ZU_T_STRING};
  RegisterKid(&w, 1, 1);
  EXPECT_EQ(w.value, Ansi2OemA(w.value));
  EXPECT_EQ("\x90t\x82", text(w.value));
  EXPECT_EQ(w.value, Oem2AnsiA(w.value));
  EXPECT_EQ("\xc9t\xe9", text(w.value));
  UnRegisterKid(&w);
  EXPECT_EQ(0u, Ansi2OemA(0));
  char buf[4] = "\x82\x90x";
  EXPECT_EQ(buf, Oem2AnsiBuff(buf, buf, 2));
  EXPECT_STREQ("\xe9\xc9x", buf) << "converts exactly n bytes";
}

// --- hooks ------------------------------------------------------------------------------------
int32_t ZU_STDCALL always_greater(uint32_t, uint32_t, const char *, int32_t, const char *, int32_t) {
  return ZU_CMP_GREATER;
}
int32_t ZU_STDCALL always_less(const char *, uint32_t, const char *, uint32_t) { return -1; }

TEST_F(Nation, ComparisonHooksReplaceTheCollation) {
  const uint32_t a = T("a"), b = T("b");
  fDict_RT = 1;
  const USUAL hook{reinterpret_cast<uint32_t>(&always_greater), ZU_T_PTR};
  const USUAL before = ZuUsualOf(SetWinCompFunc(1, hook));
  ASSERT_EQ(ZU_T_PTR, before.type);
  ASSERT_NE(0u, before.value);
  EXPECT_EQ(1, CompString(a, b));
  // Without an argument (or with one that is not a PTR) nothing changes.
  EXPECT_EQ(hook.value, ZuUsualOf(SetWinCompFunc(0)).value);
  EXPECT_EQ(hook.value, ZuUsualOf(SetWinCompFunc(1, Long(3))).value);
  EXPECT_EQ(hook.value, ZuUsualOf(SetWinCompFunc(1, before)).value);
  EXPECT_EQ(-1, CompString(a, b));

  fDict_RT = 0;
  const USUAL skel{reinterpret_cast<uint32_t>(&always_less), ZU_T_PTR};
  const USUAL skel_before = ZuUsualOf(SetSkelCompFunc(1, skel));
  ASSERT_NE(0u, skel_before.value);
  EXPECT_EQ(-1, CompString(b, a));
  SetSkelCompFunc(1, skel_before);
  EXPECT_EQ(1, CompString(b, a));

  // A hook set while a library is in use goes with it.
  SetWinCompFunc(1, hook);
  ASSERT_TRUE(SetNatDLL("NATGOOD.DLL"));
  fDict_RT = 1;
  EXPECT_EQ(-1, CompString(a, b));
}

// --- the default library and switching -------------------------------------------------------
TEST_F(Nation, DefaultLibraryTexts) {
  EXPECT_EQ("ZULENATN.DLL", text(GetNatDLL()));
  EXPECT_EQ("English (Windows-1252, OEM 850)", text(NVersion()));
  EXPECT_EQ("bound error", text(ErrString(2)));
  EXPECT_EQ("unknown error", text(ErrString(55)));
  EXPECT_EQ("unknown error", text(ErrString(0xFFFFFFFFu)));
  EXPECT_EQ("error without a description", text(ErrString(6)));
  EXPECT_EQ("File not found", text(DosErrString(2)));
  EXPECT_EQ("Sharing violation: the file is in use", text(DosErrString(32)));
  EXPECT_EQ("Unknown operating-system error", text(DosErrString(259)));
  EXPECT_STREQ("January", _GetStringDXAX(4096));
  EXPECT_STREQ("Saturday", _GetStringDXAX(4114));
  EXPECT_STREQ("Y/N", _GetStringDXAX(8202));
  EXPECT_STREQ("Processor exception: stack overflow", _GetStringDXAX(17366));
  EXPECT_STREQ("", _GetStringDXAX(1));
  // Every number the runtime asks for has a text.
  const uint32_t asked[] = {4115, 8193, 8197, 8198, 8201, 16439, 16441, 16708,
                            16964, 16965, 16966, 16967, 16968};
  for (uint32_t n : asked) EXPECT_STRNE("", _GetStringDXAX(n)) << n;
  for (uint32_t n = 4096; n <= 4114; ++n) EXPECT_STRNE("", _GetStringDXAX(n)) << n;
  for (uint32_t g = 0; g < 55; ++g) EXPECT_STRNE("", _GetStringDXAX(16384 + g)) << g;
  for (uint32_t e = 0; e < 259; ++e) EXPECT_STRNE("", _GetStringDXAX(16448 + e)) << e;
  for (uint32_t n = 17349; n <= 17368; ++n) EXPECT_STRNE("", _GetStringDXAX(n)) << n;
}

TEST_F(Nation, PutErrorTakesTheDescriptionFromTheLibrary) {
  ErrInfo r{};
  r.dwGenCode = 35;
  r.dwSubCode = 1050;
  PutError(&r);
  EXPECT_STREQ("No table in use", _ZUDBErrInfoPtr()->pszDescription);
  r.dwSubCode = 4321;  // no text: the caller's own description stays
  r.pszDescription = "own words";
  PutError(&r);
  EXPECT_STREQ("own words", _ZUDBErrInfoPtr()->pszDescription);
}

TEST_F(Nation, SetNatDLLToAMissingFileKeepsTheLibrary) {
  const std::string version = text(NVersion());
  EXPECT_FALSE(SetNatDLL("NOSUCHNAT.DLL"));
  EXPECT_FALSE(SetNatDLL(""));
  EXPECT_FALSE(SetNatDLL(nullptr));
  EXPECT_FALSE(SetNatDLL(std::string(300, 'x').c_str()));
  EXPECT_EQ("ZULENATN.DLL", text(GetNatDLL()));
  EXPECT_EQ(version, text(NVersion()));
  EXPECT_TRUE(pc_errors.empty());
}

TEST_F(Nation, SetNatDLLRefusesADamagedLibraryBeforeTheLoaderSeesIt) {
  // Copies of the default library cut short or damaged: each is refused (FALSE, the default
  // library in use afterwards) instead of faulting inside the loader half-way through a load.
  Dl_info self;
  ASSERT_NE(0, dladdr(reinterpret_cast<void *>(&SetNatDLL), &self));
  std::string lib = self.dli_fname;
  lib = lib.substr(0, lib.rfind('/') + 1) + "ZULENATN.DLL";
  std::ifstream in(lib, std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(whole.size(), 4096u);
  std::string not_elf = whole;
  not_elf[1] = 'X';
  std::string elf64 = whole;
  elf64[4] = 2;  // ELFCLASS64
  struct Case {
    const char *name;
    std::string bytes;
  } const cases[] = {
      {"headers only", whole.substr(0, 64)},
      {"cut in the middle", whole.substr(0, whole.size() / 2)},
      {"cut at the end", whole.substr(0, whole.size() - 16)},
      {"no ELF magic", not_elf},
      {"another class", elf64},
  };
  const std::string version = text(NVersion());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = testing::TempDir() + "NATCUT.DLL";
    std::ofstream(path, std::ios::binary) << c.bytes;
    EXPECT_FALSE(SetNatDLL(path.c_str()));
    EXPECT_EQ("ZULENATN.DLL", text(GetNatDLL()));
    EXPECT_EQ(version, text(NVersion()));
    std::remove(path.c_str());
  }
  // The same cut file handed to the loader directly (not through the runtime): the fault
  // inside the loader ends the process with a clear message rather than becoming a runtime
  // error the program would carry on from, with the loader half-way through a load.
  const std::string cut = testing::TempDir() + "NATCUT2.DLL";
  std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2);
  EXPECT_EXIT(dlopen(cut.c_str(), RTLD_NOW), ::testing::ExitedWithCode(255),
              "inside the dynamic loader; the program ends");
  std::remove(cut.c_str());

  // The whole file still loads from anywhere.
  const std::string path = testing::TempDir() + "NATWHOLE.DLL";
  std::ofstream(path, std::ios::binary) << whole;
  EXPECT_TRUE(SetNatDLL(path.c_str()));
  EXPECT_EQ(version, text(NVersion()));
  std::remove(path.c_str());
}

TEST_F(Nation, SetNatDLLSwitchesAndBack) {
  ASSERT_TRUE(SetNatDLL("NATGOOD.DLL"));
  EXPECT_EQ("NATGOOD.DLL", text(GetNatDLL()));
  EXPECT_EQ("Test nation", text(NVersion()));
  EXPECT_STREQ("Month one", _GetStringDXAX(4096));
  EXPECT_EQ("", text(ErrString(2))) << "that library has no such text";
  USUAL s = {SClone(T("abc")), ZU_T_STRING};
  RegisterKid(&s, 1, 1);
  Upper(s.value);
  EXPECT_EQ("###", text(s.value)) << "the library's own Upper is in the table";
  ASSERT_TRUE(SetNatDLL("ZULENATN.DLL"));
  EXPECT_EQ("English (Windows-1252, OEM 850)", text(NVersion()));
  memcpy(reinterpret_cast<char *>(s.value), "abc", 3);
  Upper(s.value);
  EXPECT_EQ("ABC", text(s.value));
  UnRegisterKid(&s);
  // Beside the runtime, too, a name that is not there as written matches regardless of
  // case (from a directory where the file search cannot find it).
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, chdir(testing::TempDir().c_str()));
  const ZU_LOGIC lower_ok = SetNatDLL("natgood.dll");
  ASSERT_EQ(0, chdir(cwd));
  EXPECT_TRUE(lower_ok);
  EXPECT_EQ("Test nation", text(NVersion()));
  EXPECT_TRUE(pc_errors.empty());
}

TEST_F(Nation, ALibraryThatRefusesLeavesTheTableInForce) {
  // NATREFUS writes its own Upper into the table it is given and sets a comparison hook of
  // its own, then refuses: neither may outlive it (the hook would point into an unloaded
  // library).
  const uint32_t hook_before = ZuUsualOf(SetSkelCompFunc(0)).value;
  EXPECT_FALSE(SetNatDLL("NATREFUS.DLL"));
  EXPECT_EQ(hook_before, ZuUsualOf(SetSkelCompFunc(0)).value);
  fDict_RT = 0;
  EXPECT_EQ(-1, CompString(T("a"), T("b")));
  EXPECT_EQ("ZULENATN.DLL", text(GetNatDLL()));
  EXPECT_EQ("English (Windows-1252, OEM 850)", text(NVersion()));
  USUAL s = {SClone(T("abc")), ZU_T_STRING};
  RegisterKid(&s, 1, 1);
  Upper(s.value);
  EXPECT_EQ("ABC", text(s.value));
  UnRegisterKid(&s);
  EXPECT_TRUE(pc_errors.empty()) << "refusing is no error";
}

TEST_F(Nation, ALibraryWithoutEntryPointsRaises) {
  EXPECT_FALSE(SetNatDLL("NATNOINI.DLL"));
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(21u, pc_errors[0].dwGenCode);
  EXPECT_EQ(SysAddAtom("NATIONINIT"), pc_errors[0].symFunc);
  EXPECT_EQ("ZULENATN.DLL", text(GetNatDLL()));
  EXPECT_EQ("English (Windows-1252, OEM 850)", text(NVersion()));

  // A library without NATEXIT starts, but cannot be left: it stays in use.
  pc_errors.clear();
  ASSERT_TRUE(SetNatDLL("NATNOEXT.DLL"));
  EXPECT_FALSE(SetNatDLL("ZULENATN.DLL"));
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(22u, pc_errors[0].dwGenCode);
  EXPECT_EQ(SysAddAtom("NATIONEXIT"), pc_errors[0].symFunc);
  EXPECT_EQ("NATNOEXT.DLL", text(GetNatDLL()));
  EXPECT_EQ("Test nation", text(NVersion()));
  pc_errors.clear();
  EXPECT_EQ(-1, NationExit());
  EXPECT_EQ(1u, pc_errors.size());
  // Shutdown unloads it all the same (RTExit in TearDown), and the next start is clean.
}

TEST_F(Nation, SetNatDLLLoadsTheFileItFound) {
  // A copy under a name that exists only in the current directory: the loader must open
  // that very file, not search its own path for the name.
  char dir_template[] = "/tmp/zunatXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir_template));
  const std::string dir = dir_template;
  const std::string copy = dir + "/NATCOPY.DLL";
  ASSERT_EQ(0, system(("cp '" + bin_directory() + "NATGOOD.DLL' '" + copy + "'").c_str()));
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, chdir(dir.c_str()));
  const ZU_LOGIC ok = SetNatDLL("NATCOPY.DLL");
  ASSERT_EQ(0, chdir(cwd));
  ASSERT_TRUE(ok);
  EXPECT_EQ("Test nation", text(NVersion()));
  // The library in use is the copy: its exit counter belongs to that file.
  void *h = dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(nullptr, h) << "the copy is the loaded file";
  int32_t *exits = h ? static_cast<int32_t *>(dlsym(h, "nattest_exit_calls")) : nullptr;
  ASSERT_NE(nullptr, exits);
  EXPECT_EQ(0, *exits);
  dlclose(h);
  // An absolute path works the same, and switching away runs NATEXIT.
  ASSERT_TRUE(SetNatDLL(copy.c_str()));
  EXPECT_EQ(copy, text(GetNatDLL()));
  ASSERT_TRUE(SetNatDLL("ZULENATN.DLL"));
  remove(copy.c_str());
  rmdir(dir.c_str());
}

TEST_F(Nation, NationExitAndInitSwitchToTheBuiltinTableAndBack) {
  EXPECT_EQ(0, NationExit());
  EXPECT_EQ("US ASCII (Internal)", text(NVersion()));
  EXPECT_EQ("", text(ErrString(2)));
  EXPECT_STREQ("", _GetStringDXAX(4096));
  EXPECT_EQ(0, NationExit()) << "the built-in exit does nothing";
  dwLocaleID_RT = 77;
  dwCmpFlags_RT = 1;
  EXPECT_EQ(0, NationInit(0));
  EXPECT_EQ(0x0409u, dwLocaleID_RT);
  EXPECT_EQ(0u, dwCmpFlags_RT);
  EXPECT_EQ("English (Windows-1252, OEM 850)", text(NVersion()));
  EXPECT_TRUE(pc_errors.empty());
}

TEST_F(Nation, NationInitAnswersWhatNATINITAnswers) {
  ASSERT_TRUE(SetNatDLL("NATGOOD.DLL"));
  // Our own reference keeps the library mapped across NationInit's unload and reload, so
  // that its answer can be set before the next NATINIT.
  void *h = dlopen((bin_directory() + "NATGOOD.DLL").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(nullptr, h);
  int32_t *answer = static_cast<int32_t *>(dlsym(h, "nattest_init_answer"));
  ASSERT_NE(nullptr, answer);
  *answer = 5;
  EXPECT_EQ(5, NationInit(0)) << "a refusal is answered with NATINIT's own value";
  EXPECT_EQ("US ASCII (Internal)", text(NVersion()));
  *answer = 0;
  EXPECT_EQ(0, NationInit(0));
  EXPECT_EQ("Test nation", text(NVersion()));
  EXPECT_TRUE(pc_errors.empty());
  dlclose(h);
}

}  // namespace
