// Randomised collector test: graphs of strings, floats, arrays (one and two pages) and
// objects, held through registered areas, the module root table, a root-stack frame,
// pointer slots and weak slots, with sharing and cycles. A model kept in ordinary memory
// says what every slot holds; after every collection the heap is walked beside the model:
// every content must match, two slots that share a node must share a block, and two
// different nodes must never share one.
#include "helpers/gc_heap.h"

#include <map>
#include <random>
#include <unordered_map>
#include <vector>

using namespace zutest;

namespace {

struct Val {
  enum { nil, number, node } kind = nil;
  int32_t n = 0;
  int id = -1;
};

struct Node {
  uint32_t type;  // ZU_T_STRING, ZU_T_FLOAT, ZU_T_ARRAY, ZU_T_OBJECT
  std::string s;
  double f = 0;
  std::vector<Val> el;  // array elements or instance variables
  int cls = 0;
};

Node make_node(uint32_t type) {
  Node n;
  n.type = type;
  return n;
}

constexpr int kArea = 16, kGlobals = 8, kLocals = 6, kPtrs = 4, kWeak = 4;

class GcRandom : public GcRuntime {
 protected:
  std::mt19937 rng{12345};
  std::vector<Node> nodes;
  Val m_area[kArea], m_globals[kGlobals], m_locals[kLocals];
  int m_ptrs[kPtrs], m_weak[kWeak];
  std::unordered_map<int, uint32_t> addr_of;
  std::unordered_map<uint32_t, int> id_of;
  uint32_t seen_collections = 0;
  int verified_after_collection = 0;
  test_class classes[5] = {test_class(0), test_class(1), test_class(2), test_class(3), test_class(4)};

  // The root-stack frame: counts word at base+8, locals from base+12.
  struct frame {
    uint32_t saved, ret, counts;
    USUAL locals[kLocals];
  };
  frame *fr = nullptr;
  static inline USUAL weak[kWeak];

  void SetUp() override {
    GcRuntime::SetUp();
    for (int &p : m_ptrs) p = -1;
    for (int &w : m_weak) w = -1;
    memset(weak, 0, sizeof weak);
    RegisterKid(weak, kWeak | ZU_ROOT_WEAK, 1);
  }

  int rand(int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }

  // A place that holds a USUAL: a root slot or an element of a reachable container.
  struct place {
    int root;  // 0 area, 1 globals, 2 locals, 3 element
    int index;
    int container = -1;
  };

  USUAL *real(const place &p) {
    switch (p.root) {
      case 0: return &area[p.index];
      case 1: return &globals[p.index];
      case 2: return &fr->locals[p.index];
      default: {
        const Node &c = nodes[p.container];
        uint32_t a = addr_of.at(p.container);
        return c.type == ZU_T_ARRAY ? elem(a, p.index) : ivar(a, p.index);
      }
    }
  }
  Val &model(const place &p) {
    switch (p.root) {
      case 0: return m_area[p.index];
      case 1: return m_globals[p.index];
      case 2: return m_locals[p.index];
      default: return nodes[p.container].el[p.index];
    }
  }

  place random_place() {
    for (;;) {
      int r = rand(5);
      if (r == 0) return place{0, rand(kArea)};
      if (r == 1) return place{1, rand(kGlobals)};
      if (r == 2) return place{2, rand(kLocals)};
      // An element of a reachable container.
      std::vector<int> containers;
      for (auto &kv : addr_of) {
        const Node &n = nodes[kv.first];
        if ((n.type == ZU_T_ARRAY || n.type == ZU_T_OBJECT) && !n.el.empty()) containers.push_back(kv.first);
      }
      if (containers.empty()) continue;
      std::sort(containers.begin(), containers.end());
      int c = containers[rand(static_cast<int>(containers.size()))];
      return place{3, rand(static_cast<int>(nodes[c].el.size())), c};
    }
  }

  // After anything that may have collected: walk and compare, rebuilding the address map.
  void refresh() {
    uint32_t c = CollectCount();
    bool collected = c != seen_collections;
    seen_collections = c;
    verify(collected);
  }

  void check_val(const Val &v, const USUAL *u, std::vector<std::pair<int, uint32_t>> &todo) {
    switch (v.kind) {
      case Val::nil: ASSERT_EQ(ZU_T_NIL, u->type); return;
      case Val::number:
        ASSERT_EQ(ZU_T_LONGINT, u->type);
        ASSERT_EQ(static_cast<uint32_t>(v.n), u->value);
        return;
      case Val::node:
        ASSERT_EQ(nodes[v.id].type, u->type);
        todo.push_back({v.id, u->value});
        return;
    }
  }

