// test_fsutil.cc: the error paths of the engine's file toolkit.
#include "fixture.h"
#include "names.h"

#include "fsutil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace {

namespace fs = cinetrove::fs;
using fixture::TempDir;

int error_of(const std::function<void()> &f)
{
  try {
    f();
  }
  catch (const fs::Error &e) {
    return e.code();
  }
  return 0;
}

struct Odd {
  const char *what;
  std::function<std::string(const TempDir &)> make;  // returns the path to read
  int code;
};

const Odd kOdd[] = {
  {"fifo", [](const TempDir &d) { mkfifo((d / "f").c_str(), 0600); return d / "f"; }, EINVAL},
  {"folder", [](const TempDir &d) { mkdir((d / "sub").c_str(), 0700); return d / "sub"; }, EISDIR},
  {"device", [](const TempDir &) { return std::string("/dev/null"); }, EINVAL},
  {"too large", [](const TempDir &d) { fixture::write_file(d / "big", std::string(101, 'x')); return d / "big"; },
   EFBIG},
};

class OddFile : public testing::TestWithParam<Odd> {};

// Refused at once, for either role: a FIFO with no writer would otherwise
// hold the reader until the time bound kills it.
TEST_P(OddFile, IsRefusedWithoutBlocking)
{
  TempDir dir;
  std::string path = GetParam().make(dir);
  alarm(10);  // a read that blocks ends the test run here instead of hanging it
  for (fs::Role role : {fs::Role::Own, fs::Role::Admin})
    EXPECT_EQ(error_of([&] { fs::read_file(path, role, 100); }), GetParam().code);
  alarm(0);
}

INSTANTIATE_TEST_SUITE_P(Fs, OddFile, testing::ValuesIn(kOdd), testsupport::NameBy<&Odd::what>());

TEST(Fs, MissingFileIsNoError)
{
  TempDir dir;
  EXPECT_FALSE(fs::read_file(dir / "none", fs::Role::Admin, 100));
}

// The engine's own files are never read through a link someone planted;
// the administrator's may be links, as /etc often has.
TEST(Fs, LinksRefusedForOwnFilesFollowedForAdminFiles)
{
  TempDir dir;
  fixture::write_file(dir / "real", "key = value\n");
  ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
  EXPECT_EQ(error_of([&] { fs::read_file(dir / "link", fs::Role::Own, 100); }), ELOOP);
  EXPECT_EQ(fs::read_file(dir / "link", fs::Role::Admin, 100), "key = value\n");
  EXPECT_EQ(fs::read_file(dir / "real", fs::Role::Own, 100), "key = value\n");
}

TEST(Fs, WriteAllKeepsTheRightErrno)
{
  // A full device.
  fs::UniqueFd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full);
  EXPECT_EQ(error_of([&] { fs::write_all(full.get(), "data", "/dev/full"); }), ENOSPC);
  // write() returning 0 leaves errno as it was: the error must not be that.
  EXPECT_EQ(error_of([] {
              fs::write_all(-1, "data", "x", [](int, const void *, size_t) -> ssize_t {
                errno = ENOENT;
                return 0;
              });
            }),
            ENOSPC);
  EXPECT_EQ(error_of([] { fs::write_all(-1, "data", "x"); }), EBADF);
  // Short writes and interruptions go on to the end.
  static std::string got;
  static int calls;
  got.clear();
  calls = 0;
  fs::write_all(-1, "abcdef", "x", [](int, const void *p, size_t n) -> ssize_t {
    if (++calls == 2) {
      errno = EINTR;
      return -1;
    }
    got.append(static_cast<const char *>(p), 1);
    return n > 0 ? 1 : -1;
  });
  EXPECT_EQ(got, "abcdef");
}

TEST(Fs, UncommittedAtomicFileLeavesNothing)
{
  TempDir dir;
  fixture::write_file(dir / "target", "old");
  {
    fs::AtomicFile f(dir / "target");
    f.write("new");
    EXPECT_EQ(fixture::listing(dir.path()).size(), 2u);
  }
  EXPECT_EQ(fixture::listing(dir.path()), std::vector<std::string>{"target"});
  EXPECT_EQ(fixture::read_file(dir / "target"), "old");
}

TEST(Fs, CommitReplacesALinkAndSetsTheMode)
{
  TempDir dir;
  fixture::write_file(dir / "victim", "keep");
  ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "target").c_str()), 0);
  fs::AtomicOptions opt;
  opt.mode = 0644;
  opt.durable = true;
  fs::write_atomic(dir / "target", "new", opt);
  struct stat st;
  ASSERT_EQ(lstat((dir / "target").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(fixture::read_file(dir / "target"), "new");
  EXPECT_EQ(fixture::read_file(dir / "victim"), "keep");
}

// A folder in the way: an empty one gives way only where asked, a full
// one never; a failed commit keeps its errno and removes the temporary.
TEST(Fs, FolderAtTheTarget)
{
  TempDir dir;
  mkdir((dir / "empty").c_str(), 0700);
  mkdir((dir / "full").c_str(), 0700);
  fixture::write_file(dir / "full/x", "");
  EXPECT_EQ(error_of([&] { fs::write_atomic(dir / "empty", "a"); }), EISDIR);
  fs::AtomicOptions opt;
  opt.replace_empty_dir = true;
  fs::write_atomic(dir / "empty", "a", opt);
  EXPECT_EQ(fixture::read_file(dir / "empty"), "a");
  int code = error_of([&] { fs::write_atomic(dir / "full", "b", opt); });
  EXPECT_TRUE(code == EISDIR || code == ENOTEMPTY || code == EEXIST) << code;
  EXPECT_EQ(fixture::listing(dir.path()), (std::vector<std::string>{"empty", "full"}));
}

} // namespace
