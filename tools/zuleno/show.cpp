// show.cpp: the value of a session's line in a form for people.
//
// Numbers with all their digits (the text form's widths would pad them or, when too small,
// show asterisks), strings quoted as the language writes its literals, arrays by their
// elements ({1, "a", {2, 3}}) with nesting and length cut after limits, code blocks and
// objects by kind and class. "?" and "??" keep the language's own text form; this is only
// for the value the session echoes.
//
// Invariants:
//  1. The value shown sits in a registered root (shown_root) while its text is built, and
//     every element is read afresh from that root along its index path, so the collections
//     that the date texts' allocations may start never leave a stale address in hand.
//  2. The text is bounded: at most kMaxElements elements per array, kMaxDepth levels, and
//     about kMaxText bytes in all, whatever the value holds (cycles included).
#include "host.h"

#include <cstdio>

namespace zuhost {

namespace {
constexpr uint32_t kMaxElements = 100;
constexpr size_t kMaxDepth = 8;
constexpr size_t kMaxText = 4000;

USUAL shown_root[1];
bool root_registered;

// The element at the index path below the root; NIL when the path no longer leads to one
// (an array shortened meanwhile).
USUAL at_path(const std::vector<uint32_t> &path) {
  USUAL u = shown_root[0];
  for (uint32_t i : path) {
    if (u.type != ZU_T_ARRAY || !u.value || i > ALen(u.value)) return USUAL{0, ZU_T_NIL};
    u = ZuUsualOf(ArrayGet(u.value, i));
  }
  return u;
}

std::string quoted(const std::string &s) {
  const std::string body = shown(s, 1000);
  if (s.find('"') == std::string::npos) return "\"" + body + "\"";
  if (s.find('\'') == std::string::npos) return "'" + body + "'";
  if (s.find(']') == std::string::npos) return "[" + body + "]";
  return "\"" + body + "\"";
}

std::string number_text(double d, unsigned decimals) {
  char b[400];
  if (decimals > 30) decimals = 30;
  snprintf(b, sizeof b, "%.*f", static_cast<int>(decimals), d);
  return b;
}

std::string scalar_text(USUAL u) {
  switch (u.type) {
    case ZU_T_NIL: return "NIL";
    case ZU_T_LONGINT: return std::to_string(static_cast<int32_t>(u.value));
    case ZU_T_FLOAT: {
      if (!u.value) return "0";
      double d;
      memcpy(&d, reinterpret_cast<const void *>(u.value), sizeof d);
      const ZU_FLOATHDR *h = reinterpret_cast<const ZU_FLOATHDR *>(u.value - 8);
      return number_text(d, h->decimals);
    }
    case ZU_T_STRING:
      return quoted(u.value ? std::string(reinterpret_cast<const char *>(u.value), SLen(u.value))
                            : std::string());
    case ZU_T_LOGIC: return u.value ? ".T." : ".F.";
    case ZU_T_DATE: {
      const uint32_t s = DToC(u.value);  // may collect: nothing else is held (invariant 1)
      return s ? std::string(reinterpret_cast<const char *>(s), SLen(s)) : std::string();
    }
    case ZU_T_CODEBLOCK: return "<code block>";
    case ZU_T_OBJECT: {
      if (IsCodeBlock(u)) return "<code block>";
      const char *cls = u.value ? SysGetAtomName(ClassName(u.value)) : nullptr;
      return std::string("<object of class ") + (cls && *cls ? cls : "?") + ">";
    }
    case ZU_T_SYMBOL: {
      const char *n = SysGetAtomName(u.value);
      return std::string("#") + (n ? n : "?");
    }
    case ZU_T_PTR: {
      char b[32];
      snprintf(b, sizeof b, "<pointer 0x%08X>", u.value);
      return b;
    }
    default: return "<value of type " + std::to_string(u.type) + ">";
  }
}

void append(std::vector<uint32_t> &path, std::string &out) {
  const USUAL u = at_path(path);
  if (u.type != ZU_T_ARRAY) {
    out += scalar_text(u);
    return;
  }
  if (path.size() >= kMaxDepth) {
    out += "{...}";
    return;
  }
  const uint32_t n = u.value ? ALen(u.value) : 0;
  out += '{';
  for (uint32_t i = 1; i <= n; ++i) {
    // Lengths are read again: showing a date may have collected, never changed the array.
    if (i > 1) out += ", ";
    if (i > kMaxElements || out.size() > kMaxText) {
      out += "... (" + std::to_string(n) + " elements)";
      break;
    }
    path.push_back(i);
    append(path, out);
    path.pop_back();
  }
  out += '}';
}
}  // namespace

void show_startup() {
  if (root_registered) return;
  RegisterKid(shown_root, 1, 1);
  root_registered = true;
}

std::string for_people(USUAL v) {
  shown_root[0] = v;
  std::vector<uint32_t> path;
  std::string out;
  append(path, out);
  shown_root[0] = USUAL{0, ZU_T_NIL};
  return out;
}

}  // namespace zuhost
