// test_db.cc: the SQLite handles, and an index whose numbers are damaged.
#include "fixture.h"

#include "db.h"
#include "importer.h"
#include "query.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

using cinetrove::Db;
using cinetrove::Stmt;
using fixture::TempDir;

TEST(Db, EveryBindIsChecked)
{
  Db db(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  Stmt st(db, "SELECT ?1");
  EXPECT_THROW(st.bind(2, int64_t(1)), std::runtime_error);
  EXPECT_THROW(st.bind(0, std::string_view("x")), std::runtime_error);
  EXPECT_THROW(st.bind_null(5), std::runtime_error);
  st.bind(1, int64_t(7));
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.int64(0), 7);
}

TEST(Db, StatementsMove)
{
  Db db(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  std::vector<Stmt> v;
  for (int i = 0; i < 4; ++i)
    v.push_back(Stmt(db, "SELECT ?1 + 1"));  // the vector moves them as it grows
  v[3].bind(1, int64_t(41));
  ASSERT_TRUE(v[3].step());
  EXPECT_EQ(v[3].int64(0), 42);
  Stmt moved = std::move(v[3]);
  moved.reset();
  moved.bind(1, int64_t(1));
  ASSERT_TRUE(moved.step());
  EXPECT_EQ(moved.int64(0), 2);
}

// Numbers that do not parse give no name (or the default), never an
// exception out of a lookup.
TEST(Db, DamagedNumbersInTheIndex)
{
  TempDir dir;
  std::string db = dir / "imdb.sqlite";
  fixture::write(fixture::standard(), dir.path());
  std::ostringstream log;
  cinetrove::index::import(dir.path(), db, log);
  {
    Db w(db, SQLITE_OPEN_READWRITE);
    w.exec("UPDATE meta SET value = 'many' WHERE key = 'keys'");
    w.exec("UPDATE crew SET directors = 'x,' || directors || ',99999999999999999999' WHERE id = 9100020");
  }
  cinetrove::query::Index idx(db);
  auto d = idx.details(9100020);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->directors, std::vector<std::string>{"Robert Zemeckis"});
  EXPECT_TRUE(idx.find("Der Pate"));
}

} // namespace
