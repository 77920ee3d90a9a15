// The window layer (headless), the BMP reader, the bitmap display, the freezing of windows
// under the error dialog and ZUSendMessage, from a program linked to a static build of the
// runtime so that it reaches the layer's surfaces.
#include "platform/window.h"
#include "windows/bmp.h"
#include "windows/windows.h"
#include "memory/dynmem.h"

#include "helpers/bmp_writer.h"
#include "helpers/start.h"

#include <gtest/gtest.h>
#include <zuleno/zuleno.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <csignal>
#include <sys/wait.h>
#include <vector>

namespace win = zu::platform::win;

namespace {

// The layer chooses its backend once per process: cases that made it headless rule out
// the display cases of the same process (ctest runs every case in a process of its own).
bool layer_used = false;

// The variable has to be set before the first call into the layer. Setting layer_used makes later
// X11 cases in the same process skip instead of running without a screen.
struct Headless : ::testing::Test {
  void SetUp() override {
    setenv("ZU_HEADLESS", "1", 1);
    layer_used = true;
  }
};

struct seen {
  win::hwnd w;
  uint32_t msg, wp, lp;
};
// Shared by all windows that use recording and not cleared by any fixture, so a test clears it
// before the part it wants to count.
std::vector<seen> log_of;

// Logs each message before handling it, so a paint is counted even if the drawing goes wrong. Only
// the area given by begin_paint is filled with green, which lets tests tell repainted pixels from
// untouched ones.
uint32_t __attribute__((stdcall)) recording(win::hwnd w, uint32_t msg, uint32_t wp, uint32_t lp) {
  log_of.push_back({w, msg, wp, lp});
  if (msg == win::WM_PAINT) {
    win::paint_info p;
    win::begin_paint(w, &p);
    win::fill(w, p.area, 0x00FF00);
    win::end_paint(w, &p);
    return 0;
  }
  return msg == win::WM_USER ? wp + lp : win::default_proc(w, msg, wp, lp);
}

// Answers WM_USER with twice what recording gives and logs nothing, so both the answer and the log
// show which procedure ran.
uint32_t __attribute__((stdcall)) doubling(win::hwnd w, uint32_t msg, uint32_t wp, uint32_t lp) {
  return msg == win::WM_USER ? 2 * (wp + lp) : win::default_proc(w, msg, wp, lp);
}

size_t count(uint32_t msg) {
  size_t n = 0;
  for (auto &s : log_of) n += s.msg == msg;
  return n;
}

// Reads the client area row by row: the pixel (x, y) is at y * width + x.
std::vector<uint32_t> pixels(win::hwnd w) {
  win::rect r;
  win::client_rect(w, &r);
  std::vector<uint32_t> px(static_cast<size_t>(r.width()) * r.height());
  EXPECT_EQ(px.size(), win::read_pixels(w, px.data(), px.size()));
  return px;
}

// The process id keeps cases that run in parallel from overwriting each other's files. The
// temporary stream is closed at the end of its statement, so the file is complete on return; the
// caller unlinks it.
std::string temp_file(const std::string &name, const std::vector<uint8_t> &bytes) {
  std::string path = "/tmp/zu-win-" + std::to_string(getpid()) + "-" + name + ".bmp";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace

// --- the window layer ------------------------------------------------------------------

TEST_F(Headless, SendPostSubclassAndPaint) {
  log_of.clear();
  // The size given is the outer one. The client area is smaller by the frame, as the checks below
  // work out.
  win::hwnd w = win::create_window("one", 10, 20, 108, 78, 0, recording);
  ASSERT_NE(0u, w);
  win::rect wr, cr;
  ASSERT_TRUE(win::window_rect(w, &wr));
  ASSERT_TRUE(win::client_rect(w, &cr));
  EXPECT_EQ(108, wr.width());
  EXPECT_EQ(108 - 2 * win::kFrameSide, cr.width());
  EXPECT_EQ(78 - win::kFrameTop - win::kFrameBottom, cr.height());

  // send calls the procedure directly and hands back its answer, 3 + 4; the doubling procedure
  // makes it 14.
  EXPECT_EQ(7u, win::send(w, win::WM_USER, 3, 4));
  // Subclassing: the new procedure answers, the old one comes back.
  win::wndproc old = win::set_proc(w, doubling);
  EXPECT_EQ(reinterpret_cast<void *>(recording), reinterpret_cast<void *>(old));
  EXPECT_EQ(14u, win::send(w, win::WM_USER, 3, 4));
  win::set_proc(w, old);

  // Posted messages wait for the pump; the pending paint comes after them.
  log_of.clear();
  // Unlike send, post only queues: the log stays empty until the pump runs. The paint that follows
  // the message comes from the window's creation, as nothing was invalidated here.
  ASSERT_TRUE(win::post(w, win::WM_USER, 1, 1));
  EXPECT_TRUE(log_of.empty());
  win::pump();
  ASSERT_EQ(2u, log_of.size());
  EXPECT_EQ(uint32_t(win::WM_USER), log_of[0].msg);
  EXPECT_EQ(uint32_t(win::WM_PAINT), log_of[1].msg);
  for (uint32_t px : pixels(w)) ASSERT_EQ(0x00FF00u, px);

  // Only the invalid part is painted again; nothing pending, nothing painted.
  log_of.clear();
  win::pump();
  EXPECT_EQ(0u, count(win::WM_PAINT));
  // Blackens the surface without invalidating it, so after the next pump green marks exactly what
  // was repainted.
  win::fill(w, cr, 0);
  // Left, top, right, bottom: pixel (2, 3) is the first one inside and must turn green, while (0,
  // 0) lies outside and stays black.
  win::rect part{2, 3, 5, 9};
  win::invalidate(w, &part, false);
  win::rect pending;
  ASSERT_TRUE(win::update_rect(w, &pending));
  EXPECT_EQ(2, pending.left);
  EXPECT_EQ(9, pending.bottom);
  win::pump();
  EXPECT_EQ(1u, count(win::WM_PAINT));
  auto px = pixels(w);
  EXPECT_EQ(0x00FF00u, px[3 * cr.width() + 2]);
  EXPECT_EQ(0u, px[0]);
  EXPECT_FALSE(win::update_rect(w, &pending));
  win::check();

  // Titles are copied bounded; a destroyed handle answers false everywhere.
  ASSERT_TRUE(win::set_title(w, "a longer title"));
  // The answer is the full length, 14, although the five bytes hold only four characters and the
  // terminator. A caller can tell from it that the title was cut.
  char small[5];
  EXPECT_EQ(14u, win::get_title(w, small, sizeof small));
  EXPECT_STREQ("a lo", small);
  win::set_focus(w);
  EXPECT_EQ(w, win::focus());
  // WM_DESTROY must be the last message logged. Afterwards the handle is dead: post fails, send
  // answers 0 without reaching the procedure, and the focus is given up.
  EXPECT_TRUE(win::destroy_window(w));
  EXPECT_EQ(uint32_t(win::WM_DESTROY), log_of.back().msg);
  EXPECT_FALSE(win::is_window(w));
  EXPECT_FALSE(win::post(w, win::WM_USER, 0, 0));
  EXPECT_EQ(0u, win::send(w, win::WM_USER, 1, 1));
  EXPECT_EQ(0u, win::focus());
}

TEST_F(Headless, ChildrenAndThreadWindows) {
  win::hwnd top = win::create_window("top", 0, 0, 200, 100, 0, nullptr);
  win::hwnd kid = win::create_window("kid", 5, 5, 20, 10, top, nullptr);
  ASSERT_NE(0u, kid);
  // A parent that is not a window and a width of 1048576 are both refused with handle 0, and
  // neither leaves a window in the lists counted below.
  EXPECT_EQ(0u, win::create_window("orphan", 0, 0, 10, 10, 0xDEAD0, nullptr));
  EXPECT_EQ(0u, win::create_window("absurd", 0, 0, 1 << 20, 100, 0, nullptr));
  win::hwnd list[8];
  // Only the top-level window is listed; the child appears under its parent alone and goes when
  // the parent is destroyed.
  ASSERT_EQ(1u, win::thread_windows(list, 8));
  EXPECT_EQ(top, list[0]);
  ASSERT_EQ(1u, win::children_of(top, list, 8));
  EXPECT_EQ(kid, list[0]);
  win::destroy_window(top);
  EXPECT_FALSE(win::is_window(kid));
}

// --- the BMP reader ----------------------------------------------------------------------

TEST(BmpReader, EveryFormGivesItsPicture) {
  for (const auto &f : zutest::all_bmp_forms()) {
    SCOPED_TRACE(f.name);
    auto file = zutest::make_bmp(f);
    zu::bmp::picture pic;
    ASSERT_EQ(zu::bmp::status::ok, zu::bmp::decode(file.bytes.data(), file.bytes.size(), &pic));
    EXPECT_EQ(f.width, pic.width);
    EXPECT_EQ(f.height, pic.height);
    EXPECT_EQ(file.expected, pic.pixels);
  }
}

// ImageMagick, an independent decoder, reads the same files to the same pixels.
TEST(BmpReader, AgreesWithImageMagick) {
  if (access("/usr/bin/convert", X_OK) != 0) GTEST_SKIP() << "ImageMagick's convert is not installed";
  for (const auto &f : zutest::all_bmp_forms()) {
    SCOPED_TRACE(f.name);
    auto file = zutest::make_bmp(f);
    const std::string path = temp_file(f.name, file.bytes);
    const std::string cmd = "/usr/bin/convert '" + path + "' -depth 8 rgb:- 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(nullptr, p);
    // One byte more than the picture needs: if the tool wrote too much, fread would return the
    // full size and the check for size - 1 would fail.
    std::vector<uint8_t> rgb(static_cast<size_t>(f.width) * f.height * 3 + 1);
    const size_t got = fread(rgb.data(), 1, rgb.size(), p);
    pclose(p);
    // Removed before the assertions, which may leave the test early.
    unlink(path.c_str());
    ASSERT_EQ(rgb.size() - 1, got);
    zu::bmp::picture pic;
    ASSERT_EQ(zu::bmp::status::ok, zu::bmp::decode(file.bytes.data(), file.bytes.size(), &pic));
    // Three bytes in the order red, green, blue are packed as 0x00RRGGBB, the form of the
    // decoder's pixels.
    for (size_t i = 0; i < pic.pixels.size(); ++i)
      ASSERT_EQ((rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]), pic.pixels[i]) << "pixel " << i;
  }
}

TEST(BmpReader, EightBitsWithoutColourCountHave256Colours) {
  // The last value is the colour count written to the header. 0 stands for the full table of the
  // bit depth, here 2 to the power of 8.
  auto file = zutest::make_bmp({"bits8", 8, 4, 2, false, 0, 40, 0});
  zu::bmp::picture pic;
  ASSERT_EQ(zu::bmp::status::ok, zu::bmp::decode(file.bytes.data(), file.bytes.size(), &pic));
  EXPECT_EQ(256u, pic.colours);
}

TEST(BmpReader, DamagedFilesAreRefused) {
  using zu::bmp::status;
  const auto good = zutest::make_bmp({"bits8", 8, 9, 5, false, 0, 40, 0}).bytes;
  const auto rle = zutest::make_bmp({"rle8", 8, 20, 6, false, 1, 40, 0}).bytes;
  // Takes the bytes by value, so each case damages its own copy. v is stored low byte first over 4
  // bytes, or over 2 for the 16-bit fields.
  auto with = [](std::vector<uint8_t> b, size_t at, uint32_t v, int width = 4) {
    for (int i = 0; i < width; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
    return b;
  };
  auto cut = [](std::vector<uint8_t> b, size_t n) {
    b.resize(n);
    return b;
  };
  // Offsets: 10 bit offset, 14 header size, 18 width, 22 height, 26 planes, 28 bits,
  // 30 compression, 34 image size, 46 colours used.
  const size_t off = good[10] | good[11] << 8;
  std::vector<uint8_t> rle_overrun = rle;
  // Encoded data starts with a pair of count and value, and a row has only 20 pixels.
  rle_overrun[off] = 200;  // a run far beyond its row
  std::vector<uint8_t> rle_delta = rle;
  // A zero count followed by 2 is a move; the two bytes inserted after it are the steps right and
  // down. Down 50 leaves a picture of 6 rows.
  rle_delta[off] = 0, rle_delta[off + 1] = 2;
  rle_delta.insert(rle_delta.begin() + off + 2, {0, 50});  // down past the last row
  std::vector<uint8_t> rle_absolute = cut(rle, off + 2);
  // A zero count followed by 3 or more announces that many literal bytes. The file ends right
  // after the pair, so none of the 40 are present.
  rle_absolute[off] = 0, rle_absolute[off + 1] = 40;  // 40 literal bytes that are not there
  // Some values sit on an edge: 0x10000 by 0x10000 pixels is 2 to the power of 32, which wraps to
  // 0 in 32 bits; height 0x80000000 has no positive counterpart; 257 is one more than 8 bits can
  // index; and 54 + 500 bytes end within a colour table of 1024.
  struct {
    const char *what;
    std::vector<uint8_t> bytes;
    // truncated is expected only where the file ends before its headers are complete. Pixels or a
    // colour table that run out later count as format.
    status want;
  } cases[] = {
      {"wrong magic", with(good, 0, 0x4D43, 2), status::format},
      {"empty file", {}, status::truncated},
      {"cut in the file header", cut(good, 10), status::truncated},
      {"cut in the information header", cut(good, 30), status::truncated},
      {"unknown header size", with(good, 14, 64), status::format},
      {"zero width", with(good, 18, 0), status::format},
      {"negative width", with(good, 18, 0xFFFFFFF0u), status::format},
      {"zero height", with(good, 22, 0), status::format},
      {"most negative height", with(good, 22, 0x80000000u), status::format},
      {"overflowing size", with(with(good, 18, 0x10000), 22, 0x10000), status::format},
      {"two planes", with(good, 26, 2, 2), status::format},
      {"seven bits", with(good, 28, 7, 2), status::format},
      {"unknown compression", with(good, 30, 9), status::format},
      {"RLE8 on 24 bits", with(with(good, 28, 24, 2), 30, 1), status::format},
      {"top-down RLE", with(rle, 22, static_cast<uint32_t>(-6)), status::format},
      {"image size past the end", with(good, 34, 100000), status::format},
      {"bit offset past the end", with(good, 10, 100000), status::format},
      {"bit offset inside the header", with(good, 10, 20), status::format},
      {"absurd colour count", with(good, 46, 100000), status::format},
      {"257 colours for 8 bits", with(good, 46, 257), status::format},
      {"colour table past the end", cut(with(good, 10, 0), 54 + 500), status::format},
      {"pixels cut short", cut(good, good.size() - 3), status::format},
      {"RLE run beyond its row", rle_overrun, status::format},
      {"RLE delta beyond the picture", rle_delta, status::format},
      {"RLE literal past the data", rle_absolute, status::format},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    zu::bmp::picture pic;
    EXPECT_EQ(c.want, zu::bmp::decode(c.bytes.data(), c.bytes.size(), &pic));
    // A refusal must not hand back a partly decoded picture, even when the fault lies deep in the
    // pixel data.
    EXPECT_TRUE(pic.pixels.empty());
  }
}

// Bounded fuzz: mutated and cut forms of every file never read or write outside their
// buffers (the sanitizer build checks) and, when accepted, keep the picture's invariants.
TEST(BmpReader, FuzzedFilesNeverCrash) {
  std::mt19937 rng(2027);
  const int rounds = getenv("ZU_BMP_FUZZ_ROUNDS") ? atoi(getenv("ZU_BMP_FUZZ_ROUNDS")) : 3000;
  auto forms = zutest::all_bmp_forms();
  size_t accepted = 0;
  for (int i = 0; i < rounds; ++i) {
    // The forms are taken in turn, so every form is mutated once there are at least as many rounds
    // as forms.
    auto b = zutest::make_bmp(forms[i % forms.size()]).bytes;
    const int edits = 1 + rng() % 6;
    for (int e = 0; e < edits; ++e) {
      const size_t at = rng() % b.size();
      switch (rng() % 4) {
        case 0: b[at] = static_cast<uint8_t>(rng()); break;
        case 1: b[at] ^= 1u << (rng() % 8); break;
        case 2: b[at] = (rng() & 1) ? 0xFF : 0; break;
        // Cutting to at + 1 keeps at least one byte, so the remainder by b.size() in the next edit
        // stays valid.
        default: b.resize(at + 1); break;
      }
    }
    // An exact-size heap copy, so that any read past the end is caught.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size()]);
    memcpy(exact.get(), b.data(), b.size());
    zu::bmp::picture pic;
    if (zu::bmp::decode(exact.get(), b.size(), &pic) == zu::bmp::status::ok) {
      ++accepted;
      // Checked only for accepted files: a mutated header may change the size, but the pixel count
      // has to agree with what the picture reports.
      ASSERT_EQ(static_cast<size_t>(pic.width) * pic.height, pic.pixels.size());
      ASSERT_GE(pic.width, 1);
      ASSERT_LE(pic.height, zu::bmp::kMaxSide);
    }
  }
  EXPECT_GT(accepted, 0u);  // the mutations do not all fail on the magic
}

// --- the bitmap display ------------------------------------------------------------------

struct Display : Headless {
  void SetUp() override {
    // The base part comes first, so that the runtime starts with the headless setting already in
    // place.
    Headless::SetUp();
    ASSERT_EQ(0, zutest::start_runtime());
  }
  void TearDown() override { RTExit(); }
};

TEST_F(Display, ShowBitmapSizesTheWindowAndDrawsThePicture) {
  for (const auto &f : zutest::all_bmp_forms()) {
    SCOPED_TRACE(f.name);
    auto file = zutest::make_bmp(f);
    const std::string path = temp_file(f.name, file.bytes);
    win::hwnd w = win::create_window("", 30, 40, 300, 200, 0, nullptr);
    ASSERT_EQ(1u, ShowBitmap(w, path.c_str(), "Picture"));
    win::rect cr, wr;
    win::client_rect(w, &cr);
    win::window_rect(w, &wr);
    EXPECT_EQ(f.width, cr.width());
    EXPECT_EQ(f.height + 1, cr.height());  // one pixel higher than the picture
    // The window keeps its origin when it takes the picture's size.
    EXPECT_EQ(30, wr.left);
    EXPECT_EQ(40, wr.top);
    char title[32];
    win::get_title(w, title, sizeof title);
    EXPECT_STREQ("Picture", title);
    auto px = pixels(w);
    // Rows are stored from the top, so cutting the vector to width * height drops exactly the last
    // row.
    px.resize(static_cast<size_t>(f.width) * f.height);  // the extra row stays background
    EXPECT_EQ(file.expected, px);
    win::destroy_window(w);
    unlink(path.c_str());
  }
}

TEST_F(Display, StretchBitmapFillsTheClientArea) {
  auto file = zutest::make_bmp({"bits24", 24, 5, 3, false, 0, 40, 0});
  const std::string path = temp_file("stretch", file.bytes);
  win::hwnd w = win::create_window("", 0, 0, 108, 78, 0, nullptr);
  win::set_focus(w);
  ASSERT_EQ(1u, StretchBitmap(0, path.c_str(), "Stretched"));  // 0: the focused window
  win::rect cr;
  win::client_rect(w, &cr);
  EXPECT_EQ(100, cr.width());  // unchanged
  // Integer division picks the source pixel: over 100 client pixels and 5 picture pixels, x = 39
  // gives column 1 and x = 40 gives column 2.
  auto px = pixels(w);
  // Every pixel is the picture's pixel at the scaled place: corners and middle included.
  for (int y = 0; y < cr.height(); ++y)
    for (int x = 0; x < cr.width(); ++x)
      ASSERT_EQ(file.expected[(y * 3 / cr.height()) * 5 + x * 5 / cr.width()],
                px[static_cast<size_t>(y) * cr.width() + x]);
  unlink(path.c_str());
}

// --- the error dialog's freezing ----------------------------------------------------------

namespace {
// press is the id of the button to click. The ids 102 to 104 are the first to third button, which
// the dialog answers as 1 to 3.
struct freeze_probe {
  win::hwnd app;
  win::hwnd kid;
  size_t paints_during = 0;
  int turns = 0;
  bool kid_frozen = false;
  uint32_t press = 104;
};
// Called at each turn of the dialog. The first turn only makes the requests and returns, so that
// the dialog gets a chance to dispatch them; a later turn counts what got through and clicks.
void while_shown(win::hwnd dlg, void *ctx) {
  auto *p = static_cast<freeze_probe *>(ctx);
  if (p->turns++ == 0) {
    // The application asks for paint, a command and a close: all held while frozen.
    win::rect part{1, 2, 11, 12};
    win::invalidate(p->app, &part, false);
    win::post(p->app, win::WM_COMMAND, 1, 0);
    win::post(p->app, win::WM_CLOSE, 0, 0);
    // A window counts as frozen when its procedure has been replaced by SubClassWndProc. The child
    // is examined because freezing must reach below the top-level windows.
    p->kid_frozen = win::get_proc(p->kid) == reinterpret_cast<win::wndproc>(SubClassWndProc);
    return;
  }
  p->paints_during = count(win::WM_PAINT);
  win::click(win::dialog_item(dlg, p->press));
}
}  // namespace

TEST_F(Display, TheDialogFreezesTheThreadsWindowsAndRepaintsThemAfter) {
  freeze_probe probe;
  probe.app = win::create_window("app", 0, 0, 108, 78, 0, recording);
  probe.kid = win::create_window("kid", 0, 0, 10, 10, probe.app, recording);
  // Gets the paints due from creation out of the way, so that a paint logged later comes from the
  // request made under the dialog.
  win::pump();
  log_of.clear();
  win::set_dialog_input(while_shown, &probe);
  // Pressing the third button answers 3 whatever its label.
  EXPECT_EQ(3u, ErrorMessageBox("text", "title", 4, ZU_BTN_DEFAULT | 5, 6));
  // The hook holds a pointer to a local, so it is taken out before the test ends.
  win::set_dialog_input(nullptr, nullptr);
  EXPECT_TRUE(probe.kid_frozen);
  EXPECT_EQ(0u, probe.paints_during);
  EXPECT_EQ(0u, count(win::WM_COMMAND));
  ASSERT_TRUE(win::is_window(probe.app));  // the close request was dropped
  // Both windows must have their own procedure back, or they would stay deaf after the dialog.
  EXPECT_EQ(reinterpret_cast<void *>(recording), reinterpret_cast<void *>(win::get_proc(probe.app)));
  EXPECT_EQ(reinterpret_cast<void *>(recording), reinterpret_cast<void *>(win::get_proc(probe.kid)));
  // What needed painting is invalid again and is painted at the next pump.
  win::rect pending;
  ASSERT_TRUE(win::update_rect(probe.app, &pending));
  // The area comes back as it was requested, (1, 2) to (11, 12), not widened to the whole client
  // area.
  EXPECT_EQ(1, pending.left);
  EXPECT_EQ(12, pending.bottom);
  win::pump();
  // Parent and child log to the same place, so a count of one also shows that the child, with
  // nothing invalid, was not painted.
  EXPECT_EQ(1u, count(win::WM_PAINT));
  EXPECT_EQ(0u, GetIntError());
}

namespace {
// Used in two roles: the probe given as context uses only all and press, and each showing of the
// dialog adds a record that uses the other fields.
struct dialog_view {
  std::vector<std::string> labels;  // of buttons 102..104, "" when destroyed
  win::hwnd focused_id = 0;
  std::string caption, text;
  bool debug_enabled = true;
  std::vector<dialog_view> *all;
  uint32_t press;
};
void look_and_press(win::hwnd dlg, void *ctx) {
  auto *v = static_cast<dialog_view *>(ctx);
  dialog_view seen;
  char buf[256];
  for (uint32_t id = 102; id <= 104; ++id) {
    win::hwnd b = win::dialog_item(dlg, id);
    // The comma expression fills buf first and then copies it. An absent button leaves the
    // previous title in buf, which is why the test for "Debug" below also asks for b.
    seen.labels.push_back(b ? (win::get_title(b, buf, sizeof buf), std::string(buf)) : "");
    if (b && b == win::focus()) seen.focused_id = id;
    if (b && std::string(buf) == "Debug") seen.debug_enabled = win::is_enabled(b);
  }
  win::get_title(dlg, buf, sizeof buf);
  seen.caption = buf;
  // Item 110 carries the message text, while the dialog's own title is the caption.
  win::get_title(win::dialog_item(dlg, 110), buf, sizeof buf);
  seen.text = buf;
  // Stored before any click, so a size of 1 identifies the first showing. A dialog shown again is
  // then closed through its default button and cannot loop.
  v->all->push_back(seen);
  // The first showing: press button 'press'; then the focused (default) one.
  if (v->all->size() == 1) win::click(win::dialog_item(dlg, v->press));
  else win::click(win::focus());
}
}  // namespace

TEST_F(Display, ButtonsLabelsAndDefault) {
  std::vector<dialog_view> shown;
  dialog_view probe;
  probe.all = &shown;
  probe.press = 103;
  win::set_dialog_input(look_and_press, &probe);
  // Button code 0 creates no button, so the only one is the middle one, 103, and pressing it
  // answers 2. Its position decides, not the number of buttons shown.
  EXPECT_EQ(2u, ErrorMessageBox("Something failed", "My title", 0, ZU_BTN_DEFAULT | ZU_BTN_OK, 0));
  win::set_dialog_input(nullptr, nullptr);
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ((std::vector<std::string>{"", "Ok", ""}), shown[0].labels);
  EXPECT_EQ(103u, shown[0].focused_id);
  EXPECT_EQ("My title", shown[0].caption);
  EXPECT_EQ("Something failed", shown[0].text);
}

// --- ZUSendMessage -------------------------------------------------------------------------

namespace {
std::string received;
uint32_t received_number;
bool was_old_space;
// Keeps its findings in globals, because the window procedure has no other way back to the test.
// Other messages, such as those of creation, go to the default procedure and leave them alone.
uint32_t __attribute__((stdcall)) receiver(win::hwnd w, uint32_t msg, uint32_t wp, uint32_t lp) {
  if (msg != win::WM_USER) return win::default_proc(w, msg, wp, lp);
  received_number = wp;
  CollectForced();  // moves every dynamic value; the copy must stay where it is
  was_old_space = IsOldSpaceString(lp) != 0;
  // The characters are copied out after the collection, so a pointer to a moved value would show
  // up as wrong text.
  received.assign(reinterpret_cast<const char *>(lp), SLen(lp));
  // A number the default handling is unlikely to give, so the sender's result shows that it came
  // from here.
  return 77;
}
}  // namespace

TEST_F(Display, SendMessagePassesStableCopiesOfDynamicValues) {
  win::hwnd w = win::create_window("", 0, 0, 50, 50, 0, receiver);
  const uint32_t s = zu::gc::alloc_string_copy("characters of the receiver", 26);
  // The string has to lie in the active space; a value the collector does not move would pass
  // without testing the copy.
  ASSERT_TRUE(zu::gc::in_active(s));
  EXPECT_EQ(77u, ZUSendMessage(w, win::WM_USER, 12345, s));
  EXPECT_EQ(12345u, received_number);
  EXPECT_TRUE(was_old_space);
  EXPECT_EQ("characters of the receiver", received);
}

TEST(MailText, ThePathListIsDataNeverFormat) {
  // The first %s takes the text and the number directive takes the code, in either order. Percent
  // signs inside the text are copied as they are, a second %s stays in place, %% gives one sign
  // and a lone one at the end is kept. The code prints as unsigned, up to 4294967295.
  struct {
    const char *form, *text;
    uint32_t code;
    const char *want;
  } cases[] = {
      {"The documents %s could not be sent (mail error %lu)", "a%n.txt;%s%s.doc", 3,
       "The documents a%n.txt;%s%s.doc could not be sent (mail error 3)"},
      {"%u: %s", "x", 4294967295u, "4294967295: x"},
      {"100%% %s %s %d", "p", 7, "100% p %s 7"},
      {"trailing %", "p", 1, "trailing %"},
  };
  for (auto &c : cases) EXPECT_EQ(c.want, zu::windows::fill_message(c.form, c.text, c.code));
}

// --- under a display (Xvfb) ------------------------------------------------------------

namespace {

// Runs a command and answers its standard output.
std::string output_of(const std::string &cmd) {
  // Collects by byte count, so pixel data containing zeros arrives whole. A command that cannot be
  // started gives an empty string, and its exit status is not reported; a caller that needs it has
  // the shell print it.
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool have(const char *tool) { return access(tool, X_OK) == 0; }

// A virtual display of our own for one test; skipped when Xvfb or the tools are missing.
struct X11 : ::testing::Test {
  // 0 means that no server was started. TearDown relies on it, since it also runs after a skipped
  // SetUp.
  pid_t server = 0;
  void SetUp() override {
    if (!have("/usr/bin/Xvfb") || !have("/usr/bin/xwd") || !have("/usr/bin/convert") ||
        !have("/usr/bin/xdotool"))
      GTEST_SKIP() << "Xvfb, xwd, ImageMagick or xdotool is not installed";
    if (!win::display_built()) GTEST_SKIP() << "the runtime was built without Xlib";
    if (layer_used) GTEST_SKIP() << "the window layer went headless earlier in this process";
    // The starting number depends on the process id, from 90 to 139, so parallel cases rarely try
    // the same display. An existing lock file means the number is taken; at most 20 numbers are
    // tried.
    for (int n = 90 + getpid() % 50, tries = 0; tries < 20 && !server; ++n, ++tries) {
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      if (access(lock.c_str(), F_OK) == 0) continue;
      const pid_t pid = fork();
      if (pid == 0) {
        const std::string d = ":" + std::to_string(n);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execl("/usr/bin/Xvfb", "Xvfb", d.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
              "tcp", static_cast<char *>(nullptr));
        // Reached only if execl failed. _exit leaves without running the exit handlers or flushing
        // the buffers inherited from the test program.
        _exit(127);
      }
      const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
      // The socket appears when the server is ready. The wait is at most 100 times 50 ms, about
      // five seconds, after which the process is stopped and the next number tried.
      for (int i = 0; i < 100 && access(sock.c_str(), F_OK) != 0; ++i) usleep(50000);
      if (access(sock.c_str(), F_OK) != 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        continue;
      }
      server = pid;
      setenv("DISPLAY", (":" + std::to_string(n)).c_str(), 1);
    }
    if (!server) GTEST_SKIP() << "no virtual display could be started";
    // The variable may be inherited from the environment; it has to go before the layer chooses
    // its backend in has_display.
    unsetenv("ZU_HEADLESS");
    ASSERT_TRUE(win::has_display());
    ASSERT_EQ(0, zutest::start_runtime());
  }
  void TearDown() override {
    if (!server) return;
    // The runtime is shut down while its display still exists; then the server is stopped and
    // waited for, so no zombie process remains.
    RTExit();
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
  }
  // The window's pixels on the screen, through xwd and ImageMagick.
  std::vector<uint32_t> screen_pixels(win::hwnd w) {
    char id[32];
    snprintf(id, sizeof id, "0x%lx", win::native_window(w));
    const std::string rgb =
        output_of(std::string("/usr/bin/xwd -silent -id ") + id + " | /usr/bin/convert xwd:- -depth 8 rgb:-");
    std::vector<uint32_t> px;
    // The bytes pass through uint8_t because a signed char of 0x80 or more would extend its sign
    // into the higher colours. An incomplete triple at the end is ignored.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
      px.push_back(static_cast<uint8_t>(rgb[i]) << 16 | static_cast<uint8_t>(rgb[i + 1]) << 8 |
                   static_cast<uint8_t>(rgb[i + 2]));
    return px;
  }
};

}  // namespace

TEST_F(X11, ShowBitmapPutsImageMagicksPixelsOnTheScreen) {
  for (const auto &f : zutest::all_bmp_forms()) {
    SCOPED_TRACE(f.name);
    auto file = zutest::make_bmp(f);
    const std::string path = temp_file(f.name, file.bytes);
    // ImageMagick's own reading of the file.
    const std::string rgb = output_of("/usr/bin/convert '" + path + "' -depth 8 rgb:-");
    // Makes sure the tool delivered a complete picture before the loop below indexes into it.
    ASSERT_EQ(static_cast<size_t>(f.width) * f.height * 3, rgb.size());
    win::hwnd w = win::create_window("", 20, 20, 200, 150, 0, nullptr);
    ASSERT_NE(0ul, win::native_window(w));
    ASSERT_EQ(1u, ShowBitmap(w, path.c_str(), "Picture"));
    // Lets the layer handle its outstanding events before the screen is read from outside.
    win::pump();
    auto px = screen_pixels(w);
    ASSERT_EQ(static_cast<size_t>(f.width) * (f.height + 1), px.size());  // one row higher
    for (size_t i = 0; i < static_cast<size_t>(f.width) * f.height; ++i)
      ASSERT_EQ((static_cast<uint8_t>(rgb[3 * i]) << 16 | static_cast<uint8_t>(rgb[3 * i + 1]) << 8 |
                 static_cast<uint8_t>(rgb[3 * i + 2])),
                px[i]) << "pixel " << i;
    win::destroy_window(w);
    unlink(path.c_str());
  }
}

TEST_F(X11, StretchBitmapFillsTheWindowOnTheScreen) {
  auto file = zutest::make_bmp({"bits8", 8, 9, 5, false, 0, 40, 0});
  const std::string path = temp_file("stretch", file.bytes);
  // The frame is added to the outer size so that the client area is exactly 160 by 90.
  win::hwnd w = win::create_window("", 0, 0, 160 + 2 * win::kFrameSide,
                                   90 + win::kFrameTop + win::kFrameBottom, 0, nullptr);
  ASSERT_EQ(1u, StretchBitmap(w, path.c_str(), "Stretched"));
  win::pump();
  auto shown = screen_pixels(w);
  ASSERT_EQ(160u * 90u, shown.size());
  // The layer's own surface and the screen must agree; the stretched pixels themselves are checked
  // in the headless case.
  EXPECT_EQ(pixels(w), shown);
  // Works as a test for gaps only because the picture has no pure white pixel of its own.
  for (uint32_t px : shown) ASSERT_NE(0xFFFFFFu, px);  // no background left uncovered
  unlink(path.c_str());
}

TEST_F(X11, AButtonPressedWithXdotoolIsTheAnswer) {
  // The third button lies at (306, 208) in the dialog's client area, 75 x 22 pixels.
  const std::string press =
      "( /usr/bin/xdotool search --sync --name '^Problem$' mousemove --window %1 340 218 click 1 ) "
      ">/dev/null 2>&1 &";
  // Must start before the dialog, which blocks this thread. The trailing & makes system return at
  // once, and --sync lets xdotool wait for the window. The click at (340, 218) is 34 and 10 pixels
  // inside the button.
  ASSERT_EQ(0, system(press.c_str()));
  EXPECT_EQ(3u, ErrorMessageBox("Press the third", "Problem", ZU_BTN_RETRY, ZU_BTN_DEFAULT | ZU_BTN_OK,
                                ZU_BTN_CANCEL));
}

TEST_F(Display, TheInternalErrorPathShowsTheDialog) {
  std::vector<dialog_view> shown;
  dialog_view probe;
  probe.all = &shown;
  probe.press = 103;
  win::set_dialog_input(look_and_press, &probe);
  // The call must return for the checks below to run, and it leaves no internal error set behind.
  _IError(0, 2, "the check that failed");  // mode 2: back after the dialog
  win::set_dialog_input(nullptr, nullptr);
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ((std::vector<std::string>{"", "Ok", ""}), shown[0].labels);
  EXPECT_EQ(103u, shown[0].focused_id);
  EXPECT_NE(std::string::npos, shown[0].text.find("the check that failed")) << shown[0].text;
  EXPECT_EQ(0u, GetIntError());
}

// Run by the next test from a copy of this program named *.DBG (a debug build).
TEST_F(Display, DISABLED_DebugButtonChild) {
  uiLineNum_RT = 12;  // the current procedure has a line number
  std::vector<dialog_view> shown;
  dialog_view probe;
  probe.all = &shown;
  probe.press = 102;  // "Debug", put in place of the absent first button
  win::set_dialog_input(look_and_press, &probe);
  // The click on Debug does not end the call: the dialog appears a second time, and look_and_press
  // then clicks the focused Ok, which gives 2. Hence two records for one call.
  EXPECT_EQ(2u, ErrorMessageBox("text", "title", 0, ZU_BTN_DEFAULT | ZU_BTN_OK, 0));
  win::set_dialog_input(nullptr, nullptr);
  ASSERT_EQ(2u, shown.size());
  EXPECT_EQ((std::vector<std::string>{"Debug", "Ok", ""}), shown[0].labels);
  EXPECT_TRUE(shown[0].debug_enabled);
  // Shown again with Debug disabled; the focused Ok answers.
  EXPECT_EQ((std::vector<std::string>{"Debug", "Ok", ""}), shown[1].labels);
  EXPECT_FALSE(shown[1].debug_enabled);
}

TEST(DebugBuild, TheDebugButtonShowsTheDialogAgainWithoutIt) {
  char self[4096];
  // readlink adds no terminator; one byte is held back so that it can be written at self[n].
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  char dir[] = "/tmp/zu-dbg-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string copy = std::string(dir) + "/PROGRAM.DBG";
  // A separate process is needed because the name of the running program is what makes it a debug
  // build. The shell prints the status of the whole cp && run sequence, so a failed copy shows as
  // well.
  const std::string out = output_of("cp '" + std::string(self) + "' '" + copy + "' && ZU_HEADLESS=1 '" + copy +
                                    "' --gtest_also_run_disabled_tests "
                                    "--gtest_filter=Display.DISABLED_DebugButtonChild 2>&1; echo status=$?");
  output_of("rm -rf '" + std::string(dir) + "'");
  // The status alone would not do: a filter that matches no test also ends with 0, but reports 0
  // tests.
  EXPECT_NE(std::string::npos, out.find("[  PASSED  ] 1 test")) << out;
  EXPECT_NE(std::string::npos, out.find("status=0")) << out;
}

TEST(MailText, TitlesOfThePathList) {
  const std::string many = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "/d/file" + std::to_string(i) + ".txt;";
    return s;
  }();
  // Semicolons and line ends both separate paths, spaces around a path go, empty entries vanish,
  // and both kinds of slash end a directory. Each title is followed by a semicolon, the last one
  // too.
  struct {
    std::string paths, want;
  } cases[] = {
      {"/a/b/first.txt; /c/second.doc", "first.txt;second.doc;"},
      {"one.txt\n  two.txt;;three", "one.txt;two.txt;three;"},
      {"C:\\dir\\old.doc", "old.doc;"},
      {"", ""},
  };
  for (auto &c : cases) EXPECT_EQ(c.want, zu::windows::title_list(c.paths.c_str())) << c.paths;
  // A long list: read only 1023 characters far, titles never beyond 1023 characters.
  const std::string t = zu::windows::title_list(many.c_str());
  // The first 73 paths take 10 * 13 + 63 * 14 = 1012 characters, so reading stops within file73
  // and the last files cannot appear.
  EXPECT_LE(t.size(), 1023u);
  EXPECT_EQ(0u, t.find("file0.txt;file1.txt;"));
  EXPECT_EQ(std::string::npos, t.find("file199.txt"));
}

namespace {
struct x_freeze_probe {
  win::hwnd app;
  int turns = 0;
  size_t paints_while_shown = 0;
};
// Display input still arrives while this runs at each turn of the dialog.
void x_while_shown(win::hwnd, void *ctx) {
  // The first turn fills the window red behind the application's back and invalidates all of it.
  // The count is renewed at each turn, so the value left at the end covers the whole time the
  // dialog was up.
  auto *p = static_cast<x_freeze_probe *>(ctx);
  if (p->turns++ == 0) {
    win::rect all;
    win::client_rect(p->app, &all);
    win::fill(p->app, all, 0xFF0000);  // what the application's paint must cover again
    win::invalidate(p->app, nullptr, false);
  }
  p->paints_while_shown = count(win::WM_PAINT);
  // Keeps the loop from spinning at full speed while it waits for the click from outside.
  usleep(10000);
}
}  // namespace

TEST_F(X11, WhileTheDialogIsUpTheOtherWindowsAreFrozenAndRepaintedAfter) {
  log_of.clear();
  x_freeze_probe probe;
  probe.app = win::create_window("app", 600, 20, 108, 78, 0, recording);
  win::pump();  // painted green by its procedure
  ASSERT_EQ(1u, count(win::WM_PAINT));
  log_of.clear();
  win::set_dialog_input(x_while_shown, &probe);
  const std::string press =
      "( sleep 0.3; /usr/bin/xdotool search --sync --name '^Frozen$' mousemove --window %1 340 218 "
      "click 1 ) >/dev/null 2>&1 &";
  // The delay of 0.3 seconds in the command leaves time for several turns before the click, so a
  // paint that slipped through would be counted.
  ASSERT_EQ(0, system(press.c_str()));
  EXPECT_EQ(3u, ErrorMessageBox("Wait", "Frozen", ZU_BTN_RETRY, ZU_BTN_DEFAULT | ZU_BTN_OK, ZU_BTN_CANCEL));
  win::set_dialog_input(nullptr, nullptr);
  EXPECT_GT(probe.turns, 1);
  EXPECT_EQ(0u, probe.paints_while_shown);
  win::pump();
  EXPECT_EQ(1u, count(win::WM_PAINT));
  // Green on the real screen proves that the application's procedure covered the red fill
  // completely after the dialog closed.
  for (uint32_t px : screen_pixels(probe.app)) ASSERT_EQ(0x00FF00u, px);
}
