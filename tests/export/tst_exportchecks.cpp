// The export target checks on real files, exporting a report of the SQLite demo archive: the
// name rules under both folder separators, the messages with their icons and buttons, the
// extension cut that stays on the package base, the overwrite question and the package it
// replaces, and a report the archive does not have.
#include "engine/cdatahandle.h"
#include "engine/export_texts.h"
#include "services/errorreporter.h"
#include "services/scripted.h"
#include "state/modmain.h"
#include "state/reportdataout.h"
#include "support/testdatabase.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using services::MsgAnswer;
using services::MsgButtons;
using services::MsgIcon;
namespace text = engine::exporttext;

namespace {

// The icon and buttons each message is shown with.
struct Kind {
    MsgIcon icon;
    MsgButtons buttons;
};
Kind kindOf(const QString& message) {
    if (message == text::kEnterFileName || message == text::kPathMissing ||
        message.startsWith(text::kReportMissingHead))
        return {MsgIcon::Information, MsgButtons::OK};
    if (message == text::kOverwrite) return {MsgIcon::None, MsgButtons::YesNo};
    return {MsgIcon::None, MsgButtons::OK};
}

// Names in the tables use "\" as the separator and "|" for the separator of the other
// platform ("/" under backslash rules, "\" under slash rules). A leading "@" stands for the
// fixture's folder; names without it are relative to it.
QString spell(QString name, QChar separator, const QString& root) {
    if (separator == QLatin1Char('/')) {
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        name.replace(QLatin1Char('|'), QLatin1Char('\\'));
    } else {
        name.replace(QLatin1Char('|'), QLatin1Char('/'));
    }
    if (name.startsWith(QLatin1Char('@'))) name = root + name.mid(1);
    return name;
}

QStringList spellAll(const QStringList& names, QChar separator, const QString& root) {
    QStringList out;
    for (const QString& n : names) out << spell(n, separator, root);
    return out;
}

// A fixture folder holding "pkg", made current for the test; the separator of the rules under
// test set on the engine. Both are put back afterwards.
class Fixture {
public:
    explicit Fixture(QChar separator)
        : previousDir_(QDir::currentPath()), previousSeparator_(handle().pathSeparator()) {
        QVERIFY(dir_.isValid());
        QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("pkg")));
        QVERIFY(QDir::setCurrent(dir_.path()));
        handle().setPathSeparator(separator);
    }
    ~Fixture() {
        QDir::setCurrent(previousDir_);
        handle().setPathSeparator(previousSeparator_);
        // A read-only file left behind would keep the folder from going.
        for (const QFileInfo& f : QDir(dir_.path()).entryInfoList(QDir::Files))
            QFile::setPermissions(f.filePath(), QFile::ReadOwner | QFile::WriteOwner);
    }
    QString root() const {
        // The root without a separator of the other platform's kind in it.
        return handle().pathSeparator() == QLatin1Char('/') ? dir_.path()
                                                            : QDir::toNativeSeparators(dir_.path());
    }
    static CDataHandle& handle() { return ModMain::gDataHandle(); }

private:
    QTemporaryDir dir_;
    QString previousDir_;
    QChar previousSeparator_;
};

const QString kReport = QStringLiteral("4F9C2A7E1B3D4E5F8A6B7C8D9E0F1A2B");

bool makeFile(const QString& name, bool readOnly) {
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly) || f.write("old") != 3) return false;
    f.close();
    return !readOnly || f.setPermissions(QFile::ReadOwner | QFile::ReadGroup);
}

// Whether the file still holds what makeFile wrote.
bool holdsOld(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) && f.readAll() == "old";
}

// Every entry under the folder, hidden ones included, with the bytes of each file.
QStringList treeOf(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        out << path + QLatin1Char(' ') +
                   (it.fileInfo().isDir()         ? QStringLiteral("(folder)")
                    : f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().toHex())
                                                  : QStringLiteral("(unreadable)"));
    }
    out.sort();
    return out;
}

// Hidden entries under the folder: what an export must not leave behind.
QStringList hiddenIn(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName().startsWith(QLatin1Char('.'))) out << path;
    }
    return out;
}

}  // namespace

class TestExportChecks : public QObject {
    Q_OBJECT

private:
    static void addRules() {
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("existing");  // files there before the check
        QTest::addColumn<bool>("readOnly");         // the existing files are read-only
        QTest::addColumn<QList<MsgAnswer>>("answers");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("baseAfter");
        QTest::addColumn<QStringList>("kept");  // existing files that still hold their bytes
    }

