// The Base64 and UU encoders: EncodeBase64 against coreutils' base64 -w 72 (with CR LF line
// ends) on files of many sizes and from a pipe that delivers its bytes in small pieces,
// DecodeBase64 as its inverse on random files of 0 to 100 000 bytes and on bad input,
// GetChunkBase64, and UUDecodeLine on every line of sharutils' uuencode output and on bad
// lines placed against an unreadable page.
#include "helpers/runtime.h"

#include <zuleno/binconv.h>
#include <zuleno/files.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zutest;
namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
void put(const std::string &path, const std::string &data) {
  std::ofstream(path, std::ios::binary) << data;
}
// Standard output of a shell command; *ok tells whether it ran and exited with 0.
std::string run(const std::string &cmd, bool *ok) {
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) {
    *ok = false;
    return out;
  }
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *ok = pclose(p) == 0;
  return out;
}
std::string crlf(const std::string &lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}
std::string random_bytes(std::mt19937 &rng, size_t n) {
  std::string s(n, '\0');
  for (char &c : s) c = static_cast<char>(rng());
  return s;
}

class Encoders : public Runtime {
 protected:
  void SetUp() override {
    Runtime::SetUp();
    char tmpl[] = "/tmp/zu-encoders-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir = tmpl;
  }
  void TearDown() override {
    Runtime::TearDown();
    fs::remove_all(dir);
  }
  std::string path(const std::string &name) const { return dir + "/" + name; }

  // EncodeBase64 of a file into another; the result and the output.
  uint32_t encode(const std::string &data, std::string *encoded) {
    put(path("in"), data);
    const uint32_t in = FOpen2(path("in").c_str(), 0);
    const uint32_t out = FCreate2(path("out").c_str(), 0);
    EXPECT_NE(ZU_FILE_BAD, in);
    EXPECT_NE(ZU_FILE_BAD, out);
    const uint32_t r = EncodeBase64(in, out);
    FClose(in);
    FClose(out);
    *encoded = slurp(path("out"));
    return r;
  }
  // DecodeBase64 of a text into a new file; the result and the file.
  uint32_t decode(const std::string &text, std::string *decoded) {
    const uint32_t out = FCreate2(path("dec").c_str(), 0);
    EXPECT_NE(ZU_FILE_BAD, out);
    const uint32_t r = DecodeBase64(Mem2String(text.data(), uint32_t(text.size())), out);
    FClose(out);
    *decoded = slurp(path("dec"));
    return r;
  }
  std::string dir;
};

TEST_F(Encoders, EncodeBase64EqualsCoreutilsWithCrLf) {
  std::mt19937 rng(25);
  std::vector<size_t> sizes = {0, 1, 2, 3, 4, 53, 54, 55, 107, 108, 109, 162, 1000};
  // Around the encoder's block of 1214 lines of 54 bytes.
  for (size_t n : {65556u, 65555u, 65557u, 131112u}) sizes.push_back(n);
  for (int i = 0; i < 8; ++i) sizes.push_back(rng() % 100001);
  for (size_t n : sizes) {
    SCOPED_TRACE(n);
    const std::string data = random_bytes(rng, n);
    std::string mine;
    const uint32_t r = encode(data, &mine);
    bool ok;
    const std::string theirs = crlf(run("base64 -w 72 " + path("in"), &ok));
    ASSERT_TRUE(ok) << "base64 of coreutils";
    EXPECT_EQ(theirs, mine);
    EXPECT_EQ(mine.size(), r) << "the result counts the bytes written, line ends included";
  }
  // The documented small cases.
  std::string out;
  EXPECT_EQ(74u, encode(std::string(54, 'x'), &out));
  EXPECT_EQ(72u, out.find("\r\n"));
  EXPECT_EQ(6u, encode("M", &out));
  EXPECT_EQ("TQ==\r\n", out);
  EXPECT_EQ(0u, encode("", &out));
  EXPECT_EQ("", out);
}

TEST_F(Encoders, EncodeBase64ReadsAPipeThatDeliversLittleAtATime) {
  std::mt19937 rng(7);
  const std::string data = random_bytes(rng, 70000);
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  std::thread writer([&] {
    for (size_t at = 0; at < data.size();) {
      const size_t n = std::min<size_t>(1 + rng() % 700, data.size() - at);
      if (write(fds[1], data.data() + at, n) != ssize_t(n)) break;
      at += n;
      if (at % 7 == 0) usleep(100);
    }
    close(fds[1]);
  });
  const uint32_t out = FCreate2(path("out").c_str(), 0);
  const uint32_t r = EncodeBase64(static_cast<uint32_t>(fds[0]), out);
  writer.join();
  close(fds[0]);
  FClose(out);
  put(path("in"), data);
  bool ok;
  const std::string theirs = crlf(run("base64 -w 72 " + path("in"), &ok));
  ASSERT_TRUE(ok);
  EXPECT_EQ(theirs, slurp(path("out")));
  EXPECT_EQ(theirs.size(), r);
}

TEST_F(Encoders, DecodeBase64IsTheInverse) {
  std::mt19937 rng(2025);
  std::vector<size_t> sizes = {0, 1, 2, 3, 54, 55, 100000};
  for (int i = 0; i < 12; ++i) sizes.push_back(rng() % 100001);
  for (size_t n : sizes) {
    SCOPED_TRACE(n);
    const std::string data = random_bytes(rng, n);
    std::string encoded, decoded;
    encode(data, &encoded);
    EXPECT_EQ(n, decode(encoded, &decoded)) << "the position after the writes";
    EXPECT_TRUE(decoded == data);
  }
}

