// The line-wide record on a real PostgreSQL server, with stations serving
// real boards (the transfer server and quorvane-router).
#include "tests/support/LiveStation.h"

#include "core/record/LineRecord.h"
#include "core/record/RecordSchema.h"
#include "core/record/RecordStore.h"

#include <QSqlQuery>
#include <QTest>

#include <pwd.h>

using namespace quorvane;
using namespace quorvane::testing;
using namespace std::chrono_literals;

namespace {

// A throwaway PostgreSQL cluster that only a Unix socket in its own folder
// reaches, superuser "qv". The server refuses root: as root, its programs
// run as "postgres".
struct PgCluster {
    // Empty when this machine has no PostgreSQL server programs.
    static QString BinDir() {
        const QDir root(QStringLiteral("/usr/lib/postgresql"));
        for (const QString& version : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (QFile::exists(root.filePath(version + QStringLiteral("/bin/pg_ctl"))))
                return root.filePath(version + QStringLiteral("/bin"));
        return {};
    }
    ~PgCluster() {
        if (running)
            ctl("stop");
    }
    // Then runs `sql` as "qv" on the database "postgres".
    bool create(const QStringList& sql) {
        QStringList psql{"-h", dir.path(), "-U", "qv", "-d", "postgres", "-v", "ON_ERROR_STOP=1"};
        for (const QString& statement : sql)
            psql << "-c" << statement;
        const passwd* pw = ::getpwnam("postgres");
        asPostgres =
            pw && ::geteuid() == 0 &&
            ::chown(QFile::encodeName(dir.path()).constData(), pw->pw_uid, pw->pw_gid) == 0;
        return run("initdb",
                   {"-D", dir.filePath("data"), "-A", "trust", "-U", "qv", "--no-sync"}) &&
               ctl("start") && run("psql", psql);
    }
    // "start" or "stop" (fast: clients are cut off as when a server goes away).
    bool ctl(const char* action) {
        const QString options = QStringLiteral("-k %1 -c listen_addresses='' -c fsync=off");
        const bool ok =
            run("pg_ctl", {"-D", dir.filePath("data"), "-o", options.arg(dir.path()), "-l",
                           dir.filePath("server.log"), "-m", "fast", "-w", action});
        running = ok == (qstrcmp(action, "start") == 0);
        return ok;
    }
    QString url(const QString& database) const {
        return QStringLiteral("postgresql://qv@localhost/%1?host=%2").arg(database, dir.path());
    }
    bool run(const char* program, const QStringList& args) {
        QStringList command =
            asPostgres ? QStringList{"runuser", "-u", "postgres", "--"} : QStringList();
        Program run(command << BinDir() + QLatin1Char('/') + QLatin1String(program) << args);
        if (run.wait() == 0)
            return true;
        error = QLatin1String(program) + ": " + QString::fromLocal8Bit(run.output() + run.errors());
        return false;
    }

    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/qvpg-XXXXXX")};
    bool asPostgres = false;
    bool running = false;
    QString error; // of the last program that failed
};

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
    rig.station->record().setLineLink(
        std::make_unique<record::LineRecord>(url, rig.programDir(), kPatient));
}

// A board that asks for its label by name and reports it written.
bool Board(LiveStation& rig, const QString& label) {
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
        QVERIFY2(m_cluster->create({"CREATE DATABASE line", "CREATE DATABASE newer", "\\c newer",
                                    QStringLiteral("CREATE TABLE schema_version AS SELECT %1 AS "
                                                   "version")
                                        .arg(record::kSchemaVersion + 1)}),
                 qPrintable(m_cluster->error));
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
        QVERIFY(Board(a, "5E3A710001A8"));
        QTRY_COMPARE_WITH_TIMEOUT(Rows(url).size(), 1, 30000);

        QVERIFY2(m_cluster->ctl("stop"), qPrintable(m_cluster->error));
        QVERIFY(Board(a, "5E3A710001B8"));
        QVERIFY(Board(a, "5E3A710001C8"));
        QVERIFY(a.logLines().contains("5E3A710001C8" + kLocalOnly));
        QVERIFY2(m_cluster->ctl("start"), qPrintable(m_cluster->error));
        QTRY_VERIFY_WITH_TIMEOUT(a.logLines().join('\n').contains("已恢复"), 30000);
        QVERIFY(Board(a, "5E3A710001D8"));
        QTRY_COMPARE_WITH_TIMEOUT(Rows(url), Rows(local), 30000);
        // Each noted as delivered at the revision delivered: nothing is sent again.
        QCOMPARE(Query(local, "SELECT id FROM boards JOIN deliveries USING (id, revision)").size(),
                 4);
        QCOMPARE(a.op.messages.filter(QStringLiteral("记录先存在本站")).size(), 1);

        for (const char* label : {"5E3A710001A8", "5E3A710001C8", "5E3A710001E8"})
            QVERIFY(Board(b, label));
        QCOMPARE(b.op.reburnQuestions.size(), 2);
        QCOMPARE(b.op.reburnQuestions.filter(a.programDir()).size(), 2);
        QVERIFY(b.op.reburnQuestions.filter(QStringLiteral("只查了本站")).isEmpty());
    }

    // Whatever is wrong with the line in record.ini, the station serves the
    // board, says so once, checks locally and keeps the row; no password shows.
    void badLineLosesNothing_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a postgresql URL") << "mysql://station:s3cret@db.line/line"
                                              << "not a postgresql:// URL";
        QTest::newRow("newer schema")
            << (m_cluster ? m_cluster->url("newer") : "")
            << QStringLiteral("newer station (schema %1").arg(record::kSchemaVersion + 1);
    }
    void badLineLosesNothing() {
        QFETCH(QString, line);
        QFETCH(QString, message);
        LiveStation rig;
        WriteBytes(rig.path(record::kLineSettingsFile), "line=" + line.toUtf8());
        Link(rig, record::LineRecordUrl({}, rig.programDir()));
        QVERIFY(rig.start(kSelectRoot));
        QVERIFY(Board(rig, "5E3A710002A8"));
        QVERIFY(rig.logLines().contains("5E3A710002A8" + kLocalOnly));
        QTRY_COMPARE(rig.op.messages.filter(message).size(), 1);
        QVERIFY(!(rig.op.messages + rig.logLines()).join('\n').contains("s3cret"));
        rig.station->record().flush();
        QCOMPARE(Rows(rig.path("production.db")).filter("|written-done|").size(), 1);
    }
};

QTEST_MAIN(LineRecordTest)
#include "tst_LineRecord.moc"
