// Files and folders on a real file system, and the program folder.
#include "db/error.h"
#include "services/filesystem.h"
#include "services/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

bool touch(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
}

bool makeReadOnly(const QString& path) {
    return QFile::setPermissions(
        path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

}  // namespace

class TestFileSystem : public QObject {
    Q_OBJECT

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QVERIFY(touch(dir_->filePath(QStringLiteral("rep.RDA"))));
        QVERIFY(touch(dir_->filePath(QStringLiteral("只读.RDB"))));
        QVERIFY(makeReadOnly(dir_->filePath(QStringLiteral("只读.RDB"))));
        QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("导出")));
    }
    void cleanup() {
        QFile::setPermissions(dir_->filePath(QStringLiteral("只读.RDB")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void existence_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("file");
        QTest::addColumn<bool>("folder");
        QTest::newRow("file") << "rep.RDA" << true << false;
        QTest::newRow("read-only file") << "只读.RDB" << true << false;
        QTest::newRow("folder") << "导出" << false << true;
        QTest::newRow("missing") << "rep.RDC" << false << false;
        QTest::newRow("other case") << "rep.rda" << false << false;
        QTest::newRow("empty name") << "" << false << false;
    }
    void existence() {
        QFETCH(QString, name);
        QFETCH(bool, file);
        QFETCH(bool, folder);
        // An empty name must not fall back to the current folder.
        const QString full = name.isEmpty() ? name : dir_->filePath(name);
        services::FileSystem fs;
        QCOMPARE(fs.FileExists(full), file);
        QCOMPARE(fs.FolderExists(full), folder);
    }

    void deleteFile_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("error");  // 0: removed
        QTest::newRow("file") << "rep.RDA" << false << 0;
        QTest::newRow("file, force") << "rep.RDA" << true << 0;
        QTest::newRow("read-only, force") << "只读.RDB" << true << 0;
        QTest::newRow("read-only, no force")
            << "只读.RDB" << false << int(db::errnum::PathFileAccess);
        QTest::newRow("missing") << "rep.RDC" << true << int(db::errnum::FileNotFound);
        QTest::newRow("folder") << "导出" << true << int(db::errnum::FileNotFound);
    }
    void deleteFile() {
        QFETCH(QString, name);
        QFETCH(bool, force);
        QFETCH(int, error);
        const QString full = dir_->filePath(name);
        const bool existed = QFileInfo::exists(full);
        services::FileSystem fs;
        try {
            fs.DeleteFile(full, force);
            QCOMPARE(error, 0);
            QVERIFY(!QFileInfo::exists(full));
        } catch (const db::SysError& e) {
            QCOMPARE(e.number(), error);
            QVERIFY2(e.description().contains(QDir::toNativeSeparators(full)),
                     qPrintable(e.description()));
            // Besides the name the description carries the system's reason.
            QVERIFY(e.description().size() > QDir::toNativeSeparators(full).size() + 2);
            QCOMPARE(QFileInfo::exists(full), existed);
        }
    }

    void programFolder_data() {
        QTest::addColumn<QString>("override");
        QTest::addColumn<QString>("expected");
        const QString app = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
        QTest::newRow("no override") << "" << app;
        QTest::newRow("trailing separator")
            << "/srv/归档/" << QDir::toNativeSeparators("/srv/归档");
        QTest::newRow("plain") << "/srv/app" << QDir::toNativeSeparators("/srv/app");
        QTest::newRow("root") << "/" << QDir::toNativeSeparators("/");
    }
    void programFolder() {
        QFETCH(QString, override);
        QFETCH(QString, expected);
        services::ProgramFolder::setOverride(override);
        const QString path = services::ProgramFolder::path();
        services::ProgramFolder::setOverride(QString());
        QCOMPARE(path, expected);
        QVERIFY(path.size() == 1 || !path.endsWith(QDir::separator()));
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

QTEST_GUILESS_MAIN(TestFileSystem)
#include "tst_filesystem.moc"
