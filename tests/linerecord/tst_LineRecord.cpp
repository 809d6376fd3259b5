// The line-wide record on a real PostgreSQL server: stations share one
// database, the guard asks it, and rows outlive the server's absence.
#include "PgCluster.h"

#include "core/record/LineRecord.h"
#include "core/record/RecordStore.h"
#include "core/settings/SettingsRecord.h"
#include "tests/e2e/E2eRig.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QUdpSocket>

using namespace quorvane;
using namespace quorvane::e2e;
using namespace std::chrono_literals;

namespace {

// Patient, so that a slow (sanitised) run never takes the line for absent.
const record::LineTiming kPatient{10s, 200ms};

// Every row with its revision, id first: what the line must hold of a station.
QStringList Rows(const QString& where) {
    QString error;
    const std::unique_ptr<record::RecordStore> store = record::RecordStore::Open(where, &error);
    if (!store)
        return {error};
    QSqlQuery query(store->database());
    query.exec(QStringLiteral("SELECT %1, revision FROM boards ORDER BY id")
                   .arg(record::BoardColumnList()));
    QStringList rows;
    while (query.next()) {
        QStringList values;
        for (int i = 0; i < query.record().count(); ++i)
            values << query.value(i).toString();
        rows << values.join(u'|');
    }
    return rows;
}

bool RouterOk(QProcess& router) {
    return router.exitStatus() == QProcess::NormalExit && router.exitCode() == 0;
}

// A board that asks for its label by name and reports it written.
QStringList BoardArgs(const QString& label) {
    return {"--name", label, "--crc", "77", "--done"};
}

// quorvane-headless in a folder of its own, serving the root image only.
struct Headless {
    QTemporaryDir dir;
    QProcess process;
    QByteArray out;
    QByteArray err;
    quint16 port = 0;

    Headless() {
        QUdpSocket probe;
        probe.bind(QHostAddress::LocalHost, 0);
        port = probe.localPort();
        QDir(dir.path()).mkpath(QStringLiteral("Log"));
        QFile root(dir.filePath("root.bin"));
        if (root.open(QIODevice::WriteOnly))
            root.write(QByteArray(3000, 'r'));
        SettingsRecord settings;
        settings.setFlags(0x08);
        settings.setRootPath(dir.filePath("root.bin"));
        settings.Write(dir.filePath("sysfile"));
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { out += process.readAllStandardOutput(); });
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { err += process.readAllStandardError(); });
    }
    void start(const QStringList& extra) {
        process.start(E2eRig::tool("quorvane-headless"),
                      QStringList{"--folder", dir.path(), "--port", QString::number(port)} + extra);
        process.waitForStarted();
    }
    bool board(const QString& label) {
        if (!QTest::qWaitFor([this] { return log().contains(QStringLiteral("服务器已启动")); },
                             30000))
            return false;
        QProcess router;
        router.start(E2eRig::tool("quorvane-router"),
                     QStringList{"--port", QString::number(port), "--quiet", "--out",
                                 dir.filePath("board.out")} +
                         BoardArgs(label));
        return router.waitForFinished(60000) && RouterOk(router);
    }
    // The log as the terminal shows it, and what the operator was told.
    QString log() const { return QString::fromUtf8(out); }
    QString told() const { return QString::fromUtf8(err); }
    ~Headless() { stop(); }
    int stop() {
        if (process.state() != QProcess::NotRunning)
            process.terminate();
        return finish();
    }
    int finish() {
        process.waitForFinished(30000);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    QString localRecord() const { return dir.filePath("production.db"); }
};

const QString kDownText = QStringLiteral("记录先存在本站");
QString LocalOnly(const QString& label) {
    return label + QStringLiteral("只在本站记录中查重(生产数据库不可用)");
}

} // namespace

class LineRecordTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::PgCluster> m_cluster;

