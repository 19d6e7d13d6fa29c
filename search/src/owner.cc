// owner.cc: the index's owner, becoming it, and what it could not replace.
#include "owner.h"

#include "fsutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace cinetrove::owner {

namespace {

// How deep the dataset folder is searched for files of another owner: the
// files and one level of work folders.
constexpr int kDatasetDepth = 2;

// A uid without a passwd entry is shown as its number, so messages can name any owner.
std::string user_name(uid_t uid)
{
  struct passwd *pw = getpwuid(uid);
  return pw ? pw->pw_name : std::to_string(uid);
}

// Follows symbolic links. ST is filled for the callers, which go on to check its owner and mode
// bits; it means something only when the result is true.
bool is_dir(const std::string &path, struct stat &st)
{
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool in_group(const Account &who, gid_t gid)
{
  return who.gid == gid || std::find(who.groups.begin(), who.groups.end(), gid) != who.groups.end();
}

// The names under DIR (to DEPTH levels, relative to TOP) not owned by WHO;
// at the top level only those starting with PREFIX.
void foreign(const std::string &top, const std::string &rel, const std::string &prefix, int depth, const Account &who,
             std::vector<std::string> &out)
{
  // REL is empty only at the top level, and that is also what switches the PREFIX test on.
  std::string dir = rel.empty() ? top : top + "/" + rel;
  DIR *d = opendir(dir.c_str());
  // A folder that cannot be opened adds no names and is not reported here.
  if (!d)
    return;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || (rel.empty() && name.compare(0, prefix.size(), prefix) != 0))
      continue;
    std::string path = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    // A symbolic link is judged by its own owner and is not entered, so the search stays below
    // TOP.
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    // A folder of another owner is listed once and not searched. Depth 2 covers the entries of TOP
    // and those of its own subfolders, as the nested call gets depth 1 and goes no deeper.
    if (st.st_uid != who.uid)
      out.push_back(path + " (" + user_name(st.st_uid) + ")");
    else if (S_ISDIR(st.st_mode) && depth > 1)
      foreign(top, path, "", depth - 1, who, out);
  }
  closedir(d);
}

// Keeps a message to one readable line: five names a to e give "a, b, c and 2 more".
std::string listed(const std::vector<std::string> &names)
{
  constexpr size_t kShown = 3;
  std::string s;
  for (size_t i = 0; i < names.size() && i < kShown; ++i)
    s += (i ? ", " : "") + names[i];
  if (names.size() > kShown)
    s += " and " + std::to_string(names.size() - kShown) + " more";
  return s;
}

} // namespace

// A group without a name is given by its number, which chown takes as well.
std::string Account::chown_arg() const
{
  struct group *g = getgrgid(gid);
  return name + ":" + (g ? std::string(g->gr_name) : std::to_string(gid));
}

// With a passwd entry the primary group comes from there and replaces the GID passed in; that one
// counts only for a uid without an entry.
Account account_of(uid_t uid, gid_t gid)
{
  Account a;
  a.uid = uid;
  a.gid = gid;
  a.name = std::to_string(uid);
  if (struct passwd *pw = getpwuid(uid)) {
    a.in_passwd = true;
    a.name = pw->pw_name;
    a.gid = pw->pw_gid;
    int n = 64;
    a.groups.resize(size_t(n));
    // When the 64 slots are too few, getgrouplist fails and sets n to the number needed, so the
    // second call has room. The last resize cuts the list to the groups really returned.
    if (getgrouplist(pw->pw_name, a.gid, a.groups.data(), &n) < 0) {
      a.groups.resize(size_t(n));
      getgrouplist(pw->pw_name, a.gid, a.groups.data(), &n);
    }
    a.groups.resize(size_t(std::max(n, 0)));
  }
  return a;
}

// With only /a present, "/a/b/c" gives "/a". The climb ends at "/" or "." at the latest, and an
// empty path counts as ".".
std::string existing(const std::string &path)
{
  std::string p = path.empty() ? "." : path;
  struct stat st;
  while (::stat(p.c_str(), &st) != 0 && p != "/" && p != ".")
    p = fs::dir_of(p);
  return p;
}

Account index_owner(const Settings &cfg)
{
  struct stat st;
  std::string dir = existing(fs::dir_of(cfg.database));
  // existing() may stop at "/" or "." without a successful stat, so a failure is still possible
  // here.
  if (::stat(dir.c_str(), &st) != 0)
    throw fs::sys_error(errno, dir);
  return account_of(st.st_uid, st.st_gid);
}

