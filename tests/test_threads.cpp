// The thread registry: suspended creation, the 32-slot limit, threads that leave without
// ExitZUThread, and threads that allocate while another forces collections.
#include "helpers/gc_heap.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace zutest;

namespace {

class Threads : public GcRuntime {};

std::atomic<int> ran;
std::atomic<bool> release_all;

uint32_t ZU_STDCALL mark_and_exit(void *) {
  ran.fetch_add(1);
  ExitZUThread(7);
}
uint32_t ZU_STDCALL mark_and_return(void *) {
  ran.fetch_add(1);
  return 0;
}
uint32_t ZU_STDCALL wait_then_exit(void *) {
  ran.fetch_add(1);
  while (!release_all.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ExitZUThread(0);
}

bool wait_for(const std::function<bool()> &cond) {
  for (int i = 0; i < 10000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cond();
}

TEST_F(Threads, SuspendedFlagIsHonouredAndTheRegistryEmptiesAgain) {
  ran = 0;
  uint32_t tid = 0;
  void *held = CreateZUThread(nullptr, 0, mark_and_exit, nullptr, ZU_CREATE_SUSPENDED, &tid);
  ASSERT_NE(nullptr, held);
  EXPECT_NE(0u, tid);
  EXPECT_EQ(1u, GetThreadCount());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(0, ran.load()) << "created suspended: has not started";
  // A collection with a registered thread that never started does not wait for it.
  CollectForced();
  void *runs = CreateZUThread(nullptr, 0, mark_and_exit, nullptr, 0, nullptr);
  ASSERT_NE(nullptr, runs);
  EXPECT_TRUE(wait_for([] { return ran.load() == 1; }));
  EXPECT_TRUE(wait_for([] { return GetThreadCount() == 1; })) << "ExitZUThread left the registry";
  EXPECT_EQ(0, ran.load() - 1);
}

TEST_F(Threads, AfterTheLastThreadEndsRootPushesGoToTheGlobalStackAgain) {
  ran = 0;
  ZU_KIDSTACKENTRY *global = static_cast<ZU_KIDSTACKENTRY *>(lpKIDSP_RT);
  ASSERT_NE(nullptr, CreateZUThread(nullptr, 0, mark_and_return, nullptr, 0, nullptr));
  // Returning without ExitZUThread still leaves the registry.
  EXPECT_TRUE(wait_for([] { return ran.load() == 1 && GetThreadCount() == 0; }));
  EXPECT_EQ(global, lpKIDSP_RT);
  static ZU_FRAMEDESC desc;
  INCKidStackPtr(0x1000, &desc);
  EXPECT_EQ(global + 1, lpKIDSP_RT);
  DECKidStackPtr();
  EXPECT_EQ(global, lpKIDSP_RT);
  CollectForced();  // no dead thread to stop
}

TEST_F(Threads, AThirtySecondThreadIsRefusedBeforeAnythingChanges) {
  ran = 0;
  release_all = false;
  std::vector<void *> handles;
  for (int i = 0; i < 31; ++i) {
    void *h = CreateZUThread(nullptr, 0, wait_then_exit, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, h) << i;
    handles.push_back(h);
  }
  EXPECT_EQ(31u, GetThreadCount());
  uint32_t tid = 12345;
  EXPECT_EQ(nullptr, CreateZUThread(nullptr, 0, wait_then_exit, nullptr, 0, &tid));
  EXPECT_EQ(12345u, tid);
  EXPECT_EQ(31u, GetThreadCount());
  EXPECT_TRUE(wait_for([] { return ran.load() == 31; }));
  CollectForced();  // stops and resumes all 31
  release_all = true;
  EXPECT_TRUE(wait_for([] { return GetThreadCount() == 0; }));
}

// A worker keeps its strings in a frame on its own root stack. It touches dynamic values
// only between DynAllocStart and DynAllocEnd, so no collection runs while it holds a
// payload address in a register; between those it lets collections happen.
struct worker_frame {
  uint32_t saved, ret, counts;
  USUAL locals[8];
};
std::atomic<int> workers_done, corrupt;
std::atomic<bool> stop_collector;
// The collection count when the test began. The workers wait for collections that ran,
// not for requests: a request made while any worker is between DynAllocStart and
// DynAllocEnd is refused (and only remembered), and on a loaded machine most of them are.
std::atomic<uint32_t> count_at_start;
ZU_FRAMEDESC worker_desc = {ZU_FRAME_LOCALS, {}};

uint32_t ZU_STDCALL worker(void *arg) {
  int me = static_cast<int>(reinterpret_cast<intptr_t>(arg));
  worker_frame f{};
  f.counts = 8;
  INCKidStackPtr(reinterpret_cast<uint32_t>(&f), &worker_desc);
  std::string expect[8];
  for (int round = 0; round < 400; ++round) {
    DynAllocStart();
    for (int k = 0; k < 8; ++k) {
      if (text(f.locals[k].value) != expect[k]) corrupt.fetch_add(1);
      expect[k] = "w" + std::to_string(me) + "r" + std::to_string(round) + "k" + std::to_string(k) +
                  std::string(static_cast<size_t>((round * 7 + k) % 300), 'x');
      uint32_t s = Mem2String(expect[k].data(), expect[k].size());
      f.locals[k] = USUAL{s, ZU_T_STRING};
      _DAL(100);  // garbage
    }
    DynAllocEnd();
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  // A loaded machine may give the collector thread few turns during those rounds: the
  // worker stays alive, checking its strings after the collections, until 60 collections
  // have run since the start (or about ten seconds have passed).
  for (int wait = 0; CollectCount() - count_at_start.load() < 60 && wait < 20000; ++wait) {
    DynAllocStart();
    for (int k = 0; k < 8; ++k)
      if (text(f.locals[k].value) != expect[k]) corrupt.fetch_add(1);
    DynAllocEnd();
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  if (GetKidStackPtr() != GetKidStackStart() + 1) corrupt.fetch_add(100);
  DECKidStackPtr();
  workers_done.fetch_add(1);
  ExitZUThread(0);
}

uint32_t ZU_STDCALL collector(void *) {
  while (!stop_collector.load()) {
    CollectForced();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ExitZUThread(0);
}

TEST_F(Threads, WorkersAllocateWhileAnotherThreadForcesCollections) {
  workers_done = 0;
  corrupt = 0;
  stop_collector = false;
  area[0] = USUAL{str("main thread's string"), ZU_T_STRING};
  uint32_t before = CollectCount();
  count_at_start = before;
  const int kWorkers = 4;
  for (int i = 0; i < kWorkers; ++i)
    ASSERT_NE(nullptr, CreateZUThread(nullptr, 0, worker, reinterpret_cast<void *>(i), 0, nullptr));
  ASSERT_NE(nullptr, CreateZUThread(nullptr, 0, collector, nullptr, 0, nullptr));
  EXPECT_TRUE(wait_for([] { return workers_done.load() == kWorkers; }));
  stop_collector = true;
  EXPECT_TRUE(wait_for([] { return GetThreadCount() == 0; }));
  EXPECT_EQ(0, corrupt.load());
  EXPECT_GT(CollectCount() - before, 50u);
  EXPECT_EQ("main thread's string", text(area[0].value));
  EXPECT_TRUE(_DynCheck());
}

}  // namespace
