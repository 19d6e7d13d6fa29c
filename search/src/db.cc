// db.cc: RAII handles for SQLite.
#include "db.h"

#include <cstdint>
#include <stdexcept>

namespace cinetrove {

// Wraps a SQLite connection and its prepared statements so that both are released on every path
// and errors arrive as exceptions. A Stmt borrows the connection of the Db it was made from, so
// that Db must outlive it. The usual round is bind, step until false while reading columns, then
// reset before binding again; run() does the last two for statements without rows.
Db::Db(const std::string &path, int flags) : path_(path)
{
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still leaves a handle, which holds the message. It has to be copied
    // before the close, and closed here because the destructor does not run when a constructor
    // throws.
    std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error(path + ": " + msg);
  }
}

Db::~Db()
{
  sqlite3_close(db_);
}

void Db::exec(const std::string &sql)
{
  char *err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    // SQLite allocated the message, so it is freed once copied.
    sqlite3_free(err);
    throw std::runtime_error(path_ + ": " + msg);
  }
}

Stmt::Stmt(const Db &db, const char *sql) : db_(db.get())
{
  if (sqlite3_prepare_v2(db_, sql, -1, &st_, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("SQL error: ") + sqlite3_errmsg(db_));
}

Stmt::~Stmt()
{
  sqlite3_finalize(st_);
}

Stmt::Stmt(Stmt &&o) noexcept : st_(o.st_), db_(o.db_)
{
  // Finalizing a null statement does nothing, so the moved-from object can be destroyed.
  o.st_ = nullptr;
}

Stmt &Stmt::operator=(Stmt &&o) noexcept
{
  if (this != &o) {
    sqlite3_finalize(st_);
    st_ = o.st_;
    db_ = o.db_;
    o.st_ = nullptr;
  }
  return *this;
}

Stmt &Stmt::check(int rc)
{
  if (rc != SQLITE_OK)
    throw std::runtime_error(std::string("SQL error: cannot bind a value: ") + sqlite3_errstr(rc));
  return *this;
}

Stmt &Stmt::bind(int i, int64_t v)
{
  return check(sqlite3_bind_int64(st_, i, v));
}

Stmt &Stmt::bind(int i, std::string_view v)
{
  // Sizes past INT_MAX would wrap in SQLite's int length.
  if (v.size() > size_t(INT32_MAX))
    return check(SQLITE_TOOBIG);
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive the call.
  return check(sqlite3_bind_text(st_, i, v.data(), int(v.size()), SQLITE_TRANSIENT));
}

Stmt &Stmt::bind_blob(int i, std::string_view v)
{
  if (v.size() > size_t(INT32_MAX))
    return check(SQLITE_TOOBIG);
  return check(sqlite3_bind_blob(st_, i, v.data(), int(v.size()), SQLITE_TRANSIENT));
}

Stmt &Stmt::bind_null(int i)
{
  return check(sqlite3_bind_null(st_, i));
}

bool Stmt::step()
{
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW)
    return true;
  if (rc == SQLITE_DONE)
    return false;
  throw std::runtime_error(std::string("SQL error: ") + sqlite3_errmsg(db_));
}

void Stmt::run()
{
  step();
  reset();
}

void Stmt::reset()
{
  sqlite3_reset(st_);
  // sqlite3_reset() alone keeps the old values; cleared, a parameter not bound again is NULL.
  sqlite3_clear_bindings(st_);
}

std::string Stmt::text(int col) const
{
  const unsigned char *t = sqlite3_column_text(st_, col);
  // The length is asked for after the text, since that call may convert the value. NULL also gives
  // an empty string; is_null() tells them apart.
  return t ? std::string(reinterpret_cast<const char *>(t), sqlite3_column_bytes(st_, col)) : std::string();
}

} // namespace cinetrove