Account runner(const Settings &cfg)
{
  if (geteuid() == 0) {
    Account a = index_owner(cfg);
    // With root as owner drop_to_index_owner() changes nothing, so the group of the folder is not
    // passed on.
    return a.uid == 0 ? account_of(0, 0) : a;
  }
  Account a = account_of(geteuid(), getegid());
  // For a running process the kernel checks its own effective group and group list, which may
  // differ from the passwd and group files; both replace what account_of() found.
  a.gid = getegid();
  // With size 0 getgroups only returns the count, which sizes the list for the second call.
  int n = getgroups(0, nullptr);
  a.groups.resize(size_t(std::max(n, 0)));
  n = getgroups(n, a.groups.data());
  a.groups.resize(size_t(std::max(n, 0)));
  return a;
}

void drop_to_index_owner(const Settings &cfg)
{
  if (geteuid() != 0)
    return;
  Account a = index_owner(cfg);
  if (a.uid == 0)
    return;
  // A uid without a passwd entry keeps no supplementary groups of root's.
  int rc = a.in_passwd ? initgroups(a.name.c_str(), a.gid) : setgroups(0, nullptr);
  // The order matters: setuid comes last because changing groups needs the root rights it gives
  // up. Called as root it sets the real and saved uid too, so there is no way back.
  if (rc != 0 || setgid(a.gid) != 0 || setuid(a.uid) != 0)
    throw std::runtime_error("cannot become " + a.name + ", the owner of " + existing(fs::dir_of(cfg.database)) +
                             ": " + std::strerror(errno));
}

std::string folder_problem(const std::string &dir, const char *what, const Account &who)
{
  struct stat st;
  if (is_dir(dir, st)) {
    if (writable_by(st, who))
      return {};
    return dir + ": the " + what + " belongs to " + user_name(st.st_uid) + " and " + who.name +
           " cannot write it; fix: chown " + who.chown_arg() + " " + dir;
  }
  // A missing folder is no problem if WHO can create it. If the nearest existing path is a file,
  // is_dir() fails and the problem is reported.
  std::string parent = existing(dir);
  if (is_dir(parent, st) && writable_by(st, who))
    return {};
  return dir + ": the " + what + " does not exist and " + who.name + " cannot create it; fix: mkdir -p " + dir +
         " && chown " + who.chown_arg() + " " + dir;
}

bool writable_by(const struct stat &st, const Account &who)
{
  if (who.uid == 0)
    return true;
  // A folder needs search permission too, in the same class.
  mode_t x = S_ISDIR(st.st_mode) ? 1 : 0;
  // As in the kernel, just one class counts: the owner's bits apply to the owner even where group
  // or others may do more. The shift brings that class to the lowest three bits: for a group
  // member, 0750 >> 3 ends in 5, read and search without write.
  mode_t bits = st.st_uid == who.uid ? st.st_mode >> 6 : in_group(who, st.st_gid) ? st.st_mode >> 3 : st.st_mode;
  return (bits & 2) && (!x || (bits & 1));
}

std::vector<std::string> update_problems(const Settings &cfg, const Account &who, bool datasets)
{
  std::vector<std::string> out;
  std::string db_dir = fs::dir_of(cfg.database);
  if (std::string p = folder_problem(db_dir, "index's folder", who); !p.empty())
    out.push_back(p);
  if (datasets)
    if (std::string p = folder_problem(cfg.dataset_dir, "dataset folder", who); !p.empty())
      out.push_back(p);
  // Root can replace anything; another owner only its own files.
  if (who.uid == 0)
    return out;
  std::vector<std::string> names;
  // Without a '/' rfind gives npos, and adding 1 wraps to 0, so the whole name is used. As a
  // prefix it also finds files named after the index with something appended, such as its lock.
  std::string base = cfg.database.substr(cfg.database.rfind('/') + 1);
  foreign(db_dir, "", base, 1, who, names);
  // readdir gives no fixed order; sorting keeps the message, and the three names it shows, the
  // same from run to run.
  std::sort(names.begin(), names.end());
  if (!names.empty()) {
    std::string files;
    for (const std::string &n : names)
      files += " " + db_dir + "/" + n.substr(0, n.find(' '));
    out.push_back(db_dir + ": " + listed(names) + " cannot be replaced by " + who.name + "; fix: chown " +
                  who.chown_arg() + files);
  }
  names.clear();
  if (datasets)
    foreign(cfg.dataset_dir, "", "", kDatasetDepth, who, names);
  std::sort(names.begin(), names.end());
  // Without DATASETS the list is still empty and nothing is added. The command is recursive
  // because the names may lie in subfolders.
  if (!names.empty())
    out.push_back(cfg.dataset_dir + ": " + listed(names) + " cannot be replaced by " + who.name + "; fix: chown -R " +
                  who.chown_arg() + " " + cfg.dataset_dir);
  return out;
}

} // namespace cinetrove::owner
