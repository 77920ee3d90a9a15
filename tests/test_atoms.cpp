// The atom table through its exported entry points: the predefined atoms, interning with
// and without case folding, names, comparison, joined names, properties, the dirty flag,
// the region's growth and limits, and table files (round trips and damaged files).
//
// The table's state is inspected through its file image: WriteAtomTable writes the region
// as it stands, so the header, the chains and the slots can be read from the file.
#include "helpers/arith_fixture.h"
#include "helpers/runtime.h"

#include <zuleno/atoms.h>
#include <zuleno/staticmem.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

using namespace zutest;

namespace {

// Both sizes are in bytes: 64 MiB of address space reserved, memory committed in steps of 64 KiB.
// The reserve has to be larger than the commit or CreateAtomTable refuses, and it has to hold the
// 100,000 names of the round-trip test. Tests that need a table to fill up pass smaller sizes of
// their own.
constexpr uint32_t kReserve = 64u << 20;
constexpr uint32_t kCommit = 64u << 10;

// Every predefined atom with its number, from the checked-in list beside the tests
// (tests/data/atoms.txt: number, a tab, the name), so that the table in the runtime is
// compared with a copy that no change of the runtime's sources can move along with it.
std::vector<std::pair<uint32_t, std::string>> predefined_list() {
  std::string path = __FILE__;
  path = path.substr(0, path.find_last_of('/') + 1) + "data/atoms.txt";
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::vector<std::pair<uint32_t, std::string>> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    out.emplace_back(std::stoul(line.substr(0, tab)), line.substr(tab + 1));
  }
  return out;
}

// A temporary file for table images.
struct TempFile {
  // The FILE only owns the descriptor and removes the file when it is closed. Reads, writes and
  // seeks go to the descriptor directly, so no stdio buffer can disagree with what the table
  // functions see through handle().
  FILE *f = tmpfile();
  uint32_t handle() const { return static_cast<uint32_t>(fileno(f)); }
  ~TempFile() { fclose(f); }
  // Moves the descriptor's own position, which is the one ReadAtomTable and WriteAtomTable start
  // from.
  void rewind() { lseek(fileno(f), 0, SEEK_SET); }
  void set(const std::vector<uint8_t> &bytes) {
    // Cut to nothing first, so that an image shorter than the previous contents leaves no old
    // bytes behind it.
    EXPECT_EQ(0, ftruncate(fileno(f), 0));
    rewind();
    EXPECT_EQ(static_cast<ssize_t>(bytes.size()), write(fileno(f), bytes.data(), bytes.size()));
    // Leaves the position at the first byte, ready for ReadAtomTable.
    rewind();
  }
  std::vector<uint8_t> contents() {
    // Seeking to the end gives the size. The position is back at 0 when this returns, so a later
    // WriteAtomTable on the same file would overwrite the image instead of following it.
    std::vector<uint8_t> out(static_cast<size_t>(lseek(fileno(f), 0, SEEK_END)));
    rewind();
    EXPECT_EQ(static_cast<ssize_t>(out.size()), read(fileno(f), out.data(), out.size()));
    rewind();
    return out;
  }
};

// A table image and the records in it.
struct Image {
  // hdr() and word() return references into this buffer. Resizing it invalidates them, so they
  // must be fetched again afterwards, as store_twice does.
  std::vector<uint8_t> b;
  ZU_ATOMTABLE &hdr() { return *reinterpret_cast<ZU_ATOMTABLE *>(b.data()); }
  // Offsets count bytes from the start of the region and are not checked against the size of the
  // buffer.
  uint32_t &word(uint32_t offset) { return *reinterpret_cast<uint32_t *>(b.data() + offset); }
  // Offsets of the blocks of a bucket, head first.
  std::vector<uint32_t> chain(uint32_t bucket) {
    std::vector<uint32_t> out;
    // 0 marks a bucket without blocks. Any other head is an address in the process that wrote the
    // image, unlike the links inside the blocks, which are offsets.
    const uint32_t head = hdr().buckets[bucket];
    if (!head) return out;
    // The base is subtracted once, to turn the head's address into an offset; the links can be
    // followed as they are. The limit on the count ends the walk if a chain runs in a circle.
    for (uint32_t off = head - hdr().base; out.size() < 100000; off = word(off)) {
      out.push_back(off);
      // The last block's link is 0 minus the base, not 0: with the base at 0x40000000 it reads
      // 0xC0000000. The end mark therefore changes with the address the table lies at.
      if (word(off) == 0u - hdr().base) break;
    }
    return out;
  }
  struct Where {
    uint32_t bucket = 0, block = 0, slot = 0;
    uint32_t offset = 0;  // of the slot; 0 when the atom was not found
  };
  // Looks through the slots of all the chains, since the number says nothing about the bucket. A
  // block is a link word followed by slots of three words: atom number, name length, name offset.
  // Slot 2 of a block at 172 thus starts at 172 + 4 + 24 = 200. A free slot holds the number 0, so
  // searching for atom 0 would return a free slot.
  Where find(uint32_t atom) {
    for (uint32_t bk = 0; bk < ZU_ATOM_BUCKETS; ++bk)
      for (uint32_t off : chain(bk))
        for (uint32_t s = 0; s < ZU_ATOM_SLOTS; ++s)
          if (word(off + 4 + 12 * s) == atom) return Where{bk, off, s, off + 4 + 12 * s};
    // Offset 0 can stand for "not found" because the header lies there, so no slot can.
    return Where{};
  }
};

// Besides returning a copy of the region, this clears the table's dirty flag, as a successful
// WriteAtomTable does. Tests that check the flag have to read it before they take an image. The
// copy does not follow later changes to the table.
Image image_of_table() {
  TempFile f;
  EXPECT_EQ(0, WriteAtomTable(f.handle()));
  return Image{f.contents()};
}

// Takes a whole image for one number, and so clears the dirty flag as well.
uint32_t used_size() { return image_of_table().hdr().usedSize; }

// The hash of the file format, written out on its own: each byte as a signed char widened
// to 32 bits, rotated by its position.
void hash(const std::string &s, uint32_t *h1, uint32_t *h2) {
  *h1 = *h2 = 0;
  // For "AB", h1 is 65 + (66 rotated left by 1 = 132) = 197, which is bucket 197 % 31 = 11. h2 is
  // 0xFFFFFFBE + 0xFFFFFFDE = 0xFFFFFF9C after the carry is dropped, and that modulo 43 is slot 2.
  for (size_t i = 0; i < s.size(); ++i) {
    // The cast through signed char makes the byte 0xE9 count as 0xFFFFFFE9, whatever the sign of
    // plain char is on the compiler in use.
    const uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(s[i])));
    // The byte at position 32 is rotated by 0 again. That case is split off below because shifting
    // a 32-bit value by 32 is undefined in C++.
    const uint32_t r = i % 32;
    *h1 += r ? (c << r) | (c >> (32 - r)) : c;
    // The second sum takes the complement of the byte and rotates it right, where the first takes
    // the byte itself and rotates it left.
    const uint32_t nc = ~c;
    *h2 += r ? (nc >> r) | (nc << (32 - r)) : nc;
  }
}