  void check_node(int id, uint32_t a, std::vector<std::pair<int, uint32_t>> &todo) {
    auto known = addr_of.find(id);
    if (known != addr_of.end()) {
      ASSERT_EQ(known->second, a) << "node " << id << " must stay one block";
      return;
    }
    auto other = id_of.find(a);
    ASSERT_TRUE(other == id_of.end()) << "nodes " << id << " and " << other->second << " share a block";
    addr_of[id] = a;
    id_of[a] = id;
    const Node &n = nodes[id];
    ASSERT_TRUE(IsDynPtr(reinterpret_cast<void *>(a)));
    ASSERT_NE(ZU_SPACE_FORWARDED, hdr(a)->space);
    switch (n.type) {
      case ZU_T_STRING:
        ASSERT_EQ(ZU_K_STRING, hdr(a)->kind);
        ASSERT_EQ(n.s, text(a));
        ASSERT_EQ(0, reinterpret_cast<char *>(a)[n.s.size()]);
        break;
      case ZU_T_FLOAT:
        ASSERT_EQ(ZU_K_FLOAT, hdr(a)->kind);
        ASSERT_EQ(n.f, *reinterpret_cast<double *>(a));
        break;
      case ZU_T_ARRAY:
        ASSERT_EQ(ZU_K_ARRAY, hdr(a)->kind);
        ASSERT_EQ(n.el.size(), words(a)[0]);
        for (size_t i = 0; i < n.el.size(); ++i) check_val(n.el[i], elem(a, i), todo);
        break;
      case ZU_T_OBJECT:
        ASSERT_EQ(ZU_K_OBJECT, hdr(a)->kind);
        ASSERT_EQ(reinterpret_cast<uint32_t>(&classes[n.cls]), words(a)[1]);
        for (size_t i = 0; i < n.el.size(); ++i) check_val(n.el[i], ivar(a, i), todo);
        break;
    }
  }

  void verify(bool collected) {
    addr_of.clear();
    id_of.clear();
    std::vector<std::pair<int, uint32_t>> todo;
    for (int i = 0; i < kArea; ++i) check_val(m_area[i], &area[i], todo);
    for (int i = 0; i < kGlobals; ++i) check_val(m_globals[i], &globals[i], todo);
    for (int i = 0; i < kLocals; ++i) check_val(m_locals[i], &fr->locals[i], todo);
    for (int i = 0; i < kPtrs; ++i) {
      if (m_ptrs[i] < 0) ASSERT_EQ(0u, gptrs[i]);
      else todo.push_back({m_ptrs[i], gptrs[i]});
    }
    while (!todo.empty()) {
      auto [id, a] = todo.back();
      todo.pop_back();
      check_node(id, a, todo);
      if (HasFatalFailure()) return;
    }
    // Weak slots: after a collection they hold the block of a strongly reached node, or 0.
    for (int i = 0; i < kWeak; ++i) {
      if (m_weak[i] < 0) {
        ASSERT_EQ(0u, weak[i].value);
        continue;
      }
      auto it = addr_of.find(m_weak[i]);
      if (it != addr_of.end()) {
        ASSERT_EQ(it->second, weak[i].value) << "weak slot " << i;
      } else if (collected) {
        ASSERT_EQ(0u, weak[i].value) << "weak slot " << i << " keeps a dead block";
        m_weak[i] = -1;
      }
    }
    if (collected) {
      ++verified_after_collection;
      ASSERT_TRUE(_DynCheck()) << DynCheckError() << "/" << DynCheckErrorInfo();
    }
  }

  std::string random_text() {
    std::string s(static_cast<size_t>(rand(40)), ' ');
    for (char &c : s) c = static_cast<char>('a' + rand(26));
    if (rand(8) == 0) s.append(static_cast<size_t>(rand(3000)), 'x');
    return s;
  }

  // Allocates through make(), then stores the block into a random place.
  template <typename F>
  void store_new(Node n, F make) {
    place p = random_place();
    int id = static_cast<int>(nodes.size());
    nodes.push_back(std::move(n));
    uint32_t a = make();
    refresh();  // the place's address is resolved after the allocation
    if (HasFatalFailure()) return;
    if (p.root == 3 && !addr_of.count(p.container)) return;  // cannot happen: still reachable
    *real(p) = USUAL{a, nodes[id].type};
    model(p) = Val{Val::node, 0, id};
    refresh();
  }

