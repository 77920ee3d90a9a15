// The window services through the exported functions: the errors of the bitmap display,
// the error dialog without a terminal, the computer's name, mail through MAPI32.DLL and a
// fake mail client, and debug output to the system log and to zuleno-debugmon.
#include "helpers/bmp_writer.h"
#include "helpers/pcode_fixture.h"
#include "helpers/start.h"

#include <gtest/gtest.h>
#include <zuleno/zuleno.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace zutest;

namespace {

std::string here() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink adds no terminating zero, so one byte of the buffer was held back for it. If it fails
  // the path is empty, rfind gives npos, and npos + 1 wraps to 0, which yields an empty prefix.
  buf[n > 0 ? n : 0] = 0;
  std::string s = buf;
  return s.substr(0, s.rfind('/') + 1);
}

std::string temp_dir() {
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char name[] = "/tmp/zu-windows-XXXXXX";
  return mkdtemp(name);
}

void write_file(const std::string &path, const std::vector<uint8_t> &b) {
  // The stream is a temporary that is closed at the end of this statement, so the file is complete
  // when the function returns.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(b.data()),
                                              static_cast<std::streamsize>(b.size()));
}

class Windows : public PcodeRuntime {
 protected:
  void SetUp() override {
    setenv("ZU_HEADLESS", "1", 1);
    PcodeRuntime::SetUp();
    dir = temp_dir();
  }
  void TearDown() override {
    PcodeRuntime::TearDown();
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(0, system(cmd.c_str()));
  }
  std::string dir;
};

}  // namespace

TEST_F(Windows, BitmapProblemsRaiseTheirErrors) {
  auto good = make_bmp({"bits8", 8, 9, 5, false, 0, 40, 0}).bytes;
  auto bad_magic = good;
  bad_magic[1] = 'N';
  auto short_header = good;
  // The two headers of such a file take 14 + 40 = 54 bytes, so 30 bytes end inside the second one.
  short_header.resize(30);
  auto overflow = good;
  // These are the top bytes of the little-endian width (bytes 18 to 21) and height (22 to 25).
  // 0x7F makes each at least 2130706432, so a size computed from them overflows 32 bits.
  overflow[21] = 0x7F, overflow[25] = 0x7F;  // width and height near 2^31
  write_file(dir + "/magic.bmp", bad_magic);
  write_file(dir + "/short.bmp", short_header);
  write_file(dir + "/overflow.bmp", overflow);
  write_file(dir + "/good.bmp", good);
  // A name of 400 characters is over the usual limit of 255, so opening fails, and the path is
  // long enough to show the cut of the recorded name.
  const std::string long_name = dir + "/" + std::string(400, 'n') + ".bmp";
  struct {
    std::string file;
    uint32_t gen;
  } cases[] = {
      {dir + "/missing.bmp", ZU_EG_OPEN},
      {dir + "/magic.bmp", ZU_EG_WRONGOPS},
      {dir + "/short.bmp", ZU_EG_READ},
      {dir + "/overflow.bmp", ZU_EG_WRONGOPS},
      {long_name, ZU_EG_OPEN},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.file);
    pc_errors.clear();
    EXPECT_EQ(0u, ShowBitmap(0, c.file.c_str(), "t"));
    EXPECT_EQ(0u, StretchBitmap(0, c.file.c_str(), "t"));
    ASSERT_EQ(2u, pc_errors.size());
    EXPECT_EQ(c.gen, pc_errors[0].dwGenCode);
    EXPECT_STREQ("BASE", pc_errors[0].pszSubSystem);
    EXPECT_EQ(2u, pc_errors[0].dwSeverity);
    // The record's file name is a copy, cut at 260 characters.
    EXPECT_EQ(c.file.substr(0, 260), pc_errors[0].pszFileName);
  }
  pc_errors.clear();
  EXPECT_EQ(1u, ShowBitmap(0, (dir + "/good.bmp").c_str(), "t"));
  EXPECT_TRUE(pc_errors.empty());
}

TEST_F(Windows, WithoutATerminalTheDialogAnswersTheDefault) {
  struct {
    // want is the position of the button, not its code: in the second row the default flag is on
    // the third button, so the answer is 3.
    uint32_t b1, b2, b3, want;
  } cases[] = {
      {0, 0x80000004u, 0, 2},
      {ZU_BTN_RETRY, ZU_BTN_CANCEL, ZU_BTN_DEFAULT | ZU_BTN_CLOSE, 3},
      {ZU_BTN_DEFAULT | ZU_BTN_ABORT, ZU_BTN_IGNORE, 0, 1},
      {ZU_BTN_YES, ZU_BTN_NO, 0, 1},  // no default: the first button
  };
  for (auto &c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.want, ErrorMessageBox("It went wrong", "Problem", c.b1, c.b2, c.b3));
    EXPECT_EQ("Problem: It went wrong\n", testing::internal::GetCapturedStderr());
  }
  EXPECT_EQ(0u, GetIntError());
}