// SysGetAtomNameLen leaves the length in ECX.
std::pair<const char *, uint32_t> name_and_length(uint32_t atom) {
  // A stdcall function removes its argument from the stack itself. The assembly below does not
  // depend on that, because it restores ESP from the copy kept in ESI, which the called function
  // has to preserve.
  const char *(ZU_STDCALL *fn)(uint32_t) = &SysGetAtomNameLen;
  const char *name;
  // Filled from ECX right after the call. A C++ call expression yields only the value in EAX, so
  // the second result can't be had without the assembly.
  uint32_t len;
  // The call is made with ESP 16-byte aligned, as compiled code makes it.
  __asm__ volatile(
      "mov %%esp, %%esi\n\t"
      "and $-16, %%esp\n\t"
      "sub $12, %%esp\n\t"
      "pushl %[atom]\n\t"
      "call *%[fn]\n\t"
      "mov %%esi, %%esp"
      : "=a"(name), "=c"(len)
      : [atom] "r"(atom), [fn] "r"(fn)
      : "edx", "esi", "memory", "cc");
  return {name, len};
}

// A null name becomes the text "<null>", because building a std::string from a null pointer is
// undefined. It also keeps "no such atom" apart from the empty name of atoms 0 to 32.
std::string name_of(uint32_t atom) {
  const char *n = SysGetAtomName(atom);
  return n ? std::string(n) : std::string("<null>");
}

class Atoms : public Runtime {
 protected:
  // Each test starts with a new table that holds just the predefined atoms, so the first name a
  // test adds gets number 444.
  void SetUp() override {
    Runtime::SetUp();
    AtomInit();
    ASSERT_EQ(0, CreateAtomTable(kReserve, kCommit));
  }
  void TearDown() override {
    // Takes back the AtomInit of SetUp before the base class is torn down. A test that calls
    // AtomInit or AtomExit itself has to leave the count balanced for this call.
    AtomExit();
    Runtime::TearDown();
  }
};

}  // namespace

TEST_F(Atoms, PredefinedAtomsHaveTheirNumbersAndNames) {
  const auto list = predefined_list();
  // The numbers run from 33 to 443 without a gap: 443 - 33 + 1 = 411.
  ASSERT_EQ(411u, list.size());
  EXPECT_EQ(443u, GetMaxAtom());
  for (const auto &[number, name] : list) {
    SCOPED_TRACE(number);
    // Checked in both directions, from the name to the number and back, since the two lookups use
    // different parts of the table.
    EXPECT_EQ(number, SysFindAtom(name.c_str()));
    EXPECT_EQ(name, name_of(number));
    // The runtime's constants are STRING blocks: the length lies 8 bytes before the text.
    const char *text = SysGetAtomName(number);
    EXPECT_EQ(name.size(), SLen(reinterpret_cast<uint32_t>(text)));
  }
  // New atoms are numbered in the order they are added, directly after the predefined ones. Adding
  // a name that is already there returns its old number and uses up no new one.
  EXPECT_EQ(444u, SysAddAtom("FIRSTNEW"));
  EXPECT_EQ(445u, SysAddAtom("SECONDNEW"));
  EXPECT_EQ(444u, SysAddAtom("FIRSTNEW"));
}

TEST_F(Atoms, NamesLandInTheirBucketAndSlot) {
  // Bytes above 0x7F are taken as negative; names longer than 32 wrap the rotation.
  const std::string names[] = {"A", "QZ", "\xe9T\xc9\xff", std::string(45, 'K') + "\x80x",
                               "POINT:MOVE"};
  for (const std::string &n : names) {
    // For "A" the sums are 65 and 0xFFFFFFBE, so the slot must be number 36 of a block in bucket
    // 3. The long name has 47 bytes, and from its byte 32 on the rotation starts over at 0.
    const uint32_t atom = SysAddAtom(n.c_str());
    ASSERT_NE(0u, atom);
    uint32_t h1, h2;
    hash(n, &h1, &h2);
    // Taken anew for each name, as an earlier image does not contain the atom just added.
    Image img = image_of_table();
    const Image::Where w = img.find(atom);
    // Has to stop the test: with offset 0 the reads below would take header words for a slot.
    ASSERT_NE(0u, w.offset) << n;
    // The divisors 31 and 43 are written as numbers because they belong to the file format. If the
    // table's constants were changed, files written before would no longer match, and this check
    // would fail.
    EXPECT_EQ(h1 % 31, w.bucket) << n;
    EXPECT_EQ(h2 % 43, w.slot) << n;
    EXPECT_EQ(n.size(), img.word(w.offset + 4));
    // The slot holds the name's offset from the start of the region. The text there ends with a
    // zero byte, and the next check shows that names begin on a multiple of 4.
    EXPECT_EQ(n, std::string(reinterpret_cast<const char *>(img.b.data() + img.word(w.offset + 8))));
    EXPECT_EQ(0u, img.word(w.offset + 8) % 4);
  }
}

TEST_F(Atoms, CaseFoldingOnlyWhereAsked) {
  // Two atoms that differ only in case. Each call below must give one or the other, which shows
  // whether it folds: String2Atom keeps the case, String2Symbol and the Upper functions do not.
  const uint32_t mixed = SysAddAtom("Abc");
  const uint32_t upper = SysAddAtom("ABC");
  EXPECT_NE(mixed, upper);
  EXPECT_EQ(mixed, String2Atom(TestString("Abc").value()));
  EXPECT_EQ(upper, String2Symbol(TestString("Abc").value()));
  EXPECT_EQ(upper, String2Symbol(TestString("ABC").value()));
  char buf[] = "abc";
  EXPECT_EQ(upper, SysAddAtomUpperA(buf));
  EXPECT_STREQ("abc", buf);  // the caller's text is not changed
  const char longer[] = "abcdef";
  // Only the first 3 bytes count, although the text goes on.
  EXPECT_EQ(upper, SysAddAtomUpperBuff(longer, 3));
  EXPECT_STREQ("abcdef", longer);
  EXPECT_EQ(upper, AsSymbol(TestString("aBc").usual()));
  EXPECT_EQ(upper, AsSymbol(USUAL{reinterpret_cast<uint32_t>("abc"), ZU_T_PSZ}));
  // A value that already is a symbol comes back unchanged, without folding: the result is "Abc",
  // not "ABC".
  EXPECT_EQ(mixed, AsSymbol(USUAL{mixed, ZU_T_SYMBOL}));

  // The 8-bit letters fold as the ANSI code page does; other bytes stay.
  struct {
    // Subtracting 0x20 is not enough for these. 0xE9 does become 0xC9, but 0xFF becomes 0x9F, and
    // 0x9A becomes 0x8A. 0xF7 is the division sign, not a letter, and stays, as do 0xDF and 0xB5,
    // which have no upper-case form in the code page.
    const char *in, *out;
  } cases[] = {{"\xe9t\xe9", "\xc9T\xc9"}, {"\xff\x9a\x9c\x9e", "\x9f\x8a\x8c\x8e"},
               {"x\xf7y\xdf\xb5", "X\xf7Y\xdf\xb5"}, {"a1_:b", "A1_:B"}};
  for (const auto &c : cases) {
    const uint32_t folded = SysAddAtomUpperA(c.in);
    EXPECT_NE(0u, folded) << c.in;
    EXPECT_EQ(c.out, name_of(folded));
    // SysFindAtom does not fold, so this finds the atom only if the folded text is what was
    // stored.
    EXPECT_EQ(folded, SysFindAtom(c.out));
  }
}

