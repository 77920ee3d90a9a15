// Small helpers of the structured-storage tests: UTF-16 names, a scratch directory, and
// whole streams read and written through the method tables.
#pragma once

#include <zuleno/ole.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace zutest {

// Widens byte by byte without decoding UTF-8: byte 0xE9 becomes the single unit 0x00E9, and a
// two-byte UTF-8 character would become two units.
inline std::u16string W(const std::string &s) {
  std::u16string w;
  for (unsigned char c : s) w.push_back(c);
  return w;
}
// Borrows the string's buffer, which is why the helpers below hold the wide name in a local until
// their call returns.
inline const OLECHAR *P(const std::u16string &s) { return reinterpret_cast<const OLECHAR *>(s.c_str()); }
// A literal's characters, which outlive any statement (P of a temporary does not).
inline const OLECHAR *L(const char16_t *s) { return reinterpret_cast<const OLECHAR *>(s); }

// A fresh directory for one test, removed with its files afterwards.
struct scratch_dir {
  std::string path;
  scratch_dir() {
    char tmpl[] = "/tmp/zu_ole_XXXXXX";
    const char *p = mkdtemp(tmpl);
    // When mkdtemp fails the path falls back to the shared /tmp, which the destructor must not
    // delete.
    path = p ? p : "/tmp";
  }
  ~scratch_dir() {
    const std::string cmd = "rm -rf '" + path + "'";
    // rfind with position 0 matches only at the start of the path, so the fallback /tmp is never
    // passed to rm.
    if (path.rfind("/tmp/zu_ole_", 0) == 0) [[maybe_unused]] int rc = std::system(cmd.c_str());
  }
  std::string file(const std::string &name) const { return path + "/" + name; }
};

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<uint8_t> file_bytes(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
inline void put_file(const std::string &path, const std::vector<uint8_t> &b) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

constexpr uint32_t kRW = ZU_STGM_READWRITE | ZU_STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kTx = kRW | ZU_STGM_TRANSACTED;

// Answers the first failing HRESULT, or that of Write. The stream is released before returning
// even if the write failed, so no open stream is left on the storage.
inline HRESULT put_stream(ZU_IStorage *s, const std::string &name, const std::vector<uint8_t> &data) {
  ZU_IStream *t = nullptr;
  const std::u16string n = W(name);
  HRESULT h = s->lpVtbl->CreateStream(s, P(n), kRW | ZU_STGM_CREATE, 0, 0, &t);
  if (h) return h;
  uint32_t done = 0;
  h = t->lpVtbl->Write(t, data.data(), static_cast<uint32_t>(data.size()), &done);
  t->lpVtbl->Release(t);
  return h;
}

// The whole stream, or "<missing>" bytes when it cannot be opened.
inline std::vector<uint8_t> get_stream(ZU_IStorage *s, const std::string &name) {
  ZU_IStream *t = nullptr;
  const std::u16string n = W(name);
  if (s->lpVtbl->OpenStream(s, P(n), nullptr, ZU_STGM_READ | ZU_STGM_SHARE_EXCLUSIVE, 0, &t)) {
    const std::string m = "<missing>";
    return std::vector<uint8_t>(m.begin(), m.end());
  }
  std::vector<uint8_t> out;
  // Streams longer than the buffer are collected in pieces: 2500 bytes arrive as 1000, 1000 and
  // 500, and the next read, which yields no bytes, ends the loop.
  uint8_t buf[1000];
  uint32_t got = 0;
  while (t->lpVtbl->Read(t, buf, sizeof buf, &got) == ZU_S_OK && got) out.insert(out.end(), buf, buf + got);
  t->lpVtbl->Release(t);
  return out;
}

// Repeatable test data: the same seed gives the same bytes, and a shorter result is a prefix of a
// longer one. The arithmetic wraps modulo 2^32 by design.
inline std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the low bits of such a generator repeat after short periods.
    // With seed 0, x starts at 1, becomes 1103527590, and the first byte is 198.
    v[i] = static_cast<uint8_t>(x >> 16);
  }
  return v;
}

// Creates or opens the child under the given mode; ZU_STGM_CREATE is added only when creating. The
// caller must release the result, and gets nullptr on failure, with the HRESULT dropped.
inline ZU_IStorage *sub_storage(ZU_IStorage *s, const std::string &name, uint32_t mode, bool create) {
  ZU_IStorage *c = nullptr;
  const std::u16string n = W(name);
  const HRESULT h = create ? s->lpVtbl->CreateStorage(s, P(n), mode | ZU_STGM_CREATE, 0, 0, &c)
                           : s->lpVtbl->OpenStorage(s, P(n), nullptr, mode, nullptr, 0, &c);
  return h == ZU_S_OK ? c : nullptr;
}

}  // namespace zutest