    static void addCases(QChar sep, const char* rules) {
        const QString bad = text::kBadFileName;
        const QString noFile = text::kEnterFileName;
        const QString noPath = text::kPathMissing;
        const QString overwrite = text::kOverwrite;
        const QStringList none;
        const QList<MsgAnswer> noAnswer;
        // On '/' rules the names are absolute, on '\' rules relative to the fixture (an
        // absolute name there would hold '/', a forbidden character on this machine).
        const QString at = sep == QLatin1Char('/') ? QStringLiteral("@\\") : QString();
        const QString pkg = at + QStringLiteral("pkg\\report");
        auto row = [&](const char* name) {
            return &QTest::newRow(qPrintable(
                QStringLiteral("%1: %2").arg(QLatin1String(rules), QLatin1String(name))));
        };
        const QStringList four = {pkg + QLatin1String(".RDA"), pkg + QLatin1String(".RDB"),
                                  pkg + QLatin1String(".RDC"), pkg + QLatin1String(".RDD")};

        *row("empty name") << sep << QString() << none << false << noAnswer << false
                           << QStringList{text::kEnterExportFileName} << QString() << none;
        *row("lower-case extension") << sep << pkg + QLatin1String(".rda") << none << false
                                     << noAnswer << true << none << pkg << none;
        *row("mixed-case extension") << sep << pkg + QLatin1String(".rDd") << none << false
                                     << noAnswer << true << none << pkg << none;
        *row("no extension") << sep << pkg << none << false << noAnswer << true << none << pkg
                             << none;
        *row("wrong extension") << sep << pkg + QLatin1String(".txt") << none << false << noAnswer
                                << false << QStringList{bad} << pkg + QLatin1String(".txt") << none;
        *row("empty extension") << sep << pkg + QLatin1String(".") << none << false << noAnswer
                                << false << QStringList{bad} << pkg + QLatin1String(".") << none;
        *row("longer extension") << sep << pkg + QLatin1String(".RDAX") << none << false << noAnswer
                                 << false << QStringList{bad} << pkg + QLatin1String(".RDAX")
                                 << none;
        *row("dot only in a folder name")
            << sep << at + QStringLiteral("pkg.old\\report") << none << false << noAnswer << false
            << QStringList{bad} << at + QStringLiteral("pkg.old\\report") << none;
        // The cut comes before the character test and stays.
        *row("less-than sign") << sep << at + QStringLiteral("pkg\\a<b.RDA") << none << false
                               << noAnswer << false << QStringList{bad}
                               << at + QStringLiteral("pkg\\a<b") << none;
        *row("double quote") << sep << at + QStringLiteral("pkg\\a\"b") << none << false << noAnswer
                             << false << QStringList{bad} << at + QStringLiteral("pkg\\a\"b")
                             << none;
        *row("single quote") << sep << at + QStringLiteral("pkg\\it's") << none << false << noAnswer
                             << false << QStringList{bad} << at + QStringLiteral("pkg\\it's")
                             << none;
        *row("asterisk and question mark")
            << sep << at + QStringLiteral("pkg\\a*?") << none << false << noAnswer << false
            << QStringList{bad} << at + QStringLiteral("pkg\\a*?") << none;
        // "|" in a table name is the other platform's separator (see spell()).
        *row("the other separator")
            << sep << at + QStringLiteral("pkg\\a|b") << none << false << noAnswer << false
            << QStringList{bad} << at + QStringLiteral("pkg\\a|b") << none;
        *row("ends with a separator")
            << sep << at + QStringLiteral("pkg\\") << none << false << noAnswer << false
            << QStringList{noFile} << at + QStringLiteral("pkg\\") << none;
        *row("only an extension after the folder")
            << sep << at + QStringLiteral("pkg\\.RDA") << none << false << noAnswer << false
            << QStringList{noFile} << at + QStringLiteral("pkg\\") << none;
        *row("only an extension") << sep << QStringLiteral(".RDA") << none << false << noAnswer
                                  << false << QStringList{noFile} << QString() << none;
        *row("blank before the extension")
            << sep << at + QStringLiteral("pkg\\ .RDA") << none << false << noAnswer << false
            << QStringList{noFile} << at + QStringLiteral("pkg\\ ") << none;
        *row("no separator") << sep << QStringLiteral("report") << none << false << noAnswer
                             << false << none << QStringLiteral("report") << none;
        *row("no separator, with extension")
            << sep << QStringLiteral("report.RDA") << none << false << noAnswer << false << none
            << QStringLiteral("report") << none;
        *row("separator first") << sep << QStringLiteral("\\report") << none << false << noAnswer
                                << false << QStringList{noPath} << QStringLiteral("\\report")
                                << none;
        *row("missing folder") << sep << at + QStringLiteral("missing\\report.RDB") << none << false
                               << noAnswer << false << QStringList{noPath}
                               << at + QStringLiteral("missing\\report") << none;
        *row("one file exists, Yes")
            << sep << pkg << QStringList{four[2]} << false << QList<MsgAnswer>{MsgAnswer::Yes}
            << true << QStringList{overwrite} << pkg << none;
        *row("one file exists, No")
            << sep << pkg << QStringList{four[2]} << false << QList<MsgAnswer>{MsgAnswer::No}
            << false << QStringList{overwrite} << pkg << QStringList{four[2]};
        *row("all files exist, read-only, Yes")
            << sep << pkg + QLatin1String(".RDC") << four << true
            << QList<MsgAnswer>{MsgAnswer::Yes} << true << QStringList{overwrite} << pkg << none;
        *row("all files exist, No")
            << sep << pkg << four << false << QList<MsgAnswer>{MsgAnswer::No} << false
            << QStringList{overwrite} << pkg << four;
    }