TEST_F(Atoms, NullAndEmptyNamesAreNoAtoms) {
  const uint32_t before = GetMaxAtom();
  EXPECT_EQ(0u, SysAddAtom(nullptr));
  EXPECT_EQ(0u, SysAddAtom(""));
  EXPECT_EQ(0u, SysFindAtom(""));
  EXPECT_EQ(0u, SysFindAtom(nullptr));
  EXPECT_EQ(0u, SysAddAtomUpperA(""));
  EXPECT_EQ(0u, SysAddAtomUpperA(nullptr));
  EXPECT_EQ(0u, SysAddAtomUpperBuff("abc", 0));
  EXPECT_EQ(0u, SysAddAtomUpperBuff(nullptr, 3));
  EXPECT_EQ(0u, String2Symbol(0));
  EXPECT_EQ(0u, String2Atom(0));
  EXPECT_EQ(0u, String2Symbol(TestString("").value()));
  EXPECT_EQ(0u, String2Atom(TestString("").value()));
  EXPECT_EQ(0u, AsSymbol(USUAL{0, ZU_T_STRING}));
  EXPECT_EQ(0u, AsSymbol(USUAL{0, ZU_T_PSZ}));
  // Atoms 5 and 7 exist as numbers with empty names, so the joined name is empty too and gives no
  // atom.
  EXPECT_EQ(0u, ConcatAtom(5, 7));
  // Not one of the calls above may use up a number. The add that follows then has to get the very
  // next one.
  EXPECT_EQ(before, GetMaxAtom());
  EXPECT_EQ(before + 1, SysAddAtom("X"));
}

TEST_F(Atoms, TextsEndAtTheirZeroByte) {
  // "ab" is added second and is therefore the highest atom, which the GetMaxAtom check below
  // relies on.
  const uint32_t ab = SysAddAtom("AB"), lower = SysAddAtom("ab");
  // The length of 5 covers the zero byte and the text after it, yet the name ends at the zero:
  // "ab" is folded to "AB".
  EXPECT_EQ(ab, SysAddAtomUpperBuff("ab\0cd", 5));
  EXPECT_EQ(lower, String2Atom(TestString(std::string("ab\0CD", 5)).value()));
  EXPECT_EQ(ab, String2Symbol(TestString(std::string("ab\0CD", 5)).value()));
  // A zero as the first byte makes the name empty, whatever length is passed.
  EXPECT_EQ(0u, SysAddAtomUpperBuff("\0abc", 4));
  EXPECT_EQ(lower, GetMaxAtom());
  EXPECT_EQ(2u, name_and_length(ab).second);
}

TEST_F(Atoms, FindNeverAdds) {
  // Has to come before the searches: writing the image also clears the dirty flag, which is set in
  // a new table.
  const uint32_t used = used_size();
  EXPECT_EQ(0u, SysFindAtom("NOT_THERE"));
  EXPECT_EQ(443u, GetMaxAtom());
  EXPECT_EQ(0u, AtomTableGetDirty());  // cleared by the image write, no add since
  // Stands after the check of the dirty flag, because it clears the flag again.
  EXPECT_EQ(used, used_size());
}

TEST_F(Atoms, NamesOfAtoms) {
  const uint32_t fresh = SysAddAtom("HELLO");
  // Three ranges behave differently: 0 to 32 have the empty name, 33 up to the highest atom have a
  // text, and numbers above the highest have none, which shows as a null pointer. For {fresh + 1}
  // that is 445.
  struct {
    uint32_t atom;
    const char *name;  // nullptr: no name
  } cases[] = {{0, ""}, {1, ""}, {5, ""}, {32, ""}, {116, "_CODEBLOCK"}, {52, " "},
               {443, "__SYMOFF"}, {fresh, "HELLO"}, {fresh + 1, nullptr}, {0xFFFFFFFF, nullptr}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.atom);
    const char *n = SysGetAtomName(c.atom);
    const auto [n2, len] = name_and_length(c.atom);
    // Compares the addresses, not the texts: both functions must return the same stored name.
    EXPECT_EQ(n, n2);
    if (!c.name) {
      EXPECT_EQ(nullptr, n);
      EXPECT_EQ(0u, len);
      EXPECT_EQ(0u, Symbol2String(c.atom));
      continue;
    }
    ASSERT_NE(nullptr, n);
    EXPECT_STREQ(c.name, n);
    EXPECT_EQ(strlen(c.name), len);
    // A new STRING with the name; the null string for the empty name.
    const uint32_t s = Symbol2String(c.atom);
    if (*c.name) {
      EXPECT_EQ(c.name, Str(s));
    } else {
      EXPECT_EQ(0u, s);
    }
  }
}

TEST_F(Atoms, CompareByName) {
  const uint32_t a = SysAddAtom("ABC"), b = SysAddAtom("ABD"), ab = SysAddAtom("AB");
  const uint32_t hi = SysAddAtom("\xe9"), z = SysAddAtom("z");
  const uint32_t top = GetMaxAtom();
  // Names compare by unsigned bytes, so 0xE9 (233) comes after "z" (122), although the hash takes
  // the same byte as negative. A beginning comes before the longer name, and an empty name before
  // both. Numbers above the highest atom have no name and come before a named one. Equal numbers
  // give 0 even then, while top + 1 against top + 2 gives -1.
  struct {
    uint32_t x, y;
    int32_t want;
  } cases[] = {{a, a, 0},       {top + 5, top + 5, 0}, {a, b, -1},       {b, a, 1},
               {ab, a, -1},     {hi, z, 1},            {z, hi, -1},      {5, a, -1},
               {5, 7, 0},       {0, 5, 0},             {top + 1, a, -1}, {a, top + 1, 1},
               {top + 1, top + 2, -1}};
  for (const auto &c : cases)
    EXPECT_EQ(c.want, SysCompAtom(c.x, c.y)) << c.x << " " << c.y;
}

