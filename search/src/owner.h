// owner.h: who the index belongs to. The nightly timer runs as the owner of
// the index's folder (vdr); an update or import started as root becomes that
// user, so it never leaves files the timer cannot replace.
#ifndef CINETROVE_OWNER_H
#define CINETROVE_OWNER_H

#include "config.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace cinetrove::owner {

/// A user as the kernel's permission checks see it.
struct Account {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;           ///< the passwd name, else the number
  std::vector<gid_t> groups;  ///< supplementary groups
  bool in_passwd = false;

  /// "vdr:vdr", as chown takes it.
  std::string chown_arg() const;
};

/// The account of UID: its passwd entry and groups, else GID alone.
Account account_of(uid_t uid, gid_t gid);

/// PATH if it exists, else its nearest existing parent folder.
std::string existing(const std::string &path);

/// The owner of the index's folder, or of its nearest existing parent
/// while it does not exist yet.
Account index_owner(const Settings &cfg);

/// Who an update run now would run as: the index's owner when started as
/// root, else the calling user.
Account runner(const Settings &cfg);

/// Started as root, becomes the index's owner unless that is root:
/// supplementary groups, group, then user. Throws std::runtime_error.
void drop_to_index_owner(const Settings &cfg);

/// Whether WHO may write the file ST describes, by its mode bits.
bool writable_by(const struct stat &st, const Account &who);

/// The folder DIR (the WHAT, e.g. "dataset folder") as WHO needs it:
/// writable, or creatable in its nearest existing parent. Empty when it is,
/// else one line ending with the command that fixes it.
std::string folder_problem(const std::string &dir, const char *what, const Account &who);

/// What keeps WHO from rebuilding the index: its folder (and with DATASETS
/// the dataset folder) when WHO cannot write it or create it, and the
/// index, its lock or dataset files that belong to someone else. Each is
/// one line ending with the command that fixes it.
std::vector<std::string> update_problems(const Settings &cfg, const Account &who, bool datasets = true);

} // namespace cinetrove::owner

#endif