TEST_F(Windows, NetNameIsTheHostNameCut) {
  char host[256] = {};
  gethostname(host, sizeof host);
  // A host called buildserver-number-7, for example, has to come back as buildserver-num, its
  // first 15 characters.
  EXPECT_EQ(std::string(host).substr(0, 15), Str(NetName()));
}

TEST_F(Windows, MailGoesToTheClientWithBothAttachments) {
  const std::string bin = dir + "/bin", out = dir + "/args";
  ASSERT_EQ(0, mkdir(bin.c_str(), 0700));
  {
    std::ofstream s(bin + "/xdg-email");
    // Writing one argument per line shows exactly how the paths were split. The block closes the
    // stream before the script is run.
    s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out << "'\n";
  }
  chmod((bin + "/xdg-email").c_str(), 0700);
  write_file(dir + "/first.txt", {'a'});
  // The space shows that paths are split at the semicolon only, and %n%s shows that a name is
  // never used as a format string.
  write_file(dir + "/second %n%s.doc", {'b'});
  const std::string old_path = getenv("PATH");
  // The fake client's directory goes in front, so it is found first while the shell still finds
  // its other tools.
  setenv("PATH", (bin + ":" + old_path).c_str(), 1);
  const std::string paths = dir + "/first.txt; " + dir + "/second %n%s.doc";
  testing::internal::CaptureStderr();
  EXPECT_EQ(1u, InitMAPIFunctions(0));
  EXPECT_EQ(1u, FreeMAPILib());
  // The library was already released by the call before, so there is nothing left to free. The
  // mail below still goes out, so DoSendMail does not depend on an earlier InitMAPIFunctions.
  EXPECT_EQ(0u, FreeMAPILib());
  EXPECT_NE(0u, DoSendMail(0, paths.c_str(), 0));
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  std::ifstream in(out);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ("--attach\n" + dir + "/first.txt\n--attach\n" + dir + "/second %n%s.doc\n", all);

  // A client that fails: one message with the path list as it is.
  {
    // Rewriting an existing file keeps its mode, so the script stays executable without another
    // chmod.
    std::ofstream s(bin + "/xdg-email");
    s << "#!/bin/sh\nexit 3\n";
  }
  testing::internal::CaptureStderr();
  // The result is not 0 even though the client failed. The failure shows only in the message on
  // stderr.
  EXPECT_NE(0u, DoSendMail(0, paths.c_str(), 0));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, said.find(paths)) << said;
  setenv("PATH", old_path.c_str(), 1);
}

TEST_F(Windows, WithoutAMailClientInitSaysSoOnce) {
  const std::string old_path = getenv("PATH");
  setenv("PATH", dir.c_str(), 1);  // nothing there
  testing::internal::CaptureStderr();
  EXPECT_EQ(0u, InitMAPIFunctions(0));
  const std::string said = testing::internal::GetCapturedStderr();
  // Restored before the assertions, because a failing ASSERT leaves the function at once and later
  // tests would run with the wrong PATH.
  setenv("PATH", old_path.c_str(), 1);
  const std::string text = "The mail library cannot be loaded";
  ASSERT_NE(std::string::npos, said.find(text)) << said;
  EXPECT_EQ(said.find(text), said.rfind(text));
}

TEST_F(Windows, DebugOutputReachesTheLogAndTheMonitor) {
  // A stand-in system log: a datagram socket of our own.
  const std::string log = dir + "/log";
  int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  strcpy(a.sun_path, log.c_str());
  ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a));
  setenv("ZU_SYSLOG_SOCKET", log.c_str(), 1);
  const std::string mon = dir + "/mon";
  setenv("ZU_DEBUGMON_DIR", mon.c_str(), 1);
  // With -n 2 the monitor ends after two lines, which ends the reading loop below and lets pclose
  // return.
  const std::string cmd = "'" + here() + "zuleno-debugmon' -n 2";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(nullptr, p);
  char line[1024];
  // Waiting for this line matters: a datagram sent before the monitor has bound its socket would
  // be lost.
  ASSERT_NE(nullptr, fgets(line, sizeof line, p));  // "listening on ..."
  EXPECT_NE(nullptr, strstr(line, "listening"));
  DebOut32("first line");
  DebOut32(std::string(600, 'x').c_str());
  std::string got;
  while (fgets(line, sizeof line, p)) got += line;
  pclose(p);
  const std::string pid = std::to_string(getpid());
  EXPECT_EQ("[" + pid + "] first line\n[" + pid + "] " + std::string(497, 'x') + "\n", got);

  char buf[2048];
  // MSG_DONTWAIT makes a missing datagram fail the test at once instead of hanging it. Only the
  // first line's record is read.
  ssize_t n = recv(fd, buf, sizeof buf - 1, MSG_DONTWAIT);
  ASSERT_GT(n, 0);
  buf[n] = 0;
  EXPECT_TRUE(std::regex_match(buf, std::regex("<15>[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:"
                                               "[0-9]{2} test_windows\\[" + pid + "\\]: first line")))
      << buf;
  close(fd);
  // Lines go only to a directory of the user's own that no one else may enter.
  int own = socket(AF_UNIX, SOCK_DGRAM, 0);
  strcpy(a.sun_path, (mon + "/debugmon").c_str());
  // bind fails on a path that exists, so this also requires the monitor to have removed its socket
  // when it ended.
  ASSERT_EQ(0, bind(own, reinterpret_cast<sockaddr *>(&a), sizeof a));
  chmod(mon.c_str(), 0755);
  DebOut32("not sent");
  EXPECT_LT(recv(own, buf, sizeof buf, MSG_DONTWAIT), 0);
  chmod(mon.c_str(), 0700);
  DebOut32("sent");
  EXPECT_EQ(4 + 6, recv(own, buf, sizeof buf, MSG_DONTWAIT));
  close(own);
  unsetenv("ZU_SYSLOG_SOCKET");
  unsetenv("ZU_DEBUGMON_DIR");
}

