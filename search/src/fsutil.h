// fsutil.h: the engine's file handling in one place: descriptors that close
// themselves, files that replace their target whole or not at all, and
// reads that cannot hang on a FIFO or swallow a huge file.
#ifndef CINETROVE_FSUTIL_H
#define CINETROVE_FSUTIL_H

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <stdexcept>

namespace cinetrove::fs {

/// Owns one file descriptor; move-only.
class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd &&o) noexcept : fd_(o.release()) {}
  UniqueFd &operator=(UniqueFd &&o) noexcept;
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  /// Closes the descriptor held (its error is lost) and takes FD.
  void reset(int fd = -1);
  /// Closes now and reports: 0, or -1 with errno set.
  int close();

private:
  int fd_ = -1;
};

/// Who a file belongs to, which decides whether a symbolic link is followed.
enum class Role {
  Own,    ///< files the engine exchanges or keeps itself: a link is refused
  Admin,  ///< the administrator's settings and overrides: links are followed
};

/// A failed file operation, with its errno kept.
class Error : public std::runtime_error {
public:
  Error(int code, const std::string &message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

private:
  int code_;
};

/// An Error whose what() reads "WHAT: strerror(CODE)".
Error sys_error(int code, const std::string &what);

/// The folder part of PATH: "." for a bare name, "/" for a file in the root.
std::string dir_of(const std::string &path);

/// Creates DIR and its missing parents with MODE; existing ones stay as they are.
void make_dirs(const std::string &dir, mode_t mode);

/// The signature of write(2); tests substitute their own.
using WriteFn = ssize_t (*)(int, const void *, size_t);

/// Writes all of DATA, retrying short writes and EINTR. Throws the errno of
/// the failure; a write() that returns 0 counts as ENOSPC, never as
/// whatever errno held before.
void write_all(int fd, std::string_view data, const std::string &what, WriteFn fn = nullptr);

/// fsync of a folder, so a rename in it survives a power cut.
void sync_dir(const std::string &dir);

/// Opens PATH read-only as a regular file of ROLE, without blocking: a FIFO,
/// a device or a folder is refused before anything is read. Throws; the
/// error's code is ENOENT for a missing file.
UniqueFd open_regular(const std::string &path, Role role);

/// The contents of the regular file PATH (see open_regular), at most MAX
/// bytes: nullopt when it does not exist, EFBIG when it is larger. Throws
/// fs::Error.
std::optional<std::string> read_file(const std::string &path, Role role, size_t max);

/// Takes the first line of TEXT (without its newline) off TEXT, for files
/// read whole with read_file.
std::string_view take_line(std::string_view &text);

struct AtomicOptions {
  mode_t mode = 0600;             ///< the file's mode once in place
  bool durable = false;           ///< fsync the file before and the folder after the rename
  std::string temp_prefix = ".cinetrove-";  ///< the temporary is DIR/PREFIXxxxxxx
  bool replace_empty_dir = false; ///< an empty folder at the target gives way
};

/// A new file that replaces TARGET only when committed: it is written in a
/// temporary beside TARGET (created with O_EXCL, mode 0600, so nobody else's
/// file or link), renamed over TARGET by commit(), and removed by the
/// destructor when not committed. A link planted at TARGET is replaced,
/// never followed.
class AtomicFile {
public:
  explicit AtomicFile(std::string target, AtomicOptions opt = {});
  ~AtomicFile();
  AtomicFile(const AtomicFile &) = delete;
  AtomicFile &operator=(const AtomicFile &) = delete;

  /// The temporary's descriptor, for callers that write it themselves.
  int fd() const { return fd_.get(); }
  /// The temporary's name, for a library that opens the file by name.
  const std::string &temp_path() const { return temp_; }
  const std::string &target() const { return target_; }

  void write(std::string_view data);
  /// Puts the file in place. Throws fs::Error; the temporary is
  /// gone then and TARGET unchanged.
  void commit();

private:
  std::string target_, temp_;
  AtomicOptions opt_;
  UniqueFd fd_;
  bool committed_ = false;
};

/// Replaces PATH with DATA through an AtomicFile.
void write_atomic(const std::string &path, std::string_view data, const AtomicOptions &opt = {});

} // namespace cinetrove::fs

#endif
