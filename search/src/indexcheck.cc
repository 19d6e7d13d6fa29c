// indexcheck.cc: the checks update makes before it keeps an index.
#include "indexcheck.h"

#include "db.h"
#include "schema.h"

#include <sys/stat.h>

#include <cerrno>
#include <exception>

namespace cinetrove::index {

namespace {

// Gives the first column of the first row, or -1 when the statement yields no row.
int64_t pragma(const Db &db, const char *sql)
{
  Stmt st(db, sql);
  return st.step() ? st.int64(0) : -1;
}

} // namespace

std::string check(const std::string &db_path)
{
  struct stat st;
  // ENOENT alone counts as missing; another failure, such as a folder without search permission,
  // says nothing about whether the file exists.
  if (stat(db_path.c_str(), &st) != 0)
    return errno == ENOENT ? "missing" : "cannot be read";
  try {
    Db db(db_path, SQLITE_OPEN_READONLY);
    std::string version;
    {
      Stmt v(db, "SELECT value FROM meta WHERE key = 'version'");
      if (v.step())
        version = v.text(0);
    }
    // Compared as text, so a missing row leaves the string empty and is reported as "unknown".
    // This comes before the table queries, as an index of another version may have other tables.
    if (version != std::to_string(schema::kVersion))
      return "of version " + (version.empty() ? std::string("unknown") : version) + ", this program needs " +
             std::to_string(schema::kVersion);
    // A file cut short still opens and reads its first pages.
    int64_t want = pragma(db, "PRAGMA page_count") * pragma(db, "PRAGMA page_size");
    // Only a shorter file fails: 1000 pages of 4096 bytes want 4096000, so 4000000 bytes are
    // reported as damaged.
    if (int64_t(st.st_size) < want)
      return "damaged: " + std::to_string(st.st_size) + " of " + std::to_string(want) + " bytes";
    for (const char *sql : {"SELECT max(id) FROM titles", "SELECT max(id) FROM names", "SELECT max(id) FROM crew",
                            "SELECT max(id) FROM local", "SELECT max(title) FROM cast", "SELECT max(key) FROM keys",
                            "SELECT max(r) FROM rkeys", "SELECT max(w) FROM words"}) {
      Stmt s(db, sql);
      // The value is dropped, since max() over an empty table still yields one row, holding NULL;
      // an empty table therefore passes.
      s.step();
    }
  }
  catch (const std::exception &e) {
    return std::string("damaged: ") + e.what();
  }
  return "";
}

} // namespace cinetrove::index