TEST_F(Encoders, DecodeBase64OnBadInput) {
  struct {
    const char *text, *bytes;
  } const cases[] = {
      {"TWFu", "Man"},
      {"T W\r\nF u", "Man"},                // outside the alphabet: skipped
      {"T!W@F#u$", "Man"},
      {"TWE=", "Ma"},                       // "=" fourth: two bytes
      {"TQ==", "M"},                        // "=" third: one byte
      {"TWE=TWFu", "Ma"},                   // after the first "=" nothing more
      {"TWFuTQ==garbage", "ManM"},
      {"=TWFu", ""},                        // "=" first: no byte
      {"T=Fu", ""},                         // "=" second: no byte
      {"TWE", "Ma"},                        // a last group without padding
      {"TQ", "M"},
      {"T", ""},                            // a single character makes no byte
      {"", ""},
      {"\x80\xff\x01", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    std::string decoded;
    EXPECT_EQ(std::strlen(c.bytes), decode(c.text, &decoded));
    EXPECT_EQ(c.bytes, decoded);
  }
  // A null text writes nothing; the result is the file's position.
  const uint32_t out = FCreate2(path("dec").c_str(), 0);
  FWrite3(out, "abc", 3);
  EXPECT_EQ(3u, DecodeBase64(0, out));
  EXPECT_EQ(6u, DecodeBase64(Mem2String("TWFu", 4), out));
  FClose(out);
  EXPECT_EQ("abcMan", slurp(path("dec")));
}

TEST_F(Encoders, GetChunkBase64) {
  struct {
    uint8_t b0, b1, b2;
    uint32_t padding;
    const char *chars;
  } const cases[] = {
      {'M', 'a', 'n', 0, "TWFu"}, {'M', 'a', 0, 1, "TWE="}, {'M', 0, 0, 2, "TQ=="},
      {0, 0, 0, 0, "AAAA"},       {255, 255, 255, 0, "////"}, {0xFB, 0xEF, 0xBE, 0, "++++"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.chars, Str(GetChunkBase64(c.b0, c.b1, c.b2, c.padding)));
}

TEST_F(Encoders, UUDecodeLineDecodesEveryLineOfUuencode) {
  bool have = false;
  run("command -v uuencode", &have);
  if (!have) GTEST_SKIP() << "uuencode (sharutils) is not installed; scripts/setup.d/encoders.sh installs it";
  std::mt19937 rng(99);
  for (size_t n : {0u, 1u, 2u, 3u, 44u, 45u, 46u, 1000u, 65537u}) {
    SCOPED_TRACE(n);
    const std::string data = random_bytes(rng, n);
    put(path("in"), data);
    bool ok;
    const std::string uu = run("uuencode " + path("in") + " name", &ok);
    ASSERT_TRUE(ok);
    std::istringstream lines(uu);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    ASSERT_EQ(0u, line.find("begin "));
    const uint32_t out = FCreate2(path("uu").c_str(), 0);
    uint32_t total = 0;
    bool ended = false;
    while (std::getline(lines, line)) {
      if (line == "end") {
        ended = true;
        break;
      }
      const uint32_t expect = line.empty() ? 0 : (uint8_t(line[0]) - 32u) & 63u;
      EXPECT_EQ(expect, UUDecodeLine(line.c_str(), out)) << line;
      total += expect;
    }
    FClose(out);
    EXPECT_TRUE(ended);
    EXPECT_EQ(n, total);
    EXPECT_TRUE(slurp(path("uu")) == data);
  }
}

TEST_F(Encoders, UUDecodeLineNeverReadsPastTheLine) {
  // Each line ends right before a page that cannot be read.
  const long page = sysconf(_SC_PAGESIZE);
  char *mem = static_cast<char *>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE,
                                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(MAP_FAILED, mem);
  ASSERT_EQ(0, mprotect(mem + page, page, PROT_NONE));
  struct {
    const char *what;
    std::string line, bytes;
  } const cases[] = {
      {"a whole line", "#0V%T", "Cat"},
      {"a count above the data", "M0V%T", "Cat"},          // 45 announced, 3 there
      {"a count below the data", "\"0V%T", "Ca"},          // 2 announced
      {"a group cut short", "#0V%", "Ca"},                 // third byte needs a fourth character
      {"two characters", "#0V", "C"},
      {"one character", "#0", ""},
      {"only the count", "#", ""},
      {"an empty line", "", ""},
      {"count zero", "`", ""},
      {"count zero as a blank", " ", ""},
      {"characters outside the range", "#\xb0\xd6\xa5\xd4", "Cat"},  // taken modulo 64
      {"backquotes for zero", "#````", std::string(3, '\0')},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    char *line = mem + page - (c.line.size() + 1);
    std::memcpy(line, c.line.c_str(), c.line.size() + 1);
    const uint32_t out = FCreate2(path("uu").c_str(), 0);
    EXPECT_EQ(c.bytes.size(), UUDecodeLine(line, out));
    FClose(out);
    EXPECT_EQ(c.bytes, slurp(path("uu")));
  }
  EXPECT_EQ(0u, UUDecodeLine(nullptr, 0));
  munmap(mem, 2 * page);
}

}  // namespace
