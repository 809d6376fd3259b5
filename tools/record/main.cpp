// quorvane-record: reads a production record (the station's SQLite file or
// the line's PostgreSQL database) and never changes it.
#include "RecordText.h"

#include "core/record/LineUrl.h"
#include "core/record/ProductionRecord.h"
#include "core/record/RecordExport.h"
#include "core/record/RecordStore.h"
#include "core/record/RecordSummary.h"
#include "core/settings/StationFolder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

using namespace quorvane;
using namespace quorvane::record;

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char kUsageText[] =
    "usage:\n"
    "  quorvane-record [--db FILE|URL] list [--since T] [--label L] [--repeated]\n"
    "  quorvane-record [--db FILE|URL] export --format csv|json [--since T] [--label L]\n"
    "  quorvane-record [--db FILE|URL] summary [--since T]\n"
    "FILE: a station's production.db (default: ./production.db, else the station\n"
    "folder's); URL: postgresql://user[:password]@host[:port]/database[?host=/socket/dir]\n"
    "--repeated: the written boards whose base MAC went into another board too\n"
    "T: 8h, 30m, 2d back from now; 06:00 (the last 06:00); 2024-05-06;\n"
    "   2024-05-06T06:00 (local time unless it ends in Z or +HH:MM)\n";

void Print(FILE* stream, const QByteArray& text) {
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stream);
}

int Fail(const QString& message) {
    Print(stderr, "quorvane-record: " + message.toUtf8() + '\n');
    return kFailed;
}

int Usage(const QString& message) {
    Print(stderr, "quorvane-record: " + message.toUtf8() + '\n' + kUsageText);
    return kUsage;
}

bool IsUrl(const QString& where) {
    return where.startsWith(u"postgresql://") || where.startsWith(u"postgres://");
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // Names the station's own folder, as the station names it.
    QCoreApplication::setApplicationName(QStringLiteral("Quorvane"));

    QCommandLineParser parser;
    const QCommandLineOption db(QStringLiteral("db"), QString(), QStringLiteral("where"));
    const QCommandLineOption since(QStringLiteral("since"), QString(), QStringLiteral("time"));
    const QCommandLineOption label(QStringLiteral("label"), QString(), QStringLiteral("label"));
    const QCommandLineOption format(QStringLiteral("format"), QString(), QStringLiteral("format"));
    const QCommandLineOption repeated(QStringLiteral("repeated"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOptions({db, since, label, format, repeated, help});
    if (!parser.parse(QCoreApplication::arguments()))
        return Usage(parser.errorText());
    if (parser.isSet(help)) {
        Print(stdout, kUsageText);
        return 0;
    }
    const QStringList words = parser.positionalArguments();
    if (words.isEmpty())
        return Usage(QStringLiteral("a command is required"));
    if (words.size() > 1)
        return Usage(QStringLiteral("unexpected argument: ") + words[1]);
    const QString command = words[0];
    if (command != u"list" && command != u"export" && command != u"summary")
        return Usage(QStringLiteral("unknown command: ") + command);
    if (parser.isSet(label) && command == u"summary")
        return Usage(QStringLiteral("--label goes with list and export"));
    if (parser.isSet(repeated) && command != u"list")
        return Usage(QStringLiteral("--repeated goes with list"));
    if (parser.isSet(format) != (command == u"export"))
        return Usage(QStringLiteral("export takes --format csv or json, and only export"));
    const QString formatName = parser.value(format);
    if (command == u"export" && formatName != u"csv" && formatName != u"json")
        return Usage(QStringLiteral("--format takes csv or json"));

    RowFilter filter;
    if (parser.isSet(since)) {
        const auto from = ParseSince(parser.value(since), QDateTime::currentDateTime());
        if (!from)
            return Usage(QStringLiteral("--since does not take ") + parser.value(since));
        filter.since = *from;
    }
    static const QRegularExpression labelText(QStringLiteral("^[0-9A-Fa-f]{12}$"));
    if (parser.isSet(label) && !labelText.match(parser.value(label)).hasMatch())
        return Usage(QStringLiteral("--label takes a label's 12 hex digits"));
    filter.label = parser.value(label);
    filter.repeated = parser.isSet(repeated);

    const QString where = parser.isSet(db)
                              ? parser.value(db)
                              : StationFileToRead(ProductionRecord::FileName(),
                                                  QCoreApplication::applicationDirPath());
    if (!parser.isSet(db) && !QFileInfo(where).isFile())
        return Fail(QStringLiteral("no production.db in this folder nor at %1; name one with --db")
                        .arg(where));
    // A password in the URL stays off the terminal.
    const QString shown = IsUrl(where) ? LineUrlForDisplay(where) : where;
    QString error = IsUrl(where) ? LineUrlProblem(where) : QString();
    if (!error.isEmpty())
        return Fail(QStringLiteral("%1: %2").arg(shown, error));
    const auto store = RecordStore::Open(where, &error, OpenMode::ReadOnly);
    if (!store)
        return Fail(QStringLiteral("%1: %2").arg(shown, error));

    if (command == u"summary") {
        const RecordSummary summary = Summarise(*store, filter.since, &error);
        if (!error.isEmpty())
            return Fail(QStringLiteral("%1: %2").arg(shown, error));
        Print(stdout, SummaryText(summary, filter.since));
        return 0;
    }
    if (command == u"export") {
        // Unbuffered: the export hands over chunks of its own.
        QFile out;
        std::fflush(stdout);
        if (!out.open(fileno(stdout), QIODevice::WriteOnly | QIODevice::Unbuffered))
            return Fail(QStringLiteral("stdout: ") + out.errorString());
        const auto exportFormat = formatName == u"csv" ? ExportFormat::Csv : ExportFormat::Json;
        return ExportBoards(*store, filter, exportFormat, out, &error)
                   ? 0
                   : Fail(QStringLiteral("%1: %2").arg(shown, error));
    }
    Print(stdout, ListHeader());
    const bool read = store->forEach(
        filter,
        [](const BoardAttempt& board) {
            Print(stdout, ListLine(board));
            return true;
        },
        &error);
    return read ? 0 : Fail(QStringLiteral("%1: %2").arg(shown, error));
}
