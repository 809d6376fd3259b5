// The line-wide record on a real PostgreSQL server, with stations serving
// real boards (the transfer server and quorvane-router).
#include "tests/support/BadLineUrls.h"
#include "tests/support/LiveStation.h"
#include "tests/support/PgCluster.h"

#include "core/record/LineFacts.h"
#include "core/record/LineRecord.h"
#include "core/record/RecordChanges.h"
#include "core/record/RecordSchema.h"
#include "core/record/RecordStore.h"

#include <QSqlQuery>
#include <QTest>

using namespace quorvane;
using namespace quorvane::testing;
using namespace std::chrono_literals;

namespace {

// Patient, so that a slow (sanitised) run never takes the line for absent.
const record::LineTiming kPatient{10s, 20ms};

QStringList Query(const QString& where, const QString& sql) {
    QString error;
    const std::unique_ptr<record::RecordStore> store = record::RecordStore::Open(where, &error);
    if (!store)
        return {error};
    QSqlQuery query(store->database());
    query.exec(sql);
    QStringList rows;
    while (query.next())
        rows << query.value(0).toString();
    return rows;
}

// Every row with its revision, id first: what the line must hold of a station.
QStringList Rows(const QString& where) {
    const QString row = record::BoardColumnList().append(", revision").replace(", ", " || '|' || ");
    return Query(where, QStringLiteral("SELECT %1 FROM boards ORDER BY id").arg(row));
}

void Link(LiveStation& rig, const QString& url) {
    rig.production->setLineLink(
        std::make_unique<record::LineRecord>(url, rig.programDir(), kPatient));
}

// A board that asks for its label by name and reports it written.
bool ServeBoard(LiveStation& rig, const QString& label) {
    return rig.runRouter({"--name", label, "--crc", "77", "--done"}).ok();
}

const QString kLocalOnly = QStringLiteral("只在本站记录中查重(生产数据库不可用)");

} // namespace

class LineRecordTest : public QObject {
    Q_OBJECT
    std::unique_ptr<PgCluster> m_cluster;

private slots:
    void initTestCase() {
        if (PgCluster::BinDir().isEmpty())
            QSKIP("PostgreSQL is not installed (package postgresql): no line-wide record test");
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            QSKIP("Qt's PostgreSQL driver is not installed (package libqt6sql6-psql)");
        m_cluster = std::make_unique<PgCluster>();
        QVERIFY2(m_cluster->create({"CREATE DATABASE line", "CREATE DATABASE checked",
                                    "CREATE DATABASE closing", "CREATE DATABASE additive",
                                    "CREATE DATABASE readonly", "CREATE DATABASE hours",
                                    "CREATE ROLE reader LOGIN", "CREATE ROLE writer LOGIN",
                                    "CREATE DATABASE newer", "\\c newer",
                                    QStringLiteral("CREATE TABLE schema_version AS SELECT %1 AS "
                                                   "version")
                                        .arg(record::kSchemaVersion + 1)}),
                 qPrintable(m_cluster->error));
        const QString readonly = m_cluster->url("readonly");
        QVERIFY(Query(readonly, "GRANT SELECT ON ALL TABLES IN SCHEMA public TO reader").isEmpty());
        QVERIFY(Query(m_cluster->url("checked"), "ALTER TABLE boards ADD CONSTRAINT no_a CHECK "
                                                 "(label <> '5E3A710003A8')")
                    .isEmpty());
    }

    // Station A serves on while the server is stopped and started again, and
    // the line ends with every row exactly as A holds it; station B is then
    // asked about a label A wrote before and one A wrote during the outage.
    void oneLineTwoStations() {
        const QString url = m_cluster->url("line");
        LiveStation a, b;
        const QString local = a.path("production.db");
        for (LiveStation* rig : {&a, &b}) {
            Link(*rig, url);
            QVERIFY(rig->start(kSelectRoot));
        }
        QVERIFY(ServeBoard(a, "5E3A710001A8"));
        QTRY_COMPARE_WITH_TIMEOUT(Rows(url).size(), 1, 30000);

        QVERIFY2(m_cluster->ctl("stop"), qPrintable(m_cluster->error));
        QVERIFY(ServeBoard(a, "5E3A710001B8"));
        QVERIFY(ServeBoard(a, "5E3A710001C8"));
        QVERIFY(a.logLines().contains("5E3A710001C8" + kLocalOnly));
        QVERIFY2(m_cluster->ctl("start"), qPrintable(m_cluster->error));
        QTRY_VERIFY_WITH_TIMEOUT(a.logLines().join('\n').contains("已恢复"), 30000);
        QVERIFY(ServeBoard(a, "5E3A710001D8"));
        QTRY_COMPARE_WITH_TIMEOUT(Rows(url), Rows(local), 30000);
        // Each noted as delivered at the revision delivered: nothing is sent again.
        QCOMPARE(Query(local, "SELECT id FROM boards JOIN deliveries USING (id, revision)").size(),
                 4);
        QCOMPARE(a.op.messages.filter(QStringLiteral("记录先存在本站")).size(), 1);

        b.op.reburnAnswers = {true, true};
        for (const char* label : {"5E3A710001A8", "5E3A710001C8", "5E3A710001E8"})
            QVERIFY(ServeBoard(b, label));
        QCOMPARE(b.op.reburnQuestions.filter(a.programDir()).size(), 2);
        QVERIFY(b.op.reburnQuestions.filter(QStringLiteral("只查了本站")).isEmpty());
        // Asked again at a, which wrote it too: the newer board, b's, is named.
        QTRY_COMPARE_WITH_TIMEOUT(
            Query(url,
                  "SELECT folder FROM boards WHERE label = '5E3A710001A8' ORDER BY finished_at")
                .size(),
            2, 30000);
        a.op.reburnAnswers = {true};
        QVERIFY(ServeBoard(a, "5E3A710001A8"));
        QVERIFY(a.op.reburnQuestions.value(0).contains(b.programDir()));
    }

