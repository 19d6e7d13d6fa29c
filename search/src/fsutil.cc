// fsutil.cc: descriptors, atomic files and bounded reads.
#include "fsutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cinetrove::fs {

UniqueFd &UniqueFd::operator=(UniqueFd &&o) noexcept
{
  if (this != &o)
    reset(o.release());
  return *this;
}

int UniqueFd::release()
{
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset(int fd)
{
  if (fd_ >= 0) {
    int e = errno;
    ::close(fd_);
    errno = e;
  }
  fd_ = fd;
}

int UniqueFd::close()
{
  // Linux releases the descriptor even when close() fails: never retry it.
  int rc = fd_ >= 0 ? ::close(release()) : 0;
  return rc;
}

Error sys_error(int code, const std::string &what)
{
  return Error(code, what + ": " + std::strerror(code));
}

std::string dir_of(const std::string &path)
{
  size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void make_dirs(const std::string &dir, mode_t mode)
{
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/')
      continue;
    std::string part = dir.substr(0, pos);
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
      throw sys_error(errno, "cannot create folder " + part);
  }
}

void write_all(int fd, std::string_view data, const std::string &what, WriteFn fn)
{
  if (!fn)
    fn = ::write;
  while (!data.empty()) {
    ssize_t n = fn(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw sys_error(errno, what + ": write failed");
    // No progress and no error: the device is full, whatever errno still says.
    if (n == 0)
      throw sys_error(ENOSPC, what + ": write failed");
    data.remove_prefix(size_t(n));
  }
}

void sync_dir(const std::string &dir)
{
  UniqueFd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!d || ::fsync(d.get()) != 0)
    throw sys_error(errno, dir + ": cannot sync folder");
}

namespace {

struct flock whole_file(short type)
{
  struct flock l = {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  return l;
}

} // namespace

FileLock::FileLock(const std::string &path, mode_t mode)
    : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode))
{
  if (!fd_)
    throw sys_error(errno, path);
  struct flock l = whole_file(F_WRLCK);
  if (::fcntl(fd_.get(), F_OFD_SETLK, &l) != 0) {
    int e = errno == EACCES || errno == EAGAIN ? EWOULDBLOCK : errno;
    throw sys_error(e, path);
  }
}

bool lock_held(const std::string &path)
{
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct flock l = whole_file(F_WRLCK);
  return fd && ::fcntl(fd.get(), F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
}

UniqueFd open_regular(const std::string &path, Role role)
{
  // O_NONBLOCK makes the open of a FIFO return at once; fstat then tells
  // what it is before a read could wait for a writer that never comes.
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (role == Role::Own ? O_NOFOLLOW : 0);
  UniqueFd fd(::open(path.c_str(), flags));
  if (!fd) {
    if (errno == ELOOP && role == Role::Own)
      throw Error(ELOOP, path + ": is a symbolic link; not read");
    throw sys_error(errno, path + ": cannot open");
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0)
    throw sys_error(errno, path + ": cannot stat");
  if (S_ISDIR(st.st_mode))
    throw Error(EISDIR, path + ": is a folder, not a regular file");
  if (!S_ISREG(st.st_mode))
    throw Error(EINVAL, path + ": not a regular file");
  int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl < 0 || ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0)
    throw sys_error(errno, path + ": cannot open");
  return fd;
}

std::optional<std::string> read_file(const std::string &path, Role role, size_t max)
{
  // A missing file is an everyday case (no overrides yet); told apart here,
  // it costs no exception, which in the lookup program costs more than the
  // lookup. The link itself counts: a dangling one is for open_regular.
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT)
    return std::nullopt;
  UniqueFd fd;
  try {
    fd = open_regular(path, role);
  }
  catch (const Error &e) {
    if (e.code() == ENOENT)
      return std::nullopt;
    throw;
  }
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw sys_error(errno, path + ": read error");
    if (n == 0)
      break;
    // Read to the end rather than trust the size: the file may be growing.
    if (data.size() + size_t(n) > max)
      throw Error(EFBIG, path + ": larger than " + std::to_string(max) + " bytes");
    data.append(buf, size_t(n));
  }
  return data;
}

std::string_view take_line(std::string_view &text)
{
  size_t nl = text.find('\n');
  std::string_view line = text.substr(0, nl);
  text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  return line;
}

AtomicFile::AtomicFile(std::string target, AtomicOptions opt) : target_(std::move(target)), opt_(std::move(opt))
{
  std::string dir = dir_of(target_);
  temp_ = dir + "/" + opt_.temp_prefix + "XXXXXX";
  // mkstemp creates with O_EXCL and mode 0600: nobody else's file or link.
  fd_.reset(::mkostemp(temp_.data(), O_CLOEXEC));
  if (!fd_)
    throw sys_error(errno, dir + ": cannot create a temporary file");
}

AtomicFile::~AtomicFile()
{
  if (!committed_)
    ::unlink(temp_.c_str());
}

void AtomicFile::write(std::string_view data)
{
  write_all(fd_.get(), data, target_);
}

void AtomicFile::commit()
{
  auto fail = [this](const char *what) {
    int e = errno;
    fd_.reset();
    ::unlink(temp_.c_str());
    committed_ = true;  // nothing left to remove
    return sys_error(e, target_ + ": " + what);
  };
  if (::fchmod(fd_.get(), opt_.mode) != 0)
    throw fail("cannot set mode");
  if (opt_.durable && ::fsync(fd_.get()) != 0)
    throw fail("cannot sync");
  if (fd_.close() != 0)
    throw fail("write failed");
  bool renamed = ::rename(temp_.c_str(), target_.c_str()) == 0;
  // An empty folder left at the target (by a crashed tool) would block
  // every later write; one that is not empty, or not ours, stays.
  if (!renamed && errno == EISDIR && opt_.replace_empty_dir && ::rmdir(target_.c_str()) == 0)
    renamed = ::rename(temp_.c_str(), target_.c_str()) == 0;
  if (!renamed)
    throw fail("cannot replace");
  committed_ = true;
  if (opt_.durable)
    sync_dir(dir_of(target_));
}

void write_atomic(const std::string &path, std::string_view data, const AtomicOptions &opt)
{
  AtomicFile f(path, opt);
  f.write(data);
  f.commit();
}

} // namespace cinetrove::fs