  void step() {
    int op = rand(12);
    switch (op) {
      case 0: case 1: {
        Node n = make_node(ZU_T_STRING);
        n.s = random_text();
        std::string copy = n.s;
        store_new(std::move(n), [&] { return Mem2String(copy.data(), copy.size()) ?: _DAL(0); });
        break;
      }
      case 2: {
        Node n = make_node(ZU_T_FLOAT);
        n.f = rand(100000) / 7.0;
        double f = n.f;
        store_new(std::move(n), [&] { return MyDalFloatVal(f, 2); });
        break;
      }
      case 3: case 4: {
        Node n = make_node(ZU_T_ARRAY);
        uint32_t len = static_cast<uint32_t>(rand(7));
        n.el.resize(len);
        store_new(std::move(n), [&] { return new_array(len); });
        break;
      }
      case 5: {
        // A two-page array: first page stored, then the page block added.
        Node n = make_node(ZU_T_ARRAY);
        uint32_t cap1 = 1 + static_cast<uint32_t>(rand(3)), cap2 = 1 + static_cast<uint32_t>(rand(3));
        n.el.resize(cap1);
        int id = static_cast<int>(nodes.size());
        store_new(std::move(n), [&] { return new_array(cap1, cap1); });
        if (HasFatalFailure() || !addr_of.count(id)) return;
        uint32_t page = dal_ptr(16 + 8 * cap2);
        hdr(page)->kind = ZU_K_ARRAYPAGE;
        refresh();
        if (HasFatalFailure() || !addr_of.count(id)) return;
        uint32_t len = cap1 + cap2;
        uint32_t *p = words(page);
        p[0] = len; p[1] = cap1; p[2] = 1; p[3] = len;
        uint32_t *w = words(addr_of[id]);
        w[0] = len; w[7] = 0; w[8] = page;
        nodes[id].el.resize(len);
        refresh();
        break;
      }
      case 6: {
        Node n = make_node(ZU_T_OBJECT);
        n.cls = rand(5);
        n.el.resize(static_cast<size_t>(n.cls));
        const test_class *c = &classes[n.cls];
        store_new(std::move(n), [&] { return new_object(*c); });
        break;
      }
      case 7: case 8: {  // share: copy one place into another
        place from = random_place(), to = random_place();
        Val v = model(from);
        *real(to) = *real(from);
        model(to) = v;
        refresh();
        break;
      }
      case 9: {  // drop, or store a number
        place p = random_place();
        if (rand(2)) {
          *real(p) = USUAL{0, ZU_T_NIL};
          model(p) = Val{};
        } else {
          int32_t n = rand(1000) - 500;
          *real(p) = USUAL{static_cast<uint32_t>(n), ZU_T_LONGINT};
          model(p) = Val{Val::number, n, -1};
        }
        refresh();
        break;
      }
      case 10: {  // pointer and weak slots take a node that a place holds
        place p = random_place();
        const Val v = model(p);
        int i = rand(kPtrs);
        bool weak_slot = rand(2);
        int id = v.kind == Val::node ? v.id : -1;
        uint32_t a = id >= 0 ? real(p)->value : 0;
        if (weak_slot) {
          weak[i] = USUAL{a, id >= 0 ? nodes[id].type : static_cast<uint32_t>(ZU_T_NIL)};
          m_weak[i] = id;
        } else {
          gptrs[i] = a;
          m_ptrs[i] = id;
        }
        refresh();
        break;
      }
      case 11:
        if (rand(4) == 0) Collect();
        else CollectForced();
        refresh();
        break;
    }
  }
};

TEST_F(GcRandom, ThousandsOfCollectionsKeepEveryContentAndEverySharing) {
  frame f{};
  fr = &f;
  static ZU_FRAMEDESC desc;
  desc.flags_count = ZU_FRAME_LOCALS;
  f.counts = kLocals;
  INCKidStackPtr(reinterpret_cast<uint32_t>(&f), &desc);
  seen_collections = CollectCount();
  verify(false);
  const int steps = stress() ? 4000 : 30000;
  for (int i = 0; i < steps && !HasFatalFailure(); ++i) step();
  DECKidStackPtr();
  RecordProperty("collections", static_cast<int>(CollectCount()));
  EXPECT_GE(verified_after_collection, stress() ? 1000 : 2000);
}

}  // namespace
