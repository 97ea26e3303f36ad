#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

struct sqlite3;
struct sqlite3_stmt;

namespace mrv::backend {

// A connection to the backend file for the services that keep tables beside the documents
// (accounts, files, pushes, settings). It sets the file up as every process expects it: WAL, so
// readers never wait for writers and a killed process loses nothing committed, and a busy wait so
// concurrent writers take turns. Failures throw mrv::Error "unavailable". One thread at a time.
class SqliteFile {
 public:
  class Statement {
   public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1, as in SQL ("?1").
    Statement& bind(int index, qint64 value);
    Statement& bind(int index, double value);
    Statement& bind(int index, const QString& value);
    Statement& bind(int index, const QByteArray& value);
    Statement& bindNull(int index);

    // True while there is a row to read; false when done.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    bool isNull(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;

   private:
    friend class SqliteFile;
    Statement(SqliteFile* owner, sqlite3_stmt* statement)
        : m_owner(owner), m_statement(statement) {}
    SqliteFile* m_owner;
    sqlite3_stmt* m_statement;
  };

  // ReadOnly never writes to the file, nor makes it or its tables (tools that only look).
  enum class Access { ReadWrite, ReadOnly };

  // A new file (and the folders made for it) is owner-only, and so are its logs, which take its
  // mode.
  explicit SqliteFile(const QString& file, Access access = Access::ReadWrite);
  ~SqliteFile();
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;

  const QString& file() const { return m_file; }

  // Runs one or more statements without parameters (schema set-up).
  void exec(const char* sql);
  Statement prepare(const char* sql);
  // Runs `body` in a write transaction taken at once (BEGIN IMMEDIATE); a throw rolls it back.
  void transaction(const std::function<void()>& body);
  qint64 lastInsertId() const;
  int changes() const;
  // The connection itself, for a caller that keeps prepared statements of its own across calls.
  sqlite3* handle() const { return m_db; }

 private:
  bool isWal();
  [[noreturn]] void fail(const QString& what, int rc) const;

  QString m_file;
  sqlite3* m_db = nullptr;
};

}  // namespace mrv::backend