TEST_F(Atoms, JoinedNames) {
  // These get 444, 445 and 446, so the joined name below becomes 447.
  const uint32_t ab = SysAddAtom("AB"), cd = SysAddAtom("CD"), lower = SysAddAtom("cd");
  const uint32_t abcd = ConcatAtom(ab, cd);
  EXPECT_EQ(cd + 2, abcd);  // "cd" came between
  EXPECT_EQ("ABCD", name_of(abcd));
  EXPECT_EQ(abcd, SysFindAtom("ABCD"));
  EXPECT_EQ("ABcd", name_of(ConcatAtom(ab, lower)));  // no case folding

  // An existing joined name costs no room.
  const uint32_t used = used_size();
  // Number and size are both compared after the second join, since the joined text must not be
  // left in the region when the name turns out to exist.
  const uint32_t top = GetMaxAtom();
  EXPECT_EQ(abcd, ConcatAtom(ab, cd));
  EXPECT_EQ(used, used_size());
  EXPECT_EQ(top, GetMaxAtom());

  // Atoms 0 to 32 count as empty; an argument above the highest gives 0.
  EXPECT_EQ(ab, ConcatAtom(5, ab));
  EXPECT_EQ(ab, ConcatAtom(ab, 0));
  EXPECT_EQ(0u, ConcatAtom(ab, top + 1));
  EXPECT_EQ(0u, ConcatAtom3(top + 1, ab, cd));

  // Joined predefined names find the predefined atom.
  const uint32_t lng = SysAddAtom("LONG");
  EXPECT_EQ(248u, ConcatAtom3(lng, 119, 37));  // LONG : MUL
  // The pieces are "REAL8", "=>" and "SHORT". Neither of the outer two is a predefined atom, but
  // the joined name is.
  EXPECT_EQ(246u, ConcatAtom3(SysAddAtom("REAL8"), 403, SysAddAtom("SHORT")));
  // Atom 3 adds nothing between the other parts: AB + CD + "" + ABCD + AB.
  EXPECT_EQ("ABCDABCDAB", name_of(ConcatAtom5(ab, cd, 3, abcd, ab)));
  EXPECT_EQ(ConcatAtom5(ab, cd, 3, abcd, ab), SysFindAtom("ABCDABCDAB"));
}

TEST_F(Atoms, Properties) {
  const uint32_t atom = SysAddAtom("PROPS");
  // Starts with a value other than 0, so that the check below shows the failed call itself writing
  // 0.
  uint32_t v = 0xDEADBEEF;
  EXPECT_EQ(-1, GetAtomProperty(atom, 1, &v));
  EXPECT_EQ(0u, v);

  // The memory total tells whether a node was allocated: it rises for a new key and stays the same
  // when the value of an existing key is replaced.
  const uint32_t mem0 = MemTotal();
  EXPECT_EQ(0, SetAtomProperty(atom, 1, 100));
  const uint32_t mem1 = MemTotal();
  EXPECT_GT(mem1, mem0);
  EXPECT_EQ(0, SetAtomProperty(atom, 1, 101));  // the same node, the newer value
  EXPECT_EQ(mem1, MemTotal());
  EXPECT_EQ(0, SetAtomProperty(atom, 2, 200));
  EXPECT_EQ(0, SetAtomProperty(atom, 3, 300));
  EXPECT_EQ(0, SetAtomProperty(116, 2, 7));  // another atom's list is its own

  EXPECT_EQ(0, GetAtomProperty(atom, 1, &v));
  EXPECT_EQ(101u, v);
  // Keys 1, 2 and 3 were set in this order, so 2 lies in the middle whichever end new nodes go to.
  // Reading 3 and 1 afterwards shows that the list still holds together on both sides.
  EXPECT_EQ(0, RemoveAtomProperty(atom, 2));  // from the middle of the list
  EXPECT_EQ(-1, RemoveAtomProperty(atom, 2));
  EXPECT_EQ(-1, GetAtomProperty(atom, 2, &v));
  EXPECT_EQ(0u, v);
  EXPECT_EQ(0, GetAtomProperty(atom, 3, &v));
  EXPECT_EQ(300u, v);
  EXPECT_EQ(0, GetAtomProperty(atom, 1, &v));
  EXPECT_EQ(101u, v);
  EXPECT_EQ(0, GetAtomProperty(116, 2, &v));
  EXPECT_EQ(7u, v);

  // An atom above the highest has no list, and all three functions refuse it with -1.
  const uint32_t top = GetMaxAtom();
  EXPECT_EQ(-1, SetAtomProperty(top + 1, 1, 1));
  EXPECT_EQ(-1, GetAtomProperty(top + 1, 1, &v));
  EXPECT_EQ(-1, RemoveAtomProperty(top + 1, 1));
}

TEST_F(Atoms, DirtyFlag) {
  EXPECT_EQ(1u, AtomTableGetDirty());  // a new table
  TempFile f;
  EXPECT_EQ(0, WriteAtomTable(f.handle()));
  EXPECT_EQ(0u, AtomTableGetDirty());
  SysAddAtom("ABC");
  EXPECT_EQ(1u, AtomTableGetDirty());
  // The flag can also be cleared by hand, without writing a file.
  EXPECT_EQ(0, AtomTableSetDirty(0));
  EXPECT_EQ(0u, AtomTableGetDirty());
  SysAddAtom("ABC");  // found: no change
  EXPECT_EQ(0u, AtomTableGetDirty());
  // Set once more so that the 0 after ReadAtomTable can only come from the read.
  EXPECT_EQ(0, AtomTableSetDirty(1));
  // Writing left the position behind the image, where a read would find nothing.
  f.rewind();
  EXPECT_EQ(0, ReadAtomTable(f.handle()));
  EXPECT_EQ(0u, AtomTableGetDirty());
}

TEST_F(Atoms, WithoutATable) {
  const uint32_t atom = SysAddAtom("KEPT");
  // From here on each function has to answer with its failure value instead of touching the freed
  // region: 0 for atoms and strings, null for names, -1 for the calls that return a status.
  KillAtomTable();
  uint32_t v = 5;
  TempFile f;
  EXPECT_EQ(0u, SysAddAtom("KEPT"));
  EXPECT_EQ(0u, SysFindAtom("INIT"));
  EXPECT_EQ(0u, SysAddAtomUpperA("x"));
  EXPECT_EQ(0u, SysAddAtomUpperBuff("x", 1));
  // With a table atom 0 has the empty name; without one even that is null.
  EXPECT_EQ(nullptr, SysGetAtomName(0));
  EXPECT_EQ(nullptr, SysGetAtomName(116));
  EXPECT_EQ(nullptr, name_and_length(116).first);
  EXPECT_EQ(0u, GetMaxAtom());
  EXPECT_EQ(0u, MaxAtom());
  EXPECT_EQ(0u, AtomTableGetDirty());
  EXPECT_EQ(-1, AtomTableSetDirty(1));
  EXPECT_EQ(-1, WriteAtomTable(f.handle()));
  EXPECT_EQ(-1, SetAtomProperty(atom, 1, 1));
  EXPECT_EQ(-1, GetAtomProperty(atom, 1, &v));
  EXPECT_EQ(0u, v);
  EXPECT_EQ(-1, RemoveAtomProperty(atom, 1));
  EXPECT_EQ(0u, ConcatAtom(116, 116));
  EXPECT_EQ(0u, String2Symbol(TestString("abc").value()));
  EXPECT_EQ(0u, Symbol2String(116));
  // Equal numbers compare as equal without looking up a name, so this works with no table as well.
  EXPECT_EQ(0, SysCompAtom(7, 7));
  // A new table starts over.
  ASSERT_EQ(0, CreateAtomTable(kReserve, kCommit));
  EXPECT_EQ(0u, SysFindAtom("KEPT"));
  // "KEPT" had 444 in the old table and gets it again only because numbering starts over; an atom
  // number has no meaning in another table.
  EXPECT_EQ(444u, SysAddAtom("KEPT"));
}

