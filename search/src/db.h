// db.h: RAII handles for SQLite connections and statements.
#ifndef CINETROVE_DB_H
#define CINETROVE_DB_H

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cinetrove {

class Db {
public:
  /// Opens PATH; FLAGS as for sqlite3_open_v2. Throws std::runtime_error.
  Db(const std::string &path, int flags);
  ~Db();
  Db(const Db &) = delete;
  Db &operator=(const Db &) = delete;

  sqlite3 *get() const { return db_; }
  /// Runs one or more statements without results; throws on error.
  void exec(const std::string &sql);
  const std::string &path() const { return path_; }

private:
  sqlite3 *db_ = nullptr;
  std::string path_;
};

/// A prepared statement. Every bind is checked: a wrong index or a full
/// memory throws std::runtime_error instead of running with a NULL.
class Stmt {
public:
  Stmt(const Db &db, const char *sql);
  ~Stmt();
  Stmt(Stmt &&o) noexcept;
  Stmt &operator=(Stmt &&o) noexcept;
  Stmt(const Stmt &) = delete;
  Stmt &operator=(const Stmt &) = delete;

  Stmt &bind(int i, int64_t v);
  Stmt &bind(int i, std::string_view v);
  Stmt &bind_blob(int i, std::string_view v);
  Stmt &bind_null(int i);
  /// True while a row is available; throws on error.
  bool step();
  /// Steps a statement that returns no rows, then resets it for reuse.
  void run();
  void reset();

  int64_t int64(int col) const { return sqlite3_column_int64(st_, col); }
  bool is_null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
  std::string text(int col) const;

private:
  Stmt &check(int rc);

  sqlite3_stmt *st_ = nullptr;
  sqlite3 *db_ = nullptr;
};

} // namespace cinetrove

#endif
