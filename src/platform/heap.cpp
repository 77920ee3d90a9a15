// Private heaps: the allocator under static memory, one heap per memory group.
//
// A heap is an intrusive, circular, doubly linked list of malloc'd blocks under a
// recursive mutex. Each block starts with a 20-byte prefix (links, owner, size, cookie);
// the caller's pointer is the address just after it.
//
// Invariants:
//  1. Every block in a heap's list has owner == that heap and cookie == live_cookie; a
//     freed block's cookie is cleared before its memory goes back to malloc.
//  2. prefix.size is the size the caller asked for; the bytes beyond it up to the block's
//     end do not exist (the block is malloc'd with exactly prefix + size bytes).
//  3. Bytes handed out are zero: calloc on allocation, explicit clearing of the new tail
//     on growth.
//  4. The prefix is 20 bytes, so with malloc's 8-byte alignment the caller's pointer is
//     4 mod 8 and static memory's data (12 bytes further on) lands on an 8-byte boundary.
//  5. The lock is recursive: heap_walk's callback runs with the lock held and may call
//     the heap's other operations.
#include "platform/platform.h"

#include <pthread.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zu::platform {

namespace {

constexpr uint32_t live_cookie = 0x50414548u;  // "HEAP"

struct block_prefix {
  block_prefix *prev;
  block_prefix *next;
  heap *owner;
  size_t size;
  uint32_t cookie;
};
static_assert(sizeof(block_prefix) == 20, "block prefix keeps static memory's data 8-aligned");

inline void *user_of(block_prefix *b) { return reinterpret_cast<char *>(b) + sizeof(block_prefix); }
inline block_prefix *prefix_of(void *p) {
  return reinterpret_cast<block_prefix *>(static_cast<char *>(p) - sizeof(block_prefix));
}

}  // namespace

struct heap {
  pthread_mutex_t lock;
  block_prefix head;  // sentinel of the circular list; never a block
};

namespace {

struct locked {
  heap *h;
  explicit locked(heap *hp) : h(hp) { pthread_mutex_lock(&h->lock); }
  ~locked() { pthread_mutex_unlock(&h->lock); }
  locked(const locked &) = delete;
  locked &operator=(const locked &) = delete;
};

// The caller holds the lock; p is a block of some heap (its prefix is ours to read).
bool owned_by(heap *h, void *p) {
  block_prefix *b = prefix_of(p);
  return b->owner == h && b->cookie == live_cookie;
}

}  // namespace

heap *heap_create(size_t /*initial*/) {
  // malloc grows on demand; the initial size is only a hint for heaps that reserve.
  heap *h = static_cast<heap *>(std::calloc(1, sizeof(heap)));
  if (!h) return nullptr;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  int rc = pthread_mutex_init(&h->lock, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) {
    std::free(h);
    return nullptr;
  }
  h->head.prev = h->head.next = &h->head;
  return h;
}

void heap_destroy(heap *h) {
  if (!h) return;
  {
    locked l(h);
    block_prefix *b = h->head.next;
    while (b != &h->head) {
      block_prefix *next = b->next;
      b->cookie = 0;
      std::free(b);
      b = next;
    }
    h->head.prev = h->head.next = &h->head;
  }
  pthread_mutex_destroy(&h->lock);
  std::free(h);
}

void *heap_alloc(heap *h, size_t n) {
  if (!h || n > SIZE_MAX - sizeof(block_prefix)) return nullptr;
  block_prefix *b = static_cast<block_prefix *>(std::calloc(1, sizeof(block_prefix) + n));
  if (!b) return nullptr;
  b->owner = h;
  b->size = n;
  b->cookie = live_cookie;
  locked l(h);
  b->prev = h->head.prev;
  b->next = &h->head;
  h->head.prev->next = b;
  h->head.prev = b;
  return user_of(b);
}

void *heap_realloc(heap *h, void *p, size_t n) {
  if (!h || !p || n > SIZE_MAX - sizeof(block_prefix)) return nullptr;
  locked l(h);
  if (!owned_by(h, p)) return nullptr;
  block_prefix *old = prefix_of(p);
  size_t old_size = old->size;
  // realloc leaves the block untouched when it fails, links included.
  block_prefix *b = static_cast<block_prefix *>(std::realloc(old, sizeof(block_prefix) + n));
  if (!b) return nullptr;
  // The neighbours still point at the old address; point them at the (maybe) new one.
  b->prev->next = b;
  b->next->prev = b;
  if (n > old_size) std::memset(reinterpret_cast<char *>(user_of(b)) + old_size, 0, n - old_size);
  b->size = n;
  return user_of(b);
}

bool heap_free(heap *h, void *p) {
  if (!h || !p) return false;
  locked l(h);
  if (!owned_by(h, p)) return false;
  block_prefix *b = prefix_of(p);
  b->prev->next = b->next;
  b->next->prev = b->prev;
  b->cookie = 0;
  std::free(b);
  return true;
}

bool heap_compact(heap *h) {
  // malloc returns freed memory to the system by itself; there is nothing to fold.
  return h != nullptr;
}

void heap_lock(heap *h) { pthread_mutex_lock(&h->lock); }
void heap_unlock(heap *h) { pthread_mutex_unlock(&h->lock); }

void heap_walk(heap *h, bool (*fn)(void *block, size_t size, void *ctx), void *ctx) {
  if (!h || !fn) return;
  locked l(h);
  for (block_prefix *b = h->head.next; b != &h->head;) {
    // Taken before the call, so that the callback may free the block it is given.
    block_prefix *next = b->next;
    if (!fn(user_of(b), b->size, ctx)) break;
    b = next;
  }
}

}  // namespace zu::platform