TEST_F(Atoms, InitAndExitCount) {
  AtomInit();
  // Balances the extra AtomInit above. The table may go only with the exit that brings the count
  // down to 0, so it must still be there.
  AtomExit();  // not the last
  EXPECT_EQ(443u, GetMaxAtom());
  // Down to the last call: the table goes with it.
  for (int i = 0; i < 8 && GetMaxAtom() != 0; ++i) AtomExit();
  EXPECT_EQ(0u, GetMaxAtom());
  AtomExit();  // more exits than inits change nothing
  AtomInit();  // the fixture's exit balances this one
  ASSERT_EQ(0, CreateAtomTable(kReserve, kCommit));
  EXPECT_EQ(443u, GetMaxAtom());
}

TEST_F(Atoms, CreateSizes) {
  // The expected sizes are given in pages. With pages of 4096 bytes, a commit of 3 * 4096 + 1 =
  // 12289 is rounded up to 16384, four pages, and a reserve of 1048571 to 1048576.
  const uint32_t p = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));
  const uint32_t kept = SysAddAtom("KEPT");
  struct {
    uint32_t reserve, commit;
    int32_t result;
    uint32_t reserved, committed;  // as the new table records them
  } cases[] = {
      {0, 0, -1, 0, 0},                     // both become two pages: not above the commit
      {3 * p, 0, -1, 0, 0},                 // too small for the predefined atoms
      {1u << 20, 1u << 20, -1, 0, 0},       // reserve not above commit
      {0xFFFFFFFFu, p, -1, 0, 0},           // rounds past the address space
      {0xF0000000u, p, -1, 0, 0},           // more than the process can reserve
      {1u << 20, 0, 0, 1u << 20, 2 * p},    // commit at least two pages
      {(1u << 20) - 5, 3 * p + 1, 0, 1u << 20, 4 * p},  // both rounded up to pages
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reserve);
    // A refused size must be found out before the table in use is given up, which the search for
    // "KEPT" checks.
    EXPECT_EQ(c.result, CreateAtomTable(c.reserve, c.commit));
    if (c.result != 0) {
      // The table in use stays as it was.
      EXPECT_EQ(kept, SysFindAtom("KEPT"));
      continue;
    }
    Image img = image_of_table();
    EXPECT_EQ(c.reserved, img.hdr().reservedSize);
    // Only a lower bound: the predefined atoms may already have needed more than the first step.
    // The step itself is recorded separately and compared exactly below.
    EXPECT_GE(img.hdr().committedSize, c.committed);
    EXPECT_EQ(c.committed, img.hdr().commitStep);
    EXPECT_EQ(443u, img.hdr().maxAtom);
    EXPECT_EQ(512u, img.hdr().capacity);  // grown once on the way to 443
    EXPECT_EQ(0, memcmp(img.hdr().magic, "ATOM", 4));
    EXPECT_EQ(0u, SysFindAtom("KEPT"));  // a new, empty table
    // Puts back a table of the usual size for the next case. "KEPT" must get 444 again, the number
    // held in kept, or the check after a refused size would compare with the wrong atom.
    ASSERT_EQ(0, CreateAtomTable(kReserve, kCommit));
    ASSERT_EQ(444u, SysAddAtom("KEPT"));
  }
}

TEST_F(Atoms, SideTablesGrowBy256) {
  const uint32_t first = SysAddAtom("GROW_0");
  // Set before the growth, so that the tables have something to carry over when they are made
  // larger.
  ASSERT_EQ(0, SetAtomProperty(first, 9, 99));
  EXPECT_EQ(512u, image_of_table().hdr().capacity);
  char buf[32];
  while (GetMaxAtom() < 511) {
    // The number in the name is the number the atom will get, so atom 500 is "GROW_500". Only the
    // first one, "GROW_0" with number 444, differs.
    snprintf(buf, sizeof buf, "GROW_%u", GetMaxAtom() + 1);
    ASSERT_NE(0u, SysAddAtom(buf));
  }
  EXPECT_EQ(512u, image_of_table().hdr().capacity);
  // A capacity of 512 covers the numbers 0 to 511. Atom 512 is the first that does not fit, and
  // the capacity goes up by 256 to 768.
  EXPECT_EQ(512u, SysAddAtom("GROW_512"));
  EXPECT_EQ(768u, image_of_table().hdr().capacity);
  uint32_t v = 0;
  EXPECT_EQ(0, GetAtomProperty(first, 9, &v));
  EXPECT_EQ(99u, v);
  EXPECT_EQ("GROW_0", name_of(first));
  EXPECT_EQ("GROW_500", name_of(500));
  EXPECT_EQ(500u, SysFindAtom("GROW_500"));
}

TEST_F(Atoms, FullReservation) {
  // Small enough to fill up within the loop below, yet large enough for the predefined atoms.
  ASSERT_EQ(0, CreateAtomTable(128u << 10, 8u << 10));
  char buf[32];
  uint32_t last = 0;
  std::string refused;
  // Ends at the first name that is refused; the count is only there so that the loop ends if none
  // is.
  for (uint32_t i = 0; i < 100000 && refused.empty(); ++i) {
    snprintf(buf, sizeof buf, "FILLER_%u", i);
    const uint32_t a = SysAddAtom(buf);
    if (a) last = a;
    else refused = buf;
  }
  ASSERT_FALSE(refused.empty());
  // The refused name took no number: the highest atom is still the last one that was added.
  ASSERT_EQ(last, GetMaxAtom());
  image_of_table();  // clears the dirty flag, so that the images below compare whole
  Image full = image_of_table();
  EXPECT_LE(full.hdr().usedSize, full.hdr().reservedSize);
  EXPECT_EQ(128u << 10, full.hdr().reservedSize);
  EXPECT_EQ(128u << 10, full.hdr().committedSize);  // the last step was cut to the reserve

  // A refused add changes nothing; names that exist are still found and added.
  std::string lower = refused;
  for (char &c : lower) c = static_cast<char>(tolower(c));
  // Tried as it stands and in lower case, because the folding functions take another way to the
  // same add. Neither may leave a partly written block or name, which the comparison of whole
  // images shows.
  EXPECT_EQ(0u, SysAddAtom(refused.c_str()));
  EXPECT_EQ(0u, SysAddAtomUpperBuff(lower.c_str(), static_cast<uint32_t>(lower.size())));
  EXPECT_EQ(0u, AtomTableGetDirty());
  EXPECT_EQ(full.b, image_of_table().b);
  EXPECT_EQ(last, SysAddAtom(name_of(last).c_str()));
  // Folding has to work without room in the region: the text is found as "_CODEBLOCK" and nothing
  // is stored.
  EXPECT_EQ(116u, SysAddAtomUpperBuff("_codeblock", 10));
  // Atoms 0 and 5 are empty, so the joined name is that of 248 itself, and it is found although
  // the table is full.
  EXPECT_EQ(248u, ConcatAtom3(0, 248, 5));
  EXPECT_EQ(full.b, image_of_table().b);

  // The full table still makes a good file.
  TempFile f;
  f.set(full.b);
  EXPECT_EQ(0, ReadAtomTable(f.handle()));
  EXPECT_EQ(last, SysFindAtom(name_of(last).c_str()));
  // The reservation is read back with the image, so a table that was full is full again and
  // refuses the same name.
  EXPECT_EQ(0u, SysAddAtom(refused.c_str()));
}

