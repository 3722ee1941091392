// reportpack-screenshots FOLDER [BROWSE]: takes the README's pictures of the windows
// (docs/screenshots) from the real windows on a new demo archive, each in the state the README
// describes, and writes them into FOLDER. The import's file dialog opens in BROWSE, by default
// a temporary folder; either way it holds a copy of the package beside the program, and after
// the file dialog's picture the edited package whose plan the view window shows. Run it through
// tools/screenshots.sh, which gives it a virtual X server with a window manager, so that each
// picture shows the window with its frame; on a platform without one (offscreen) the pictures show
// the windows' insides.
#include "adtg/codec.h"
#include "db/connection.h"
#include "db/convert.h"
#include "db/error.h"
#include "db/recordset.h"
#include "db/sqltext.h"
#include "dialogs/frmdatain.h"
#include "dialogs/frmdataout.h"
#include "dialogs/reportdataout_dialogs.h"
#include "engine/importplan.h"
#include "services/scripted.h"
#include "services/ui/loginwindow.h"
#include "services/ui/qtmessagebox.h"
#include "services/ui/windowsystem.h"
#include "state/modmain.h"
#include "state/reportdataout.h"
#include "upgrade/demo/demoarchive.h"
#include "upgrade/frmtest.h"
#include "viewer/packagecontents.h"
#include "viewer/packagewindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

const QString kDemoReport = QStringLiteral("4F9C2A7E1B3D4E5F8A6B7C8D9E0F1A2B");
const QString kDemoGroup = QStringLiteral("archive_description_jh");
const QString kPackage = QStringLiteral("归档文件目录2016");
const QStringList kExtensions{".RDA", ".RDB", ".RDC", ".RDD"};

QDir output;
bool failed = false;

void fail(const QString& what) {
    std::fprintf(stderr, "reportpack-screenshots: %s\n", qPrintable(what));
    failed = true;
}

// The events of `ms` milliseconds: the window system maps the window, the window manager
// frames it, and the window paints.
void settle(int ms = 600) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The window as the screen shows it, with the window manager's frame, where the screen can be
// read back (X11); else what the window itself paints.
void save(QWidget* window, const QString& name) {
    // Where the window manager first puts a window, Qt does not always learn in time; a window
    // moved by the program is where Qt says.
    settle();
    window->move(40, 40);
    settle();
    QPixmap shot;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        const QRect frame = window->frameGeometry();
        shot = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    } else {
        shot = window->grab();
    }
    const QString file = output.filePath(name);
    if (shot.isNull() || !shot.save(file, "PNG"))
        return fail(QStringLiteral("cannot write ") + file);
    std::printf("%s: %dx%d\n", qPrintable(file), shot.width(), shot.height());
}

// Runs `act` on the modal window of type T once it is up, as a person would.
template <typename T>
void whenShown(std::function<void(T*)> act) {
    QTimer::singleShot(50, qApp, [act] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            act(w);
        } else {
            whenShown<T>(act);
        }
    });
}

// Takes the next message box and presses one of its buttons; `then` waits for what follows.
void answerBox(const QString& name, QMessageBox::StandardButton press,
               std::function<void()> then = {}) {
    whenShown<QMessageBox>([name, press, then](QMessageBox* box) {
        save(box, name);
        box->button(press)->click();
        if (then) then();
    });
}

void run(db::Connection& archive) {
    const auto exec = [&archive](const QString& sql) {
        QSqlQuery q(archive.database());
        if (!q.exec(sql)) fail(sql + QStringLiteral(": ") + q.lastError().text());
    };

    // The login window as it first opens, nothing remembered; then refused by a server.
    {
        services::LoginWindow login;
        login.show();
        save(&login, QStringLiteral("login.png"));
        login.findChild<QComboBox*>(QStringLiteral("cboKind"))
            ->setCurrentIndex(int(services::LoginWindow::Kind::PostgreSQL));
        login.findChild<QLineEdit*>(QStringLiteral("txtUser"))->setText(QStringLiteral("clerk"));
        login.findChild<QLineEdit*>(QStringLiteral("txtPassword"))
            ->setText(QStringLiteral("secret"));
        login.findChild<QPushButton*>(QStringLiteral("cmdLogin"))->click();
        save(&login, QStringLiteral("login-failed.png"));
    }

    // The upgrade window, logged in on the demo archive, and the outcomes of its button.
    auto loggedIn = std::make_shared<services::ScriptedLogin>(
        services::ScriptedLogin::withConnectionString(archive.connectionString()));
    frmTest window([loggedIn] { return loggedIn; });
    if (!window.Load()) return fail(QStringLiteral("the upgrade window did not log in"));
    window.show();
    save(&window, QStringLiteral("upgrade-window.png"));

    answerBox(QStringLiteral("message-succeeded.png"), QMessageBox::Ok);
    window.cmd_udpate->click();
    answerBox(QStringLiteral("message-already-upgraded.png"), QMessageBox::Ok);
    window.cmd_udpate->click();

    // The package's report under another name: the import asks, No fails the upgrade.
    exec(
        QStringLiteral("update report_index set report_name='归档文件目录2015' where "
                       "report_name='归档文件目录2016'"));
    answerBox(QStringLiteral("message-replace.png"), QMessageBox::No,
              [] { answerBox(QStringLiteral("message-failed.png"), QMessageBox::Ok); });
    window.cmd_udpate->click();

    exec(QStringLiteral("delete from class_entity_relation where e_table_name='") + kDemoGroup +
         QStringLiteral("'"));
    answerBox(QStringLiteral("message-category-missing.png"), QMessageBox::Ok);
    window.cmd_udpate->click();
    window.close();
}