    std::unique_ptr<testsupport::TestDatabase> demo_;
    db::ConnectionPtr conn_;

    // The report to export, on the demo archive.
    void setReport(const QString& id) {
        CReportDataOut facade;
        facade.Connection(conn_);
        facade.ReportId(id);
    }

private slots:
    void initTestCase() {
        demo_ = std::make_unique<testsupport::TestDatabase>(QStringLiteral("sqlite"),
                                                            testsupport::Content::SchemaAndDemo);
        QVERIFY2(demo_->isReady(), qPrintable(demo_->problem()));
        conn_ = demo_->connect();
        ModMain::gErrReporter().setEcho({});
    }
    void cleanupTestCase() {
        ModMain::gDbConn.reset();
        conn_.reset();
        demo_.reset();
    }

    void checks_data() {
        addRules();
        addCases(QChar(u'\\'), "backslash rules");
        addCases(QChar(u'/'), "slash rules");
    }

    void checks() {
        QFETCH(QChar, separator);
        QFETCH(QString, name);
        QFETCH(QStringList, existing);
        QFETCH(bool, readOnly);
        QFETCH(QList<MsgAnswer>, answers);
        QFETCH(bool, result);
        QFETCH(QStringList, messages);
        QFETCH(QString, baseAfter);
        QFETCH(QStringList, kept);

        Fixture fixture(separator);
        const QString root = fixture.root();
        existing = spellAll(existing, separator, root);
        kept = spellAll(kept, separator, root);
        for (const QString& f : existing) QVERIFY2(makeFile(f, readOnly), qPrintable(f));
        const QStringList before = treeOf(root);

        // An accepted target goes on to the writer, which exports the report.
        setReport(kReport);
        ModMain::gErrReporter().clearCalls();
        services::ScriptedMessageBox box(MsgAnswer::No);
        for (MsgAnswer a : answers) box.queueAnswer(a);
        const services::MessageBoxScope scope(box);
        ModMain::gPackageBase = spell(name, separator, root);

        QCOMPARE(Fixture::handle().DataOutOperate(), result);

        QStringList shown;
        for (const auto& m : box.messages()) {
            shown << m.text;
            QCOMPARE(m.title, engine::kMessageTitle);
            QCOMPARE(m.icon, kindOf(m.text).icon);
            QCOMPARE(m.buttons, kindOf(m.text).buttons);
        }
        QCOMPARE(shown, messages);
        QCOMPARE(box.pendingAnswers(), 0);
        QVERIFY(ModMain::gErrReporter().calls().isEmpty());
        QCOMPARE(ModMain::gPackageBase, spell(baseAfter, separator, root));
        for (const QString& f : existing) QVERIFY2(holdsOld(f) == kept.contains(f), qPrintable(f));
        if (result) {
            // The whole new package stands in the place of the old files, and nothing else
            // was left beside it.
            for (const char* ext : {".RDA", ".RDB", ".RDC", ".RDD"}) {
                const QString file = ModMain::gPackageBase + QLatin1String(ext);
                QVERIFY2(QFileInfo(file).isFile() && !holdsOld(file), qPrintable(file));
            }
            QCOMPARE(hiddenIn(root), QStringList());
        } else {
            // A refusal leaves the files as they were.
            QCOMPARE(treeOf(root), before);
        }
    }