TEST_F(Atoms, HundredThousandAtomsRoundTripAtAnotherBase) {
  constexpr uint32_t kCount = 100000;
  std::vector<std::string> names;
  names.reserve(kCount);
  for (uint32_t i = 0; i < kCount; ++i) {
    // Lengths from 1 to 40 bytes, some with bytes above 0x7F.
    std::string n = std::to_string(i * 2654435761u % 1000003u) + "_" + std::to_string(i);
    // Cuts or pads the prefix to 1 to 40 bytes; the number added below comes on top of that. For i
    // = 1 the prefix "427799_1" is cut to "42", and the name is "42#1". The prefixes contain no
    // '#', so the part after it keeps the names apart.
    n.resize(1 + i % 40, static_cast<char>(i % 7 ? 'Q' : '\xe4'));
    n += "#" + std::to_string(i);  // unique whatever the prefix
    names.push_back(n);
  }
  for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(444 + i, SysAddAtom(names[i].c_str())) << i;
  // Set only to show after reading that it did not come back.
  ASSERT_EQ(0, SetAtomProperty(444, 1, 1));

  TempFile f;
  ASSERT_EQ(0, WriteAtomTable(f.handle()));
  Image before{f.contents()};
  const uint32_t old_base = before.hdr().base;
  const uint32_t reserved = before.hdr().reservedSize;
  // The region has to be given up before its addresses can be held below. The sizes and the base
  // were saved above for that reason.
  KillAtomTable();
  // Hold the old address range so that the table must land elsewhere.
  void *hold = mmap(reinterpret_cast<void *>(old_base), reserved, PROT_NONE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  // If the range could not be taken, the table might land at its old address, and the test would
  // say nothing about moving it.
  ASSERT_EQ(reinterpret_cast<void *>(old_base), hold);

  f.rewind();
  ASSERT_EQ(0, ReadAtomTable(f.handle()));
  // Taken before another atom is added, so that both images hold the same atoms and can be
  // compared word by word.
  Image after = image_of_table();
  EXPECT_NE(old_base, after.hdr().base);
  EXPECT_EQ(before.hdr().usedSize, after.hdr().usedSize);
  EXPECT_EQ(443 + kCount, GetMaxAtom());
  EXPECT_EQ(0u, AtomTableGetDirty());
  for (uint32_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(names[i], name_of(444 + i)) << i;
    ASSERT_EQ(444 + i, SysFindAtom(names[i].c_str())) << i;
  }
  const auto list = predefined_list();
  for (const auto &[number, name] : list) ASSERT_EQ(number, SysFindAtom(name.c_str()));
  // Properties are not part of the file.
  uint32_t v = 7;
  EXPECT_EQ(-1, GetAtomProperty(444, 1, &v));
  // The table goes on from where it was.
  EXPECT_EQ(444 + kCount, SysAddAtom("AFTER_READING"));
  // Only base-dependent words differ between the images: the blocks and names are the same
  // bytes but for the chain ends.
  uint32_t ends = 0;
  // Begins behind the header, whose base and bucket heads are addresses and so differ anyway. Both
  // images have the same used size, as checked above, so the same offsets can be read in both.
  for (uint32_t off = 172; off < before.hdr().usedSize; off += 4) {
    if (before.word(off) != after.word(off)) {
      // A word that differs must be the end mark of a chain, 0 minus the base of its own image. A
      // differing link or name offset would fail here, because those do not depend on the base.
      EXPECT_EQ(0u - old_base, before.word(off)) << off;
      EXPECT_EQ(0u - after.hdr().base, after.word(off)) << off;
      ++ends;
    }
  }
  EXPECT_EQ(31u, ends);  // every bucket holds atoms by now
  munmap(hold, reserved);
}

TEST_F(Atoms, ImagesFollowEachOtherInOneFile) {
  const uint32_t a = SysAddAtom("IN_THE_FIRST");
  TempFile f;
  ASSERT_EQ(0, WriteAtomTable(f.handle()));
  // Added after the first image was written, so the second image holds both names and the first
  // only one.
  const uint32_t b = SysAddAtom("IN_THE_SECOND");
  ASSERT_EQ(0, WriteAtomTable(f.handle()));
  f.rewind();
  // Reads just one image and leaves the position at the start of the next, which the second read
  // depends on.
  ASSERT_EQ(0, ReadAtomTable(f.handle()));
  EXPECT_EQ(a, SysFindAtom("IN_THE_FIRST"));
  EXPECT_EQ(0u, SysFindAtom("IN_THE_SECOND"));
  ASSERT_EQ(0, ReadAtomTable(f.handle()));
  EXPECT_EQ(b, SysFindAtom("IN_THE_SECOND"));
  EXPECT_EQ(-1, ReadAtomTable(f.handle()));  // at the end of the file
  // The failed read at the end of the file leaves the table from the second image in use.
  EXPECT_EQ(b, SysFindAtom("IN_THE_SECOND"));
}

TEST_F(Atoms, RefusedHandles) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  SysAddAtom("DIRTY");
  EXPECT_EQ(-1, WriteAtomTable(static_cast<uint32_t>(fds[0])));  // the reading end
  // The flag stays set after a failed write, so a caller can still tell that the changes are not
  // saved.
  EXPECT_EQ(1u, AtomTableGetDirty());
  EXPECT_EQ(-1, WriteAtomTable(0xFFFFFFFFu));
  // With the writing end open, a read from the empty pipe would wait forever; closed, it reports
  // the end of the file at once.
  close(fds[1]);
  EXPECT_EQ(-1, ReadAtomTable(static_cast<uint32_t>(fds[0])));  // empty
  EXPECT_EQ(-1, ReadAtomTable(0xFFFFFFFFu));
  close(fds[0]);
  EXPECT_NE(0u, SysFindAtom("DIRTY"));
}