// The export and the import dialog as a host program opens them, and the import's file dialog
// in a folder with a package.
void runDialogs(const db::ConnectionPtr& archive, const QString& packages) {
    CReportDataOut facade;
    facade.Connection(archive);
    facade.ReportId(kDemoReport);
    facade.ReportGroupid(kDemoGroup);

    whenShown<frmDataOut>([](frmDataOut* d) {
        save(d, QStringLiteral("export-dialog.png"));
        d->reject();
    });
    facade.DataOut();

    QDir::setCurrent(packages);  // where the file dialog opens
    whenShown<frmDataIn>([](frmDataIn* d) {
        save(d, QStringLiteral("import-dialog.png"));
        whenShown<QFileDialog>([](QFileDialog* f) {
            save(f, QStringLiteral("file-dialog.png"));
            f->reject();
        });
        d->cmdFileView->click();
        d->reject();
    });
    facade.DataIn();
}

// The rows of a report in the four tables, as an export saves them.
std::array<adtg::TableGram, 4> reportFiles(const db::ConnectionPtr& archive, const QString& id) {
    static const char* const tables[] = {"report_index", "report_info", "report_format",
                                         "report_data"};
    std::array<adtg::TableGram, 4> grams;
    for (size_t t = 0; t < grams.size(); ++t) {
        db::Recordset rs;
        rs.setCursorLocation(db::adUseClient);
        rs.open(QStringLiteral("select * from %1 where report_id = %2")
                    .arg(QLatin1String(tables[t]), db::sqlLiteral(id)),
                archive);
        grams[t] = rs.tableGram();
    }
    return grams;
}

