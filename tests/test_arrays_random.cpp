// Randomised array test: a few arrays, held in a registered area, are driven by random
// operations (add, insert, delete, resize, fill, copy, put, swap, shallow and deep clone,
// create, build) with sizes around the page boundaries of 39 and 8186 elements, and
// compared after every operation with a model of std::vectors. Elements are LONGINTs and
// STRINGs in dynamic memory, so an element that was not kept up to date by the collector
// shows as a wrong text. Every allocation collects (ZU_GC_STRESS=1 is set before the
// runtime starts), and the test forces further collections between operations.
#include "helpers/objects_fixture.h"

#include <zuleno/arrays.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace zutest;

namespace {

// One model element in three states: NIL by default, a LONGINT holding n, or a STRING whose text
// is "s" followed by n. A default val therefore stands for the NIL that growing, inserting,
// deleting and creating leave behind.
struct val {
  bool is_string = false;
  int32_t n = 0;  // LONGINT value, or the number written into the string
  bool nil = true;
};

constexpr int kArrays = 4;

class ArraysRandom : public Objects {
 protected:
  // All slots are registered with the collector, so code must read R[i].value afresh after
  // anything that allocates. The spare slot keeps a new string reachable until an array holds it.
  static inline USUAL R[kArrays + 1];  // the arrays, and one spare slot for a new value
  std::vector<std::vector<val>> model{kArrays};
  // The fixed seed makes a failing step repeatable. verify() draws from this generator too, so
  // adding or removing a draw anywhere changes all later operations.
  std::mt19937 rng{20240611};

  void SetUp() override {
    setenv("ZU_GC_STRESS", "1", 1);
    Objects::SetUp();
    // Unset again so that runtimes started later in the same process do not inherit the stress
    // mode.
    unsetenv("ZU_GC_STRESS");
    // R is static and may hold values from an earlier run, so it is cleared before the collector
    // is told about it.
    for (USUAL &u : R) u = Nil();
    RegisterKid(R, kArrays + 1, 1);
    for (int i = 0; i < kArrays; ++i) R[i] = USUAL{ArrayCreate(0), ZU_T_ARRAY};
  }
  void TearDown() override {
    UnRegisterKid(R);
    Objects::TearDown();
  }

  uint32_t rnd(uint32_t n) { return n ? rng() % n : 0; }

  // A new value, made in R[kArrays] (a STRING allocates) and in the model.
  val new_value() {
    val v;
    v.nil = false;
    v.n = static_cast<int32_t>(rnd(1000000));
    v.is_string = rnd(2) == 0;
    if (v.is_string) {
      const std::string t = "s" + std::to_string(v.n);
      R[kArrays] = USUAL{Mem2String(t.data(), static_cast<uint32_t>(t.size())), ZU_T_STRING};
    } else {
      R[kArrays] = Long(v.n);
    }
    return v;
  }

  // Picks a new length: a listed boundary, a small step up or down, or anything below 20000. In
  // the list 78 is 2 * 39, 8225 is 8186 + 39 and 16372 is 2 * 8186.
  uint32_t interesting_size(uint32_t current) {
    static const uint32_t sizes[] = {0, 1, 2, 38, 39, 40, 77, 78, 79, 8185, 8186, 8187, 8225, 16372, 16373};
    switch (rnd(4)) {
      case 0: return sizes[rnd(sizeof sizes / sizeof sizes[0])];
      case 1: return current + rnd(3);
      // Shrinks by one or two, so 40 gives 39 or 38. Lengths up to 2 go to 0, which also keeps the
      // unsigned subtraction from wrapping.
      case 2: return current > 2 ? current - 1 - rnd(2) : 0;
      default: return rnd(20000);
    }
  }

  static bool same(const USUAL &u, const val &v) {
    if (v.nil) return u.type == ZU_T_NIL;
    if (!v.is_string) return u.type == ZU_T_LONGINT && static_cast<int32_t>(u.value) == v.n;
    if (u.type != ZU_T_STRING) return false;
    const std::string want = "s" + std::to_string(v.n);
    // The lengths are compared first, so "s12" cannot pass for "s1" and memcmp stays within both
    // texts.
    return SLen(u.value) == want.size() && memcmp(reinterpret_cast<const void *>(u.value), want.data(), want.size()) == 0;
  }