// Damaged images: each is refused and leaves the table in use as it was.
class DamagedFiles : public Atoms {
 protected:
  // Builds two tables. The first supplies the undamaged image: N0 to N1999 have the numbers 444 to
  // 2443, so N556 is atom 1000. The second is the one that each refused file must leave alone.
  void SetUp() override {
    Atoms::SetUp();
    char buf[32];
    for (uint32_t i = 0; i < 2000; ++i) {
      snprintf(buf, sizeof buf, "N%u", i);
      ASSERT_NE(0u, SysAddAtom(buf));
    }
    good_ = image_of_table();
    // The table in use from here on is another one, with a property set.
    ASSERT_EQ(0, CreateAtomTable(kReserve, kCommit));
    marker_ = SysAddAtom("MARKER");
    ASSERT_EQ(0, SetAtomProperty(marker_, 7, 99));
    // The address is kept, not a copy of the text, so that expect_intact notices a table that was
    // built again somewhere else with the same contents.
    marker_name_ = SysGetAtomName(marker_);
  }
  void expect_intact() {
    EXPECT_EQ(marker_, GetMaxAtom());
    EXPECT_EQ(marker_, SysFindAtom("MARKER"));
    EXPECT_EQ(marker_name_, SysGetAtomName(marker_));
    uint32_t v = 0;
    EXPECT_EQ(0, GetAtomProperty(marker_, 7, &v));
    EXPECT_EQ(99u, v);
    // "N1" exists only in the image that is fed in, so finding it would mean that part of a
    // refused file got into the table.
    EXPECT_EQ(0u, SysFindAtom("N1"));
  }
  // Each image gets a file of its own, read from the first byte. The result is ReadAtomTable's: 0
  // when it was taken, -1 when it was refused.
  int32_t feed(const std::vector<uint8_t> &bytes) {
    TempFile f;
    f.set(bytes);
    return ReadAtomTable(f.handle());
  }
  Image good_;
  uint32_t marker_ = 0;
  const char *marker_name_ = nullptr;
};

TEST_F(DamagedFiles, TruncatedFilesAreRefused) {
  const uint32_t used = good_.hdr().usedSize;
  // The lengths lie around the borders in the image. The header ends at 172, of which the 31
  // bucket words take 124, leaving 48. The last two cut off a whole word and a single byte at the
  // end of the region.
  for (uint32_t len : {0u, 4u, 47u, 48u, 100u, 171u, 172u, used / 2, used - 4, used - 1}) {
    SCOPED_TRACE(len);
    std::vector<uint8_t> cut(good_.b.begin(), good_.b.begin() + len);
    EXPECT_EQ(-1, feed(cut));
    expect_intact();
  }
}