size_t columnOf(const adtg::TableGram& g, const char* name) {
    for (size_t c = 0; c < g.columns.size(); ++c)
        if (g.columns[c].name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return c;
    throw db::SysError(db::errnum::ColumnNotFound, QLatin1String(name));
}

// The first row whose column `key` reads `value`, as the view shows it.
size_t rowOf(const adtg::TableGram& g, const char* key, const QString& value) {
    const size_t c = columnOf(g, key);
    for (size_t r = 0; r < g.rows.size(); ++r)
        if (viewer::valueText(g.rows[r].value(c), g) == value) return r;
    throw db::SysError(db::errnum::InvalidArgument, value);
}

// A cell set as an assignment sets it: the value converted to the column's type.
void set(adtg::TableGram& g, size_t row, const char* name, const QString& value) {
    const size_t c = columnOf(g, name);
    g.rows[row].set(
        c, db::convertForColumn(adtg::Value(value), g.columns[c], g.codePage, QString(), 0));
}

void writePackage(const std::array<adtg::TableGram, 4>& grams, const QString& base) {
    for (size_t t = 0; t < grams.size(); ++t) {
        const QString file = base + kExtensions[qsizetype(t)];
        QFile::remove(file);
        if (const adtg::Status st = adtg::writeFile(grams[t], file); !st)
            throw db::SysError(db::errnum::DatabaseError,
                               file + QStringLiteral(": ") + st.error().toString());
    }
}

// The view window in the folder of packages: the copy of the package beside the program on its
// own, and the demo report's package, edited, as its import would replace the report: changed
// cells, a row inserted, a row deleted.
void runViewer(const db::ConnectionPtr& archive, const QString& folder) {
    {
        viewer::PackageWindow window(
            viewer::PackageContents::read(QDir(folder).filePath(kPackage), 936));
        window.tabFiles->setCurrentIndex(3);
        window.show();
        save(&window, QStringLiteral("view-package.png"));
    }

    std::array<adtg::TableGram, 4> grams = reportFiles(archive, kDemoReport);
    adtg::TableGram& index = grams[0];
    adtg::TableGram& info = grams[1];
    adtg::TableGram& data = grams[3];
    set(index, 0, "remark", QStringLiteral("按件整理的归档文件目录，A4 横向，2017 年修订"));
    set(info, rowOf(info, "info_type", QStringLiteral("ROWS_PER_PAGE")), "info_value",
        QStringLiteral("20"));
    const size_t title = rowOf(data, "item_id", QStringLiteral("4"));
    set(data, title, "data_description1", QStringLiteral("@A题名与责任者"));
    set(data, title, "item_width", QStringLiteral("90"));
    set(data, rowOf(data, "item_id", QStringLiteral("7")), "item_width", QStringLiteral("90"));
    adtg::Row added = data.rows[rowOf(data, "item_id", QStringLiteral("8"))];
    data.rows.erase(data.rows.begin() + qsizetype(rowOf(data, "item_id", QStringLiteral("9"))));
    data.rows.push_back(added);
    const size_t last = data.rows.size() - 1;
    set(data, last, "item_id", QStringLiteral("11"));
    set(data, last, "item_serial", QStringLiteral("201601080011"));
    set(data, last, "data_description1", QStringLiteral("remark"));
    set(data, last, "data_description2", QStringLiteral("备注"));
    set(data, last, "bound_field", QStringLiteral("remark"));
    set(data, last, "pos_left", QStringLiteral("230"));
    const QString base = QDir(folder).filePath(QStringLiteral("归档文件目录-修订"));
    writePackage(grams, base);

    CReportDataOut facade;
    facade.Connection(archive);
    facade.ReportGroupid(kDemoGroup);
    const auto plan = [base] {
        return engine::ImportPlanner(services::MsgAnswer::Yes).plan({base}).front();
    };
    viewer::PackageWindow window(viewer::PackageContents::read(base, 936), plan(), plan);
    window.tabFiles->setCurrentIndex(3);
    window.resize(1180, 820);
    window.show();
    // Where save() puts it, so that the tooltip stays beside its cell.
    settle();
    window.move(40, 40);
    settle();
    // The tooltip of the changed title, where the mouse would rest on it.
    QTableView* rows = window.fileView(3);
    const int item = int(columnOf(data, "item_id")) + 1;
    QModelIndex cell;
    for (int r = 0; r < rows->model()->rowCount(); ++r)
        if (rows->model()->index(r, item).data().toString() == QLatin1String("4"))
            cell = rows->model()->index(r, int(columnOf(data, "data_description1")) + 1);
    const QRect at = rows->visualRect(cell);
    QToolTip::showText(rows->viewport()->mapToGlobal(at.bottomLeft() + QPoint(at.width() / 2, 4)),
                       cell.data(Qt::ToolTipRole).toString(), rows->viewport(), at);
    save(&window, QStringLiteral("view-plan.png"));
    QToolTip::hideText();
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::unique_ptr<QApplication> app = services::startWindowSystem(argc, argv);
    if (!app) {
        std::fputs("reportpack-screenshots: no display; run it through tools/screenshots.sh\n",
                   stderr);
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("reportpack"));
    if (argc != 2 && argc != 3) {
        std::fputs("Usage: reportpack-screenshots FOLDER [BROWSE]\n", stderr);
        return 2;
    }
    output.setPath(QString::fromLocal8Bit(argv[1]));
    if (!output.mkpath(QStringLiteral("."))) {
        fail(QStringLiteral("cannot make ") + output.path());
        return 1;
    }
    dialogs::registerWindows();
    services::QtMessageBox messageBox;
    services::MessageBoxScope scope(messageBox);

    QTemporaryDir work;
    const QString archivePath = work.filePath(QStringLiteral("archive.db"));
    try {
        upgrade::createDemoArchive(archivePath);
        // The packages the file dialog shows: the one shipped beside the program.
        const QString packages = argc == 3 ? QDir(QString::fromLocal8Bit(argv[2])).absolutePath()
                                           : work.filePath(QStringLiteral("报表"));
        QDir().mkpath(packages);
        for (const QString& ext : kExtensions)
            QFile::copy(QDir(QApplication::applicationDirPath()).filePath(kPackage + ext),
                        QDir(packages).filePath(kPackage + ext));

        db::ConnectionPtr archive = db::Connection::open(QStringLiteral("sqlite:") + archivePath);
        runDialogs(archive, packages);
        runViewer(archive, packages);
        run(*archive);
        ModMain::gDbConn.reset();
    } catch (const db::SysError& e) {
        fail(e.description());
    }
    return failed ? 1 : 0;
}