  // The page invariants and every element, by the page walk and by ArrayGet.
  void verify(int k, const char *op, int step) {
    const uint32_t a = R[k].value;
    const std::vector<val> &m = model[k];
    ASSERT_EQ(m.size(), ALen(a)) << op << " step " << step;
    const ZU_ARRAY *r = reinterpret_cast<const ZU_ARRAY *>(a);
    const ZU_ARRAYPAGEDESC *d = &r->first;
    uint32_t expected_base = 0, pages = 1;
    for (;;) {
      ASSERT_EQ(expected_base, d->base) << op << " step " << step;
      // On the last page link is the index at which its capacity ends; on the others it is the
      // address of the next page, so their capacity is what they hold. A last page with base 39,
      // end 40 and link 78 has room for 39 elements and uses one.
      const uint32_t cap = d->last ? d->link - d->base : d->end - d->base;
      ASSERT_LE(cap, ZU_ARRAY_MAX_PAGE);
      ASSERT_LE(d->end - d->base, cap);
      const USUAL *e = reinterpret_cast<const USUAL *>(d + 1);
      for (uint32_t i = d->base; i < d->end; ++i)
        ASSERT_TRUE(same(e[i - d->base], m[i])) << op << " step " << step << " element " << i + 1;
      if (d->last) {
        ASSERT_EQ(m.size(), d->end) << op << " step " << step;
        break;
      }
      // Bases are zero-based and end is exclusive, so each page must start exactly where the
      // previous one ended.
      expected_base = d->end;
      d = reinterpret_cast<const ZU_ARRAYPAGEDESC *>(d->link);
      ++pages;
    }
    ASSERT_EQ(pages, APageCount(a));
    // Samples the one-based lookup at random strides of 1 to 97; the page walk above has already
    // compared each element.
    for (uint32_t i = 1; i <= m.size(); i += 1 + rnd(97))
      ASSERT_TRUE(same(ZuUsualOf(ArrayGet(a, i)), m[i - 1])) << op << " step " << step;
  }

  // Appends the argument and returns it, so the call and the model work from the same number.
  int32_t optional_long(std::vector<USUAL> &args, int32_t v) {
    args.push_back(Long(v));
    return v;
  }

  // A variadic call cannot take a vector, hence one case per length. The list must hold two to
  // five values, as the default reads five.
  ZU_RESULT call_counted(ZU_RESULT(ZU_CDECL *fn)(uint32_t, ...), const std::vector<USUAL> &a) {
    switch (a.size()) {
      case 2: return fn(2, a[0], a[1]);
      case 3: return fn(3, a[0], a[1], a[2]);
      case 4: return fn(4, a[0], a[1], a[2], a[3]);
      default: return fn(5, a[0], a[1], a[2], a[3], a[4]);
    }
  }