    // A report the archive does not have is refused once the name holds, before the
    // overwrite question; a name that fails is told first. The id is compared blank-trimmed,
    // and shown as it was given.
    void unknownReport_data() {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("name");  // in the fixture's folder, which holds "pkg"
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("messages");
        const QString missing =
            text::kReportMissingHead + QStringLiteral("NO-SUCH-REPORT") + text::kReportMissingTail;
        const QString pkg = QStringLiteral("@/pkg/report");
        QTest::newRow("package files there")
            << QStringLiteral("NO-SUCH-REPORT") << pkg << false << QStringList{missing};
        QTest::newRow("blanks and a quote, as given")
            << QStringLiteral(" it's ") << pkg << false
            << QStringList{text::kReportMissingHead + QStringLiteral(" it's ") +
                           text::kReportMissingTail};
        QTest::newRow("the id in lower case")
            << kReport.toLower() << pkg << false
            << QStringList{text::kReportMissingHead + kReport.toLower() + text::kReportMissingTail};
        QTest::newRow("blanks around a known id")
            << QStringLiteral("  ") + kReport + QStringLiteral(" ") << pkg << true
            << QStringList{text::kOverwrite};
        QTest::newRow("empty name") << QStringLiteral("NO-SUCH-REPORT") << QString() << false
                                    << QStringList{text::kEnterExportFileName};
        QTest::newRow("forbidden character")
            << QStringLiteral("NO-SUCH-REPORT") << QStringLiteral("@/pkg/a<b") << false
            << QStringList{text::kBadFileName};
        QTest::newRow("no file part")
            << QStringLiteral("NO-SUCH-REPORT") << QStringLiteral("@/pkg/") << false
            << QStringList{text::kEnterFileName};
        QTest::newRow("missing folder")
            << QStringLiteral("NO-SUCH-REPORT") << QStringLiteral("@/missing/report") << false
            << QStringList{text::kPathMissing};
        QTest::newRow("no folder separator") << QStringLiteral("NO-SUCH-REPORT")
                                             << QStringLiteral("report") << false << QStringList{};
    }
    void unknownReport() {
        QFETCH(QString, report);
        QFETCH(QString, name);
        QFETCH(bool, result);
        QFETCH(QStringList, messages);
        Fixture fixture(QDir::separator());
        const QString root = fixture.root();
        for (const char* ext : {".RDA", ".RDB", ".RDC", ".RDD"})
            QVERIFY(makeFile(root + QStringLiteral("/pkg/report") + QLatin1String(ext), false));
        const QStringList before = treeOf(root);

        setReport(report);
        ModMain::gErrReporter().clearCalls();
        services::ScriptedMessageBox box(MsgAnswer::Yes);
        const services::MessageBoxScope scope(box);
        ModMain::gPackageBase = QDir::toNativeSeparators(name.replace(QLatin1Char('@'), root));

        QCOMPARE(Fixture::handle().DataOutOperate(), result);
        QStringList shown;
        for (const auto& m : box.messages()) {
            shown << m.text;
            QCOMPARE(m.title, engine::kMessageTitle);
            QCOMPARE(m.icon, kindOf(m.text).icon);
            QCOMPARE(m.buttons, kindOf(m.text).buttons);
        }
        QCOMPARE(shown, messages);
        QVERIFY(ModMain::gErrReporter().calls().isEmpty());
        if (!result) QCOMPARE(treeOf(root), before);
    }

    // A refusal after the cut leaves the base without its extension; a second run over the
    // unchanged base then finds the folder's dot.
    void secondRunAfterRefusal_data() {
        QTest::addColumn<QChar>("separator");
        QTest::newRow("backslash rules") << QChar(u'\\');
        QTest::newRow("slash rules") << QChar(u'/');
    }
    void secondRunAfterRefusal() {
        QFETCH(QChar, separator);
        Fixture fixture(separator);
        const QString name =
            spell(QStringLiteral("pkg.old\\report.RDA"), separator, fixture.root());
        services::ScriptedMessageBox box;
        const services::MessageBoxScope scope(box);
        ModMain::gPackageBase = name;

        QVERIFY(!Fixture::handle().DataOutOperate());
        QCOMPARE(ModMain::gPackageBase, name.left(name.size() - 4));
        QVERIFY(!Fixture::handle().DataOutOperate());
        QCOMPARE(ModMain::gPackageBase, name.left(name.size() - 4));

        QCOMPARE(box.messages().size(), 2);
        QCOMPARE(box.messages().at(0).text, text::kPathMissing);
        QCOMPARE(box.messages().at(1).text, text::kBadFileName);
    }

    void rejectionMessage() {
        // Spelled out character by character: the blank between the quotes is easy to lose.
        const QString expected = QStringLiteral("文件名不可含有") + QLatin1String("/\\:*?\" '<>|") +
                                 QStringLiteral("等字符。");
        QCOMPARE(text::kBadFileName, expected);
        QCOMPARE(text::kBadFileName.size(), 22);
    }
};

QTEST_GUILESS_MAIN(TestExportChecks)
#include "tst_exportchecks.moc"
