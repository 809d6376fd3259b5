#pragma once

#include "core/record/BoardAttempt.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace quorvane::record {

struct RowFilter {
    qint64 since = 0;      // claimed at or after, ms since the epoch; 0: all
    QString label;         // empty: every label
    int limit = -1;        // newest first when set
    bool repeated = false; // only written boards whose base MAC went into another one too
};

enum class OpenMode {
    Write,    // made when new, migrated when older
    ReadOnly, // an existing record as it is: never made, migrated or written
};

// One connection to a record database, SQLite or PostgreSQL, on the thread
// that opened it (Qt's connections belong to one thread).
class RecordStore {
public:
    // where: a file path (SQLite; made and migrated when new) or a URL
    // postgresql://user[:password]@host[:port]/database[?key=value...], with
    // host=/socket/folder for a local server and any other libpq keyword.
    // ReadOnly refuses what is not a record, or a record of a newer schema.
    static std::unique_ptr<RecordStore> Open(const QString& where, QString* error,
                                             OpenMode mode = OpenMode::Write);

    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    bool isSqlite() const;
    // Inserts the attempt or replaces the row of its id; each save raises
    // the row's revision by one.
    bool save(const BoardAttempt& attempt, QString* error = nullptr);
    // The newest written row of that label.
    std::optional<BoardAttempt> latestWritten(const QString& label, QString* error = nullptr);
    QList<BoardAttempt> list(const RowFilter& filter, QString* error = nullptr);
    // The rows of list() one at a time, for more rows than memory should
    // hold; stops early when each returns false.
    bool forEach(const RowFilter& filter, const std::function<bool(const BoardAttempt&)>& each,
                 QString* error = nullptr);

    QSqlDatabase& database() { return m_db; }

private:
    explicit RecordStore(QSqlDatabase db);
    // On SQLite a statement is parsed once: each board saves its row several
    // times. A server's connection may be made again, so there it is not kept.
    class QSqlQuery* prepared(std::unique_ptr<class QSqlQuery>& kept,
                              const std::function<QString()>& sql, QString* error);
    QSqlDatabase m_db;
    QString m_connection;
    std::unique_ptr<class QSqlQuery> m_save;
    std::unique_ptr<class QSqlQuery> m_latest;
};

// The rows a filter selects, columns in BoardColumnList()'s order, with the
// values for its placeholders in order.
struct BoardSelect {
    QString sql;
    QVariantList values;
};
BoardSelect SelectBoards(const RowFilter& filter);

// Written boards' outcomes as an SQL list: "outcome IN " + kWrittenOutcomes.
inline constexpr char kWrittenOutcomes[] = "('written-done', 'written-timer')";

// Runs one read forward only, its placeholders bound in order; false, the
// reason in query.lastError(), when it fails.
bool RunSelect(class QSqlQuery& query, const QString& sql, const QVariantList& values);

// Binds and reads the boards table's columns in one order, for every query.
QString BoardColumnList();
void BindBoard(class QSqlQuery& query, const BoardAttempt& attempt);
BoardAttempt ReadBoard(const class QSqlQuery& query, int firstColumn = 0);

} // namespace quorvane::record