    // Whatever is wrong with the line in record.ini, the station serves the
    // boards, says so once, keeps the rows and checks where it can; no
    // password shows.
    void badLineLosesNothing_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("asked"); // the guard asked the line
        QTest::newRow("not a postgresql URL") << "mysql://station:s3cret@db.line/line"
                                              << "not a postgresql:// URL" << false;
        for (const auto& [url, shown, why] : BadLineUrls())
            QTest::newRow(url) << url
                               << QStringLiteral("%1无效,查重只查本站记录: %2").arg(shown, why)
                               << false;
        QTest::newRow("newer schema")
            << (m_cluster ? m_cluster->url("newer") : "")
            << QStringLiteral("newer station (schema %1").arg(record::kSchemaVersion + 1) << false;
        QTest::newRow("may only read") << (m_cluster ? m_cluster->url("readonly", "reader") : "")
                                       << "拒收本站记录,记录先存在本站,稍后重传: ERROR: permission "
                                          "denied for table boards"
                                       << true;
    }
    void badLineLosesNothing() {
        QFETCH(QString, line);
        QFETCH(QString, message);
        QFETCH(bool, asked);
        LiveStation rig;
        WriteBytes(rig.path(record::kLineSettingsFile), "line=" + line.toUtf8());
        Link(rig, record::LineRecordUrl({}, rig.programDir()));
        QVERIFY(rig.start(kSelectRoot));
        QVERIFY(ServeBoard(rig, "5E3A710002A8"));
        QCOMPARE(rig.logLines().contains("5E3A710002A8" + kLocalOnly), !asked);
        QTRY_COMPARE(rig.logLines().filter(message).size(), 1);
        QVERIFY(ServeBoard(rig, "5E3A710002B8"));
        QCOMPARE(rig.logLines().filter(message).size(), 1);
        QVERIFY(rig.logLines().filter("已恢复").isEmpty());
        QVERIFY(!(rig.op.messages + rig.logLines()).join('\n').contains("s3cret"));
        rig.production->flush();
        QCOMPARE(Rows(rig.path("production.db")).filter("|written-done|").size(), 2);
    }

    // A row the server refuses waits aside, told once, while later rows go
    // on; the server taking it again, it follows them.
    void refusedRowSetAside() {
        const QString url = m_cluster->url("checked");
        LiveStation rig;
        Link(rig, url);
        QVERIFY(rig.start(kSelectRoot));
        QVERIFY(ServeBoard(rig, "5E3A710003A8"));
        QVERIFY(ServeBoard(rig, "5E3A710003B8"));
        QTRY_COMPARE(Query(url, "SELECT outcome FROM boards WHERE label = '5E3A710003B8'"),
                     QStringList{"written-done"});
        QTRY_COMPARE(rig.logLines().filter("拒收").size(), 1);
        QVERIFY(Query(url, "ALTER TABLE boards DROP CONSTRAINT no_a").isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(Rows(url), Rows(rig.path("production.db")), 30000);
        QCOMPARE(rig.logLines().filter("拒收").size(), 1);
        QVERIFY(rig.logLines().filter("不可用").isEmpty());
    }

    // A record this version set up, met by a station of the previous schema
    // (it knows version 3 and no additions): it accepts the record, and its
    // inserts and updates are numbered by the change counter in commit
    // order. A breaking version is still refused.
    void previousStationWritesThrough_data() {
        QTest::addColumn<bool>("server");
        QTest::newRow("station file") << false;
        QTest::newRow("line database") << true;
    }
    void previousStationWritesThrough() {
        QFETCH(bool, server);
        QTemporaryDir dir;
        const QString where = server ? m_cluster->url("additive") : dir.filePath("production.db");
        QString error;
        QVERIFY2(record::RecordStore::Open(where, &error), qPrintable(error));
        // On the line, a station of a role of its own that may only write boards.
        if (server)
            QVERIFY(Query(where, "GRANT SELECT, INSERT, UPDATE ON boards, schema_version TO "
                                 "writer")
                        .isEmpty());
        auto store = record::RecordStore::Open(
            server ? m_cluster->url("additive", "writer") : where, &error);
        QVERIFY2(store, qPrintable(error));
        QVERIFY2(record::MigrateSchema(store->database(), &error, 3, 0), qPrintable(error));
        QCOMPARE(record::SchemaAdditions(store->database()), record::kSchemaAdditions);
        record::BoardAttempt board;
        board.station = "old";
        board.folder = "/f/";
        for (const char* id : {"a", "b", "a"}) {
            board.id = id;
            QVERIFY2(store->save(board, &error), qPrintable(error));
        }
        QList<record::ChangedBoard> rows;
        QVERIFY(record::ReadChanges(*store, {0, {}, {}, 10}, &rows, &error));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].board.id + rows[1].board.id, "ba");
        QCOMPARE(rows[1].change, *record::LastChange(*store));
        QVERIFY(rows[0].change < rows[1].change);
        QSqlQuery(store->database()).exec("UPDATE schema_version SET version = version + 1");
        store.reset();
        QVERIFY(!record::RecordStore::Open(where, &error));
        QVERIFY2(error.contains("newer station"), qPrintable(error));
    }

    // The hourly counts the line keeps by trigger, written by a station of a
    // role that may only write boards, against the same boards counted in a
    // station file. Finishes in minutes past 06:00.
    void hourlyCountsKept_data() {
        QTest::addColumn<QStringList>("saves"); // "id outcome finish", in order
        QTest::addColumn<int>("since");
        QTest::newRow("to written") << QStringList{"a in-progress 0", "a written-done 10"} << 0;
        QTest::newRow("released") << QStringList{"a written-done 10", "a released 10",
                                                 "b written-timer 15"}
                                  << 0;
        QTest::newRow("hour moved") << QStringList{"a written-done 50", "a written-done 70"} << 0;
        QTest::newRow("since cuts an hour") << QStringList{"a written-done 5", "b written-timer 40",
                                                           "c written-done 65", "d stopped 70"}
                                            << 30;
    }
    void hourlyCountsKept() {
        QFETCH(QStringList, saves);
        QFETCH(int, since);
        const QString owner = m_cluster->url("hours");
        QTemporaryDir dir;
        const QString file = dir.filePath("production.db");
        QVERIFY(record::RecordStore::Open(owner, nullptr));
        Query(owner, "TRUNCATE boards, board_hours");
        Query(owner, "GRANT SELECT, INSERT, UPDATE ON boards, schema_version TO writer");
        const auto line = record::RecordStore::Open(m_cluster->url("hours", "writer"), nullptr);
        const qint64 six = QDateTime(QDate(2024, 3, 1), QTime(6, 0), Qt::UTC).toMSecsSinceEpoch();
        record::BoardAttempt b;
        for (const QString& save : saves) {
            const QStringList f = save.split(' ');
            b.id = f[0];
            b.outcome = *record::OutcomeFromText(f[1]);
            b.claimedAt = six + f[2].toInt() * 60000 - 30000;
            b.finishedAt = f[2].toInt() ? b.claimedAt + 30000 : 0;
            QVERIFY(line->save(b, nullptr) && record::RecordStore::Open(file, nullptr)->save(b));
        }
        const auto hours = [&](const QString& where) {
            QList<record::HourCount> all;
            record::HourlyWritten(*record::RecordStore::Open(where, nullptr), six + since * 60000,
                                  &all);
            return all;
        };
        QCOMPARE(hours(owner), hours(file));
        Query(owner, "DELETE FROM board_hours"); // the chart read it
        QVERIFY(hours(owner) != hours(file));
    }

    // A station closed right after a board leaves the line every row as it is.
    void closeDeliversLastRows() {
        const QString url = m_cluster->url("closing");
        LiveStation rig;
        Link(rig, url);
        QVERIFY(rig.start(kSelectRoot));
        QVERIFY(rig.runRouter({"--name", "5E3A710004A8", "--crc", "77"}).ok());
        rig.station->Shutdown();
        rig.station.reset();
        rig.production.reset();
        QCOMPARE(Rows(url), Rows(rig.path("production.db")));
        QCOMPARE(Rows(url).filter("|delivered|").size(), 1);
    }
};

QTEST_MAIN(LineRecordTest)
#include "tst_LineRecord.moc"
