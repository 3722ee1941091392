// The export target checks on real files: the name rules under both folder separators, the
// messages with their icons and buttons, the extension cut that stays on the package base,
// and the overwrite question with the deletions it leads to.
#include "engine/cdatahandle.h"
#include "engine/export_texts.h"
#include "services/errorreporter.h"
#include "services/scripted.h"
#include "state/modmain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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
    if (message == text::kEnterFileName || message == text::kPathMissing)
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

bool makeFile(const QString& name, bool readOnly) {
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly) || f.write("old") != 3) return false;
    f.close();
    return !readOnly || f.setPermissions(QFile::ReadOwner | QFile::ReadGroup);
}

}  // namespace

class tst_ExportChecks : public QObject {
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
        QTest::addColumn<QStringList>("remaining");  // of the existing files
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

private slots:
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
        QFETCH(QStringList, remaining);

        Fixture fixture(separator);
        const QString root = fixture.root();
        existing = spellAll(existing, separator, root);
        remaining = spellAll(remaining, separator, root);
        for (const QString& f : existing) QVERIFY2(makeFile(f, readOnly), qPrintable(f));
        const QStringList before = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        // An accepted target goes on to the writer, which fails at once without a connection
        // and reports that; the report's box is not one of the checks' messages.
        ModMain::gDbConn.reset();
        ModMain::gErrReporter().setEcho({});
        services::ScriptedMessageBox box(MsgAnswer::No);
        for (MsgAnswer a : answers) box.queueAnswer(a);
        const services::MessageBoxScope scope(box);
        ModMain::gPackageBase = spell(name, separator, root);

        QCOMPARE(Fixture::handle().DataOutOperate(), result);

        QStringList shown;
        for (const auto& m : box.messages()) {
            if (m.title == engine::kModuleName) continue;
            shown << m.text;
            QCOMPARE(m.title, engine::kMessageTitle);
            QCOMPARE(m.icon, kindOf(m.text).icon);
            QCOMPARE(m.buttons, kindOf(m.text).buttons);
        }
        QCOMPARE(shown, messages);
        QCOMPARE(box.pendingAnswers(), 0);
        QCOMPARE(ModMain::gPackageBase, spell(baseAfter, separator, root));
        for (const QString& f : existing)
            QVERIFY2(QFile::exists(f) == remaining.contains(f), qPrintable(f));
        // A refusal leaves the files as they were.
        if (!result)
            QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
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

QTEST_GUILESS_MAIN(tst_ExportChecks)
#include "tst_exportchecks.moc"