  // Returns the last one-based position of a range, inclusive. With len 6, start 5 and count 3
  // give 7, cut to 6; start 5 and count -2 give 2. A count of 0 gives start - 1, but never below
  // 1. The 64-bit sum keeps negative counts from wrapping.
  static uint32_t fill_end(uint32_t start, uint32_t len, bool has_count, int32_t count) {
    if (!has_count) return len;
    const int64_t e = static_cast<int64_t>(start) + count - 1;
    return count >= 1 ? static_cast<uint32_t>(std::min<int64_t>(e, len))
                      : static_cast<uint32_t>(std::max<int64_t>(e, 1));
  }
};

TEST_F(ArraysRandom, AgainstAVectorModel) {
  const uint32_t collections_before = CollectCount();
  const int steps = 700;
  for (int step = 0; step < steps; ++step) {
    const int k = static_cast<int>(rnd(kArrays));
    std::vector<val> &m = model[k];
    const uint32_t len = static_cast<uint32_t>(m.size());
    const char *op = "";
    switch (rnd(12)) {
      case 0:
      case 1: {
        op = "AAdd";
        // Usually adds one to three elements, but one time in four up to 120, enough to cross
        // several pages of 39.
        const int burst = 1 + static_cast<int>(rnd(rnd(4) == 0 ? 120 : 3));
        for (int i = 0; i < burst; ++i) {
          const val v = new_value();
          AAdd(R[k].value, R[kArrays]);
          m.push_back(v);
        }
        break;
      }
      case 2: {
        op = "ASize";
        const uint32_t n = interesting_size(len);
        ASize(R[k].value, n);
        m.resize(n);
        break;
      }
      case 3: {
        op = "AIns";
        if (!len) break;
        // May be len + 1, one past the end, where the model expects no change.
        const uint32_t p = 1 + rnd(len + 1);
        AIns(R[k].value, p);
        if (p <= len) {
          // Inserting keeps the length: [a, b, c] at position 2 becomes [a, NIL, b], and the last
          // element drops out.
          m.insert(m.begin() + (p - 1), val{});
          m.pop_back();
        }
        break;
      }
      case 4: {
        op = "ADel";
        if (!len) break;
        const uint32_t p = 1 + rnd(len + 1);
        ADel(R[k].value, p);
        if (p <= len) {
          // Deleting keeps the length too: [a, b, c] at position 2 becomes [a, c, NIL].
          m.erase(m.begin() + (p - 1));
          m.push_back(val{});
        }
        break;
      }
      case 5: {
        op = "AFill";
        if (!len) break;
        const val v = new_value();
        // These copies are not registered, so they are taken after new_value() has done its
        // allocating.
        std::vector<USUAL> args{R[k], R[kArrays]};
        uint32_t start = 1;
        bool has_count = false;
        int32_t count = 0;
        if (rnd(3)) {
          start = std::min<uint32_t>(static_cast<uint32_t>(optional_long(args, 1 + static_cast<int32_t>(rnd(len)))), len);
          if (rnd(2)) {
            has_count = true;
            // Ranges from -5 to len + 4, so it covers negative, zero and overlong counts.
            count = optional_long(args, static_cast<int32_t>(rnd(len + 10)) - 5);
          }
        }
        call_counted(AFill, args);
        const uint32_t end = fill_end(start, len, has_count, count);
        // A count of 0 or less normally fills nothing, as with start 4 and end 3. At start 1 the
        // end is held at 1, so element 1 is still filled.
        if (start <= end)
          for (uint32_t i = start; i <= end; ++i) m[i - 1] = v;
        break;
      }
      case 6: {
        op = "ACopy";
        const int t = static_cast<int>(rnd(kArrays));
        if (t == k || !len || model[t].empty()) break;
        std::vector<val> &dm = model[t];
        const uint32_t dlen = static_cast<uint32_t>(dm.size());
        std::vector<USUAL> args{R[k], R[t]};
        uint32_t start = 1, tstart = 1;
        bool has_count = false;
        int32_t count = 0;
        if (rnd(3)) {
          start = std::min<uint32_t>(static_cast<uint32_t>(optional_long(args, 1 + static_cast<int32_t>(rnd(len)))), len);
          has_count = true;
          count = optional_long(args, static_cast<int32_t>(rnd(len + 10)) - 5);
          // Drawn from 0 to dlen + 2; the model limits it to 1 .. dlen.
          if (rnd(2)) tstart = std::max<uint32_t>(std::min<uint32_t>(static_cast<uint32_t>(optional_long(args, static_cast<int32_t>(rnd(dlen + 3)))), dlen), 1);
        }
        call_counted(ACopy, args);
        const uint32_t end = fill_end(start, len, has_count, count);
        const std::vector<val> src = m;
        uint32_t tp = tstart;
        if (start < end) {
          for (uint32_t i = start; i <= end && tp <= dlen; ++i, ++tp) dm[tp - 1] = src[i - 1];
        } else {
          // A range running backwards is stored reversed: start 5 and count -2 put elements 5, 4,
          // 3, 2 at rising target positions. Since end is at least 1, the unsigned i cannot wrap.
          // Equal start and end copy one element.
          for (uint32_t i = start; i >= end && tp <= dlen; --i, ++tp) dm[tp - 1] = src[i - 1];
        }
        // Checks the target; the verify after the switch checks that the source is unchanged.
        verify(t, op, step);
        break;
      }
      case 7: {
        op = "ArrayPut/ArraySwap";
        if (!len) break;
        const uint32_t i = 1 + rnd(len);
        const val v = new_value();
        if (rnd(2)) ArrayPut(R[k].value, i, R[kArrays]);
        else ArraySwap(R[k].value, i, R[kArrays]);
        m[i - 1] = v;
        break;
      }
      case 8: {
        op = rnd(2) ? "AClone" : "ACloneShallow";
        const int t = static_cast<int>(rnd(kArrays));
        // op[6] is the 'S' of "ACloneShallow" or the terminator of "AClone". No element is itself
        // an array, so both clones have the same model.
        const uint32_t c = op[6] == 'S' ? ACloneShallow(R[k].value) : AClone(R[k].value);
        R[t] = USUAL{c, ZU_T_ARRAY};
        model[t] = m;
        verify(t, op, step);
        break;
      }
      case 9: {
        op = "ArrayCreate";
        const uint32_t n = interesting_size(len);
        R[k] = USUAL{ArrayCreate(n), ZU_T_ARRAY};
        m.assign(n, val{});
        break;
      }
      case 10: {
        op = "ArrayBuild";
        const val v = new_value();
        // The same value is passed twice, so a string ends up in two elements and both must stay
        // correct when it moves.
        R[k] = ZuUsualOf(ArrayBuild(3, R[kArrays], Long(7), R[kArrays]));
        m.assign({v, val{false, 7, false}, v});
        break;
      }
      default: {
        op = "CollectForced";
        CollectForced();
        break;
      }
    }
    // A failed ASSERT leaves only verify(), so the test has to stop itself here, before the model
    // and the arrays drift further apart.
    if (HasFatalFailure()) return;
    verify(k, op, step);
    if (HasFatalFailure()) return;
  }
  // Covers the arrays that the last steps did not pick, which collections may have touched since
  // their last check.
  for (int k = 0; k < kArrays; ++k) verify(k, "end", steps);
  // The stress mode was on: far more collections than forced ones.
  EXPECT_GT(CollectCount() - collections_before, static_cast<uint32_t>(steps));
  // Also shows that the positions one past the end given to AIns and ADel raised no error.
  EXPECT_TRUE(errors.empty());
}

}  // namespace
