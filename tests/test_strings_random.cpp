// The searches, the counted substring and the replacement on random texts, each checked
// against a plain reference written straight from the rules: needles matched up to their
// first zero byte, haystacks searched through embedded zero bytes (RAt only up to the first
// one), non-overlapping occurrences, SubStr's start and count rules, StrTran's first
// occurrence and count. The alphabet is small and holds the zero byte, so matches, near
// matches and zero bytes are frequent.
#include "helpers/runtime.h"

#include <zuleno/dynmem.h>
#include <zuleno/strings.h>

#include <cstdint>
#include <random>
#include <string>

using namespace zutest;

namespace {

// --- references ------------------------------------------------------------------------
size_t needle_len(const std::string &n) {
  const size_t z = n.find('\0');
  return z == std::string::npos ? n.size() : z;
}
bool matches_at(const std::string &n, size_t nl, const std::string &h, size_t i) {
  for (size_t k = 0; k < nl; ++k)
    if (i + k >= h.size() || h[i + k] != n[k]) return false;
  return true;
}
uint32_t ref_at(const std::string &n, const std::string &h, size_t from) {
  const size_t nl = needle_len(n);
  if (nl == 0) return 0;
  for (size_t i = from; i < h.size(); ++i)
    if (matches_at(n, nl, h, i)) return static_cast<uint32_t>(i + 1);
  return 0;
}
uint32_t ref_rat(const std::string &n, const std::string &h, size_t from) {
  const size_t nl = needle_len(n);
  if (nl == 0 || from >= h.size()) return 0;
  const std::string upto = h.substr(0, needle_len(h));
  for (size_t i = upto.size(); i > from; --i)
    if (matches_at(n, nl, upto, i - 1)) return static_cast<uint32_t>(i);
  return 0;
}
uint32_t ref_occurs(const std::string &n, const std::string &h, size_t start) {
  const size_t nl = needle_len(n);
  if (nl == 0) return 0;
  uint32_t c = 0;
  for (size_t i = start == 0 ? 0 : start - 1; i < h.size();) {
    if (matches_at(n, nl, h, i)) {
      ++c;
      i += nl;
    } else {
      ++i;
    }
  }
  return c;
}
// SubStr(s, start, count) with the start counted from the end when negative; count < 0 and
// counts beyond the end mean the rest. Returns false for the empty result.
bool ref_substr(const std::string &s, int32_t start, int64_t count, std::string *out) {
  const int64_t len = static_cast<int64_t>(s.size());
  int64_t p = start < 0 ? start + len + 1 : start;
  if (p == 0) p = 1;
  if (p < 0 || p > len) return false;
  const int64_t rest = len - p + 1;
  if (count < 0 || count > rest) count = rest;
  *out = s.substr(static_cast<size_t>(p - 1), static_cast<size_t>(count));
  return true;
}
std::string ref_strtran(const std::string &s, const std::string &search, const std::string &rep,
                        uint32_t first, uint32_t count) {
  const size_t nl = needle_len(search);
  std::string out;
  uint32_t seen = 0, done = 0;
  size_t i = 0;
  while (i < s.size()) {
    if (nl && done < count && matches_at(search, nl, s, i)) {
      ++seen;
      if (seen >= first) {
        out += rep;
        ++done;
      } else {
        out.append(s, i, nl);
      }
      i += nl;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// --- the run ---------------------------------------------------------------------------
class RandomStrings : public Runtime {
 protected:
  std::string text(size_t max) {
    static const char alphabet[] = {'a', 'b', 'a', 'b', 'c', '\0', 'A'};
    std::uniform_int_distribution<size_t> len(0, max), pick(0, sizeof alphabet - 1);
    std::string s(len(rng), ' ');
    for (char &c : s) c = alphabet[pick(rng)];
    return s;
  }
  std::mt19937 rng{20240611};
};

TEST_F(RandomStrings, SearchesAgreeWithTheReference) {
  for (int round = 0; round < 4000; ++round) {
    const std::string h = text(40), n = text(4);
    const TestString hs(h), ns(n);
    SCOPED_TRACE("needle \"" + n + "\" (" + std::to_string(n.size()) + ") in \"" + h + "\" (" +
                 std::to_string(h.size()) + ")");
    const uint32_t off = std::uniform_int_distribution<uint32_t>(0, 42)(rng);
    ASSERT_EQ(ref_at(n, h, 0), At(ns.value(), hs.value()));
    ASSERT_EQ(off >= h.size() ? 0 : ref_at(n, h, off), At3(ns.value(), hs.value(), off));
    ASSERT_EQ(ref_rat(n, h, 0), RAt(ns.value(), hs.value()));
    ASSERT_EQ(ref_rat(n, h, off), RAt3(ns.value(), hs.value(), off));
    ASSERT_EQ(ref_occurs(n, h, 0), Occurs(ns.value(), hs.value()));
    ASSERT_EQ(ref_occurs(n, h, off), Occurs3(ns.value(), hs.value(), off));
    ASSERT_EQ(ref_at(n, h, 0) != 0, InString(ns.value(), hs.value()) != 0);
  }
}

TEST_F(RandomStrings, SubStrAndStrTranAgreeWithTheReference) {
  uint32_t area[1] = {0};
  RegisterKid(area, 1, 0);
  for (int round = 0; round < 3000; ++round) {
    const std::string s = text(30), search = text(3), rep = text(4);
    SCOPED_TRACE("\"" + s + "\" / \"" + search + "\" / \"" + rep + "\"");
    const TestString ss(s), searchs(search), reps(rep);

    const int32_t start = std::uniform_int_distribution<int32_t>(-35, 35)(rng);
    const int32_t count = std::uniform_int_distribution<int32_t>(-3, 35)(rng);
    std::string expect;
    const bool some = ref_substr(s, start, count, &expect);
    const uint32_t r = static_cast<uint32_t>(SubStr(3, ss.usual(), Long(start), Long(count)));
    if (!some) {
      ASSERT_EQ(0u, r) << start << "," << count;
    } else {
      ASSERT_NE(0u, r) << start << "," << count;
      ASSERT_EQ(expect, Str(r)) << start << "," << count;
    }

    // The string moves while StrTran allocates when the collector runs at every allocation.
    area[0] = Mem2String(s.data(), static_cast<uint32_t>(s.size()));
    const uint32_t first = std::uniform_int_distribution<uint32_t>(1, 4)(rng);
    const uint32_t many = std::uniform_int_distribution<uint32_t>(0, 5)(rng);
    const uint32_t out = static_cast<uint32_t>(
        StrTran(5, U(area[0], ZU_T_STRING), searchs.usual(), reps.usual(),
                Long(static_cast<int32_t>(first)), Long(static_cast<int32_t>(many))));
    const uint32_t found = ref_occurs(search, s, 0);
    const bool unchanged = s.size() < search.size() || found < first;
    if (unchanged) {
      ASSERT_EQ(area[0], out) << first << "," << many << ": the argument itself";
    } else {
      ASSERT_EQ(ref_strtran(s, search, rep, first, many), Str(out)) << first << "," << many;
      ASSERT_NE(area[0], out) << "a new string";
    }
  }
  UnRegisterKid(area);
  EXPECT_TRUE(_DynCheck());
}

}  // namespace
