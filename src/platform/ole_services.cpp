// The OLE layer's conversions and file services over iconv and POSIX files (see
// ole_services.h). The test switch ZU_REPLACE_KILL=1 ends the process with SIGKILL after
// the temporary file of replace_file is written and before it is renamed, so that tests can
// show that a commit cut short leaves the old file.
#include "platform/ole_services.h"
#include "platform/iconv_converter.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zu::platform {
namespace {

using converter = iconv_converter;

std::string cp_name(uint32_t code_page) { return "CP" + std::to_string(code_page); }

// Opening a converter is the test: the iconv descriptor lives only for this call, so nothing is
// cached between calls.
bool known_code_page(uint32_t cp) {
  converter c("UTF-16LE", cp_name(cp).c_str());
  return c.ok();
}

// Converts in to out through c; on a sequence the target cannot take, or an invalid one,
// emits bad (in the target's encoding) and skips `skip` bytes of input. A sequence cut
// short at the end is skipped the same way.
void convert_all(converter &c, const char *in, size_t n, std::string *out, const char *bad,
                 size_t bad_len, size_t skip) {
  char *ip = const_cast<char *>(in);
  size_t il = n;
  char buf[256];
  iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
  while (il > 0) {
    char *op = buf;
    size_t ol = sizeof buf;
    // iconv advances ip and op and lowers il and ol even when it stops with an error, so the
    // output made so far is appended before the result is looked at.
    const size_t r = iconv(c.cd, &ip, &il, &op, &ol);
    out->append(buf, static_cast<size_t>(op - buf));
    if (r != static_cast<size_t>(-1)) continue;
    // A full buffer is no fault of the input: the next round goes on from ip with buf empty again.
    if (errno == E2BIG) continue;
    out->append(bad, bad_len);
    // The clamp keeps il, which is unsigned, from wrapping below zero when fewer than skip bytes
    // are left.
    const size_t s = il < skip ? il : skip;
    ip += s;
    il -= s;
    iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
  }
  char *op = buf;
  size_t ol = sizeof buf;
  // With no input, iconv writes whatever a stateful target needs to return to its initial shift
  // state; for other targets this adds nothing.
  iconv(c.cd, nullptr, nullptr, &op, &ol);
  out->append(buf, static_cast<size_t>(op - buf));
}

file_fault fault_of(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return file_fault::not_found;
    case EACCES:
    case EPERM:
    case EROFS: return file_fault::denied;
    default: return file_fault::other;
  }
}

}  // namespace

uint32_t ole_ansi_code_page() {
  const char *v = std::getenv("ZU_ANSI_CODEPAGE");
  // Five digits at most keep cp at or below 99999, so the sum below cannot overflow.
  if (!v || !*v || std::strlen(v) > 5) return 1252;
  uint32_t cp = 0;
  for (const char *p = v; *p; ++p) {
    if (*p < '0' || *p > '9') return 1252;
    cp = cp * 10 + static_cast<uint32_t>(*p - '0');
  }
  // Zero, as from "0" or "00000", passes the digit test but falls back to 1252 here.
  return cp && known_code_page(cp) ? cp : 1252;
}

std::u16string ansi_to_utf16(uint32_t code_page, const char *text, size_t n) {
  std::u16string result;
  if (!text || n == 0) return result;
  converter c("UTF-16LE", cp_name(code_page).c_str());
  std::string bytes;
  if (!c.ok()) {
    for (size_t i = 0; i < n; ++i) {
      const unsigned char b = static_cast<unsigned char>(text[i]);
      result.push_back(b < 128 ? b : u'?');
    }
    return result;
  }
  // The replacement is '?' in UTF-16LE, bytes 3F 00; its length is passed because it holds a zero
  // byte. Skipping one byte lets decoding resume at the very next one.
  convert_all(c, text, n, &bytes, "?\0", 2, 1);
  result.resize(bytes.size() / 2);
  std::memcpy(result.data(), bytes.data(), result.size() * 2);
  return result;
}

std::string utf16_to_ansi(uint32_t code_page, const char16_t *text, size_t n) {
  std::string result;
  if (!text || n == 0) return result;
  converter c(cp_name(code_page).c_str(), "UTF-16LE");
  if (!c.ok()) {
    for (size_t i = 0; i < n; ++i) result.push_back(text[i] < 128 ? static_cast<char>(text[i]) : '?');
    return result;
  }
  // Lengths here are in bytes, two for each UTF-16 unit. Skipping one unit at a time means that a
  // surrogate pair the code page lacks gives two '?'.
  convert_all(c, reinterpret_cast<const char *>(text), n * 2, &result, "?", 1, 2);
  return result;
}

std::string utf16_path(const char16_t *text, size_t n) {
  std::string result;
  converter c("UTF-8", "UTF-16LE");
  if (c.ok()) convert_all(c, reinterpret_cast<const char *>(text), n * 2, &result, "?", 1, 2);
  // Working on the UTF-8 bytes is sound because bytes of multi-byte sequences are all 0x80 or
  // above, so 0x5C is a real backslash.
  for (char &ch : result)
    if (ch == '\\') ch = '/';
  return result;
}

bool read_whole_file(const std::string &path, std::vector<uint8_t> *out, file_fault *fault) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *fault = fault_of(errno);
    return false;
  }
  // A failed open leaves out as it was; a read error later leaves it holding the part already
  // read.
  out->clear();
  uint8_t buf[65536];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      *fault = fault_of(errno);
      ::close(fd);
      return false;
    }
    if (r == 0) break;
    out->insert(out->end(), buf, buf + r);
  }
  ::close(fd);
  return true;
}

bool replace_file(const std::string &path, const std::vector<uint8_t> &bytes, file_fault *fault) {
  // Sharing the target's directory keeps both names on one file system, which rename needs.
  std::string tmpl = path + ".XXXXXX";
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    *fault = fault_of(errno);
    return false;
  }
  struct stat st;
  // mkstemp creates the file for its owner alone, so an existing target's permission bits are
  // copied over, and a new file gets 0644.
  if (::stat(path.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  else ::fchmod(fd, 0644);
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(w);
  }
  // Flushing before the rename keeps a system crash from leaving the target's name on data that
  // never reached the disk.
  if (ok && ::fsync(fd) != 0) ok = false;
  // errno is taken before close, which may overwrite it.
  if (!ok) *fault = fault_of(errno);
  ::close(fd);
  if (ok) {
    const char *kill_switch = std::getenv("ZU_REPLACE_KILL");
    if (kill_switch && std::strcmp(kill_switch, "1") == 0) ::raise(SIGKILL);
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
      *fault = fault_of(errno);
      ok = false;
    }
  }
  if (!ok) ::unlink(tmpl.c_str());
  return ok;
}

// stat follows symbolic links, so a dangling link counts as absent, while a directory counts as
// present.
bool path_exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace zu::platform