TEST_F(DamagedFiles, DamagedRecordsAreRefused) {
  Image &g = good_;
  const uint32_t base = g.hdr().base, used = g.hdr().usedSize;
  // Two chains with at least two blocks each, and slots of known atoms.
  uint32_t b1 = 0, b2 = 1;
  while (g.chain(b1).size() < 2) ++b1;
  // Starts after b1, so that the two chains belong to different buckets.
  b2 = b1 + 1;
  while (g.chain(b2).size() < 2) ++b2;
  const std::vector<uint32_t> c1 = g.chain(b1), c2 = g.chain(b2);
  // Atom 444 is "N0", 33 is "INIT" and 1000 is "N556".
  const Image::Where a444 = g.find(444), a33 = g.find(33), a1000 = g.find(1000);
  ASSERT_NE(0u, a444.offset);
  ASSERT_NE(0u, a33.offset);
  ASSERT_NE(0u, a1000.offset);
  const uint32_t name444 = g.word(a444.offset + 8), len444 = g.word(a444.offset + 4);
  // A free slot in a block of the first chain.
  uint32_t free_slot = 0;
  for (uint32_t s = 0; s < ZU_ATOM_SLOTS && !free_slot; ++s)
    if (g.word(c1[0] + 4 + 12 * s) == 0) free_slot = c1[0] + 4 + 12 * s;
  ASSERT_NE(0u, free_slot);

  // A slot index taken in one block of the first chain and free in another: a copy of the
  // name there breaks nothing but the rule that a name is stored once.
  uint32_t taken = 0, spare = 0;
  for (uint32_t s = 0; s < ZU_ATOM_SLOTS && !spare; ++s) {
    // Both are reset for each slot index, because the taken and the free slot must have the same
    // index in different blocks; otherwise the copy would not lie where its hash says.
    taken = spare = 0;
    for (uint32_t off : c1) {
      const uint32_t slot = off + 4 + 12 * s;
      if (g.word(slot) && !taken) taken = slot;
      if (!g.word(slot) && !spare) spare = slot;
    }
    // An index that is free in all the blocks is of no use, so spare is dropped and the search
    // goes on.
    if (!taken) spare = 0;
  }
  ASSERT_NE(0u, spare);
  auto store_twice = [=](Image &i) {
    // Room for the name and its zero byte, rounded up to whole words: 3 bytes need 4, 4 bytes need
    // 8. The copy goes to the end of the used region.
    const uint32_t n = i.word(taken + 4), at = i.hdr().usedSize, bytes = (n + 4) & ~3u;
    // The new bytes are 0, which supplies the terminator. This may move the buffer, so the offsets
    // are used again afterwards and no pointers are kept across it.
    i.b.resize(at + bytes, 0);
    memcpy(&i.b[at], &i.b[i.word(taken + 8)], n);
    i.hdr().usedSize += bytes;
    // The used size must not pass the committed size, or the image would be refused for that and
    // not for the doubled name.
    if (i.hdr().committedSize < i.hdr().usedSize) i.hdr().committedSize += 4096;
    // The copy gets a new number, 2444 after 2443, so that no number occurs twice and none is left
    // out. It still fits the capacity of 2560.
    i.hdr().maxAtom += 1;
    i.word(spare) = i.hdr().maxAtom;
    i.word(spare + 4) = n;
    i.word(spare + 8) = at;
  };

  struct Case {
    const char *what;
    // Changes one copy of the good image. The offsets and chains it needs were read beforehand and
    // are captured by value, so they describe the undamaged image even when the damage breaks the
    // links.
    std::function<void(Image &)> damage;
  } cases[] = {
      {"name stored twice along a chain", store_twice},
      {"magic", [](Image &i) { i.b[3] = 'X'; }},
      {"used size below the header", [](Image &i) { i.hdr().usedSize = 168; }},
      {"used size not whole words", [](Image &i) { i.hdr().usedSize -= 2; }},
      {"used size beyond the file", [](Image &i) { i.hdr().usedSize += 4; }},
      {"used size above committed", [](Image &i) { i.hdr().committedSize = i.hdr().usedSize - 4; }},
      {"committed above reserved", [](Image &i) { i.hdr().committedSize = i.hdr().reservedSize + 4096; }},
      {"commit step 0", [](Image &i) { i.hdr().commitStep = 0; }},
      {"reservation past the address space", [](Image &i) { i.hdr().reservedSize = 0xFFFFFFF0u; i.hdr().committedSize = 0xFFFFFFF0u; }},
      {"highest atom below the predefined", [](Image &i) { i.hdr().maxAtom = 442; }},
      {"highest atom one too high", [](Image &i) { i.hdr().maxAtom += 1; }},
      {"highest atom one too low", [](Image &i) { i.hdr().maxAtom -= 1; }},
      {"highest atom huge", [](Image &i) { i.hdr().maxAtom = 0x7FFFFFFF; i.hdr().capacity = 0x80000000u; }},
      {"capacity too small", [](Image &i) { i.hdr().capacity -= 256; }},
      {"capacity too large", [](Image &i) { i.hdr().capacity += 256; }},
      {"base 0", [](Image &i) { i.hdr().base = 0; }},
      {"base not aligned", [](Image &i) { i.hdr().base += 2; }},
      {"base and reservation wrap", [](Image &i) { i.hdr().base = 0xFFFFF000u; }},
      {"bucket head past the used size", [=](Image &i) { i.hdr().buckets[b1] = base + used; }},
      {"bucket head into the header", [=](Image &i) { i.hdr().buckets[b1] = base + 4; }},
      {"bucket head not aligned", [=](Image &i) { i.hdr().buckets[b1] += 2; }},
      {"bucket head lost", [=](Image &i) { i.hdr().buckets[b1] = 0; }},
      {"link past the used size", [=](Image &i) { i.word(c1[0]) = used; }},
      {"link to the end of the region", [=](Image &i) { i.word(c1[0]) = used - 4; }},
      {"link to its own block", [=](Image &i) { i.word(c1[1]) = c1[1]; }},
      {"link back to the head", [=](Image &i) { i.word(c1.back()) = c1[0]; }},
      {"link into another chain", [=](Image &i) { i.word(c1[0]) = c2[0]; }},
      {"link into the middle of a block", [=](Image &i) { i.word(c1[0]) = c2[1] + 8; }},
      {"chain end lost", [=](Image &i) { i.word(c1.back()) = 0x7FFFFFF0u; }},
      {"atom number of the empty range", [=](Image &i) { i.word(a444.offset) = 20; }},
      {"atom number above the highest", [=](Image &i) { i.word(a444.offset) = i.hdr().maxAtom + 1; }},
      {"atom number twice", [=](Image &i) { i.word(a444.offset) = 1000; }},
      {"free slot with a length", [=](Image &i) { i.word(free_slot + 4) = 3; }},
      {"free slot with a name", [=](Image &i) { i.word(free_slot + 8) = name444; }},
      {"empty name", [=](Image &i) { i.word(a444.offset + 4) = 0; }},
      {"name length past the end", [=](Image &i) { i.word(a444.offset + 4) = used; }},
      {"name offset past the end", [=](Image &i) { i.word(a444.offset + 8) = used; }},
      {"name offset into the header", [=](Image &i) { i.word(a444.offset + 8) = 8; }},
      {"name offset not aligned", [=](Image &i) { i.word(a444.offset + 8) += 1; }},
      {"name without its zero", [=](Image &i) { i.b[name444 + len444] = 'Z'; }},
      {"name changed", [=](Image &i) { i.b[name444] ^= 1; }},
      {"name shared with a block", [=](Image &i) { i.word(a444.offset + 8) = c1[0]; }},
      {"predefined atoms exchanged", [=](Image &i) {
         // Only the numbers change places. Each still occurs once and both names stay in the slots
         // their hashes give, so what is wrong is that "INIT" no longer has its fixed number 33.
         i.word(a444.offset) = 33;
         i.word(a33.offset) = 444;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new copy for each case, so that damages do not add up.
    Image bad = g;
    c.damage(bad);
    EXPECT_EQ(-1, feed(bad.b));
    // Checked after each refusal, not just at the end, so that the case that harmed the table in
    // use is the one named in the trace.
    expect_intact();
  }

  // The process-local words (group, side-table addresses) mean nothing in a file.
  Image local = g;
  // Values that would do harm if they were used: 4 is no valid address for the property table. The
  // image must be accepted, with these words replaced, and the dirty flag must read 0 instead of
  // 77.
  local.hdr().group = 0xFFFF;
  local.hdr().nameTable = nullptr;
  local.hdr().propTable = reinterpret_cast<ZU_ATOMPROP **>(4);
  local.hdr().dirty = 77;
  EXPECT_EQ(0, feed(local.b));
  EXPECT_EQ(0u, AtomTableGetDirty());
  EXPECT_EQ(1000u, SysFindAtom("N556"));
}

// AsSymbol refuses values that are not names: an argument error, and the null symbol.
class AsSymbolErrors : public ArithErrors {
 protected:
  // Built on the fixture that records raised errors, which the Atoms fixture does not do, so the
  // table has to be set up again here.
  void SetUp() override {
    ArithErrors::SetUp();
    AtomInit();
    ASSERT_EQ(0, CreateAtomTable(kReserve, kCommit));
  }
  void TearDown() override {
    AtomExit();
    ArithErrors::TearDown();
  }
};

TEST_F(AsSymbolErrors, OtherTypesRaiseAnArgumentError) {
  // The array is null, and that is an error, while a null STRING or PSZ gives the null symbol
  // without one.
  const USUAL values[] = {Long(5), Nil(), Logic(true), USUAL{0, ZU_T_ARRAY},
                          USUAL{2451545, ZU_T_DATE}};
  for (const USUAL &v : values) {
    SCOPED_TRACE(v.type);
    // only_error() looks at what has been recorded, so the error of the value before has to be
    // removed first.
    seen().clear();
    // 248 is a valid atom, so if the answer were passed on, the result would differ from the
    // expected 0.
    answer() = USUAL{248, ZU_T_SYMBOL};  // an answer does not become the result
    EXPECT_EQ(0u, AsSymbol(v));
    const SeenError &e = only_error();
    EXPECT_EQ(309u, e.info.symFunc);
    EXPECT_EQ("ASSYMBOL", e.sym);
    EXPECT_EQ(1u, e.info.dwArgNum);
    EXPECT_EQ(static_cast<uint32_t>(ZU_EG_DATATYPE), e.info.dwGenCode);
    // The error names STRING as the type required, although PSZ and SYMBOL values are accepted
    // too.
    EXPECT_EQ(static_cast<uint32_t>(ZU_T_STRING), e.info.dwTypeRequired);
    EXPECT_EQ(v.type, e.info.dwArgType);
  }
  seen().clear();
  EXPECT_EQ(116u, AsSymbol(USUAL{116, ZU_T_SYMBOL}));
  // A symbol passes without raising anything, so the record must still be empty.
  EXPECT_EQ(0u, seen().size());
}