private slots:
    void initTestCase() {
        if (testing::PgCluster::BinDir().isEmpty())
            QSKIP("PostgreSQL is not installed (package postgresql): no line-wide record test");
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            QSKIP("Qt's PostgreSQL driver is not installed (package libqt6sql6-psql)");
        m_cluster = std::make_unique<testing::PgCluster>();
        QString error;
        QVERIFY2(m_cluster->create(&error), qPrintable(error));
        QVERIFY2(m_cluster->exec("postgres",
                                 {"CREATE DATABASE pair", "CREATE DATABASE outage",
                                  "CREATE DATABASE newer",
                                  "CREATE ROLE guarded LOGIN PASSWORD 'right-pw'"},
                                 &error),
                 qPrintable(error));
        QVERIFY2(m_cluster->exec("newer",
                                 {"CREATE TABLE schema_version (version INTEGER NOT NULL)",
                                  "INSERT INTO schema_version (version) VALUES (3)"},
                                 &error),
                 qPrintable(error));
    }

    // A label written at station A is a re-burn at station B; one no
    // station wrote is not.
    void labelWrittenAtOneStationIsAReburnAtAnother() {
        const QString url = m_cluster->url("pair");
        E2eRig a;
        E2eRig b;
        for (E2eRig* rig : {&a, &b}) {
            rig->station->record().setLineLink(
                std::make_unique<record::LineRecord>(url, rig->dir.path(), kPatient));
            QVERIFY(rig->start(false, false, false, true));
        }
        const auto board = [](E2eRig& rig, const QString& label) {
            std::unique_ptr<QProcess> router = rig.launchRouter(BoardArgs(label), "board.bin");
            return E2eRig::waitForExit(*router) && RouterOk(*router);
        };
        const QString label = QStringLiteral("5E3A710000A8");
        QVERIFY(board(a, label));
        QString error;
        const auto line = record::RecordStore::Open(url, &error);
        QVERIFY2(line, qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(line->latestWritten(label).has_value(), 30000);

        QVERIFY(board(b, label));
        QCOMPARE(b.op.reburnQuestions.size(), 1);
        QVERIFY2(b.op.reburnQuestions[0].contains(a.dir.path()),
                 qPrintable(b.op.reburnQuestions[0]));
        QVERIFY(!b.op.reburnQuestions[0].contains(QStringLiteral("只查了本站")));
        QVERIFY(board(b, QStringLiteral("5E3A710000B8")));
        QCOMPARE(b.op.reburnQuestions.size(), 1);
    }

    // Whatever is wrong with the line, the station serves boards, says so
    // once, checks locally and keeps every row; no password is shown.
    void badLineKeepsTheStationGoing_data() {
        QTest::addColumn<QString>("settings"); // record.ini's line
        QTest::addColumn<QString>("option");   // --record
        QTest::addColumn<QString>("message");
        const auto url = [this](const QString& database, const QString& user = "qv") {
            return m_cluster ? m_cluster->url(database, user) : QString();
        };
        QTest::newRow("bad URL on the command line") << ""
                                                     << "postgresql://station:s3cret-pw@db.line"
                                                     << "--record";
        QTest::newRow("bad URL in record.ini") << "mysql://station:s3cret-pw@db.line/line"
                                               << ""
                                               << "not a postgresql:// URL";
        QTest::newRow("wrong password")
            << "" << url("pair", "guarded:s3cret-pw") << "password authentication failed";
        QTest::newRow("newer schema on the server") << url("newer") << ""
                                                    << "newer station (schema 3";
    }
    void badLineKeepsTheStationGoing() {
        QFETCH(QString, settings);
        QFETCH(QString, option);
        QFETCH(QString, message);
        Headless station;
        if (!settings.isEmpty()) {
            QFile ini(station.dir.filePath("record.ini"));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("line=" + settings.toUtf8() + "\n");
        }
        station.start(option.isEmpty() ? QStringList() : QStringList{"--record", option});
        if (message.startsWith("--")) {
            QCOMPARE(station.finish(), 2);
            QVERIFY2(station.told().contains(message), qPrintable(station.told()));
        } else {
            const QString label = QStringLiteral("5E3A710000C8");
            QVERIFY(station.board(label));
            QTRY_VERIFY2(station.log().contains(LocalOnly(label)), qPrintable(station.log()));
            QCOMPARE(station.stop(), 0);
            QCOMPARE(station.told().count(message), 1);
            const QStringList rows = Rows(station.localRecord());
            QCOMPARE(rows.size(), 1);
            QVERIFY2(rows[0].contains(label + "|") && rows[0].contains("|written-done|"),
                     qPrintable(rows[0]));
        }
        QVERIFY(!(station.log() + station.told()).contains("s3cret"));
    }

    // The server stops mid-run and comes back: the station serves on, warns
    // once, and the line ends with every row of the station exactly as the
    // station has it.
    void rowsOutliveTheServersAbsence() {
        const QString url = m_cluster->url("outage");
        Headless station;
        station.start({"--record", url});
        QVERIFY(station.board("5E3A710001A8"));
        QString error;
        QTRY_VERIFY_WITH_TIMEOUT(Rows(url).size() == 1, 30000);

        QVERIFY2(m_cluster->stop(&error), qPrintable(error));
        QVERIFY(station.board("5E3A710001B8"));
        QVERIFY(station.board("5E3A710001C8"));
        QTRY_VERIFY2(station.log().contains(LocalOnly("5E3A710001C8")), qPrintable(station.log()));

        QVERIFY2(m_cluster->start(&error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(station.log().contains(QStringLiteral("已恢复")), 30000);
        QVERIFY(station.board("5E3A710001D8"));

        QTRY_VERIFY_WITH_TIMEOUT(Rows(station.localRecord()).size() == 4, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(Rows(url), Rows(station.localRecord()), 30000);
        QCOMPARE(station.stop(), 0);
        QCOMPARE(station.told().count(kDownText), 1);
    }
};

QTEST_MAIN(LineRecordTest)
#include "tst_LineRecord.moc"