// --- the dialog as a prompt on a terminal (tmux) ----------------------------------------

// Run by the next test inside a terminal: three dialogs, their answers into a file.
TEST(TerminalChild, DISABLED_ThreePrompts) {
  // This test has no fixture, so it starts the runtime itself and ends it with RTExit.
  ASSERT_EQ(0, zutest::start_runtime());
  std::ofstream out(getenv("ZU_PROMPT_ANSWERS"));
  for (int i = 0; i < 3; ++i) {
    out << ErrorMessageBox("Choose a button", "Prompt", ZU_BTN_RETRY, ZU_BTN_DEFAULT | ZU_BTN_OK,
                           ZU_BTN_CANCEL)
        << std::endl;
  }
  RTExit();
}

TEST(Terminal, ThePromptAnswersTheKeyPressed) {
  if (system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  const std::string dir = temp_dir(), answers = dir + "/answers";
  // A server name of its own, with the process id in it, keeps the test away from the user's tmux
  // sessions, and kill-server below ends only this one.
  const std::string sock = "zuwin-" + std::to_string(getpid());
  auto tmux = [&](const std::string &args) {
    return "tmux -L " + sock + " -f /dev/null " + args;
  };
  auto screen = [&] {
    std::string s;
    FILE *p = popen(tmux("capture-pane -p -t t").c_str(), "r");
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) s.append(buf, n);
    if (p) pclose(p);
    return s;
  };
  auto count_prompts = [&] {
    std::string s = screen();
    size_t n = 0;
    for (size_t at = s.find("Choose a button"); at != std::string::npos; at = s.find("Choose a button", at + 1)) ++n;
    return n;
  };
  auto wait_prompts = [&](size_t n) {
    // Polls for up to about 10 seconds (200 times 50 ms). A further prompt on the screen is the
    // sign that the previous key was taken, so keys are not sent too early.
    for (int i = 0; i < 200 && count_prompts() < n; ++i) usleep(50000);
    return count_prompts() >= n;
  };
  // The sleep keeps the pane open after the child has ended. Although ZU_HEADLESS is set, the
  // prompt is expected, because here there is a terminal.
  const std::string child = "ZU_HEADLESS=1 ZU_PROMPT_ANSWERS='" + answers + "' '" + here() +
                            "test_windows' --gtest_also_run_disabled_tests "
                            "--gtest_filter=TerminalChild.DISABLED_ThreePrompts >/dev/null; sleep 30";
  ASSERT_EQ(0, system(tmux("new-session -d -s t -x 120 -y 50 \"" + child + "\"").c_str()));
  ASSERT_TRUE(wait_prompts(1)) << screen();
  const std::string first = screen();
  EXPECT_NE(std::string::npos, first.find("Prompt")) << first;
  EXPECT_NE(std::string::npos, first.find("[1/R] Retry")) << first;
  EXPECT_NE(std::string::npos, first.find("Ok (Enter)")) << first;
  // The buttons are Retry, Ok and Cancel in that order. Key 3 picks the third, r is Retry's letter
  // and gives 1, and Enter takes the default Ok and gives 2.
  system(tmux("send-keys -t t 3").c_str());
  ASSERT_TRUE(wait_prompts(2)) << screen();
  system(tmux("send-keys -t t r").c_str());
  ASSERT_TRUE(wait_prompts(3)) << screen();
  system(tmux("send-keys -t t Enter").c_str());
  std::string got;
  // The child writes its last answer some time after the key arrives, so the file is read again
  // until it holds three lines, for about 5 seconds at most.
  for (int i = 0; i < 100; ++i) {
    std::ifstream in(answers);
    got.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (std::count(got.begin(), got.end(), '\n') == 3) break;
    usleep(50000);
  }
  system(tmux("kill-server").c_str());
  EXPECT_EQ("3\n1\n2\n", got);
  system(("rm -rf '" + dir + "'").c_str());
}
