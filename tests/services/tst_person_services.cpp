// The services that stand for a person: message boxes and file dialogs, scripted and on Qt
// Widgets (offscreen; the test presses the buttons a person would press).
#include "db/error.h"
#include "services/scripted.h"
#include "services/ui/qtfiledialog.h"
#include "services/ui/qtmessagebox.h"
#include "support/whenshown.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using services::MsgAnswer;
using services::MsgButtons;
using services::MsgIcon;

// Checks the message box and file dialog services in two forms: scripted ones, which answer from a
// queue and keep a record of what they were asked, and Qt ones, which open real widgets. A slot
// ending in _data fills the rows for the slot of the same name, which then runs once per row. The
// Qt tests hand whenShown a callback before they open the dialog; the callback notes what the
// dialog shows and closes it, and the checks follow once the service has returned. The metatype
// declarations let the three enums be columns in those rows.
Q_DECLARE_METATYPE(services::MsgAnswer)
Q_DECLARE_METATYPE(services::MsgButtons)
Q_DECLARE_METATYPE(services::MsgIcon)

namespace {

using testsupport::whenShown;

}  // namespace

// Tests that need a service object build their own, so no queued answer, record or property
// carries over from one slot or row to the next.
class TestPersonServices : public QObject {
    Q_OBJECT

private slots:
    // Questions take the queue in order, then the default; OK boxes leave the queue alone.
    void scriptedAnswersAndRecords() {
        QStringList echoed;
        // The callback holds echoed by reference, so the list is declared first and outlives the
        // box.
        services::ScriptedMessageBox box(MsgAnswer::No,
                                         [&](const QString& line) { echoed << line; });
        // The three answers go to the first question, q2 and q3 in that order; q4 then finds the
        // queue empty and gets the constructor's No.
        box.queueAnswer(MsgAnswer::Yes);
        box.queueAnswer(MsgAnswer::No);
        box.queueAnswer(MsgAnswer::Yes);

        QCOMPARE(box.show(QStringLiteral("替换吗？"), QStringLiteral("提示信息"), MsgIcon::Question,
                          MsgButtons::YesNo),
                 MsgAnswer::Yes);
        QCOMPARE(box.show(QStringLiteral("第一行\n第二行"), QStringLiteral("提示"),
                          MsgIcon::Information, MsgButtons::OK),
                 MsgAnswer::OK);
        // Three queued less the one the first question took gives 2. Had the OK box taken one as
        // well, this would be 1 and q2 would get Yes instead of No.
        QCOMPARE(box.pendingAnswers(), 2);
        QCOMPARE(
            box.show(QStringLiteral("q2"), QStringLiteral("t"), MsgIcon::None, MsgButtons::YesNo),
            MsgAnswer::No);
        QCOMPARE(
            box.show(QStringLiteral("q3"), QStringLiteral("t"), MsgIcon::None, MsgButtons::YesNo),
            MsgAnswer::Yes);
        QCOMPARE(
            box.show(QStringLiteral("q4"), QStringLiteral("t"), MsgIcon::None, MsgButtons::YesNo),
            MsgAnswer::No);  // queue empty: the default
        // The queue is still empty, so the new default alone turns the No of q4 into the Yes of
        // q5.
        box.setDefaultAnswer(MsgAnswer::Yes);
        QCOMPARE(
            box.show(QStringLiteral("q5"), QStringLiteral("t"), MsgIcon::None, MsgButtons::YesNo),
            MsgAnswer::Yes);

        const auto& m = box.messages();
        // Five questions and one OK box, recorded in the order shown: m[1] is the OK box and m[4]
        // is q4.
        QCOMPARE(m.size(), 6);
        QCOMPARE(m[0].title, QStringLiteral("提示信息"));
        QCOMPARE(m[0].text, QStringLiteral("替换吗？"));
        QCOMPARE(m[0].icon, MsgIcon::Question);
        QCOMPARE(m[0].buttons, MsgButtons::YesNo);
        QCOMPARE(m[1].title, QStringLiteral("提示"));
        QCOMPARE(m[1].icon, MsgIcon::Information);
        QCOMPARE(m[1].buttons, MsgButtons::OK);
        // The record holds the answer given at the time: q4 keeps its No although the default has
        // since become Yes.
        QCOMPARE(m[4].answer, MsgAnswer::No);

        // TITLE: TEXT, a line break inside the text kept.
        QCOMPARE(echoed.size(), 6);
        // The title leads in the echoed line, while show() takes the text first.
        QCOMPARE(echoed[0], QStringLiteral("提示信息: 替换吗？"));
        QCOMPARE(echoed[1], QStringLiteral("提示: 第一行\n第二行"));
    }

    // Scopes nest: while b lives, boxes go to inner, and when b ends outer is current again, so
    // "x" lands in inner and "y" in outer.
    void currentInstanceIsScoped() {
        services::ScriptedMessageBox outer;
        services::ScriptedMessageBox inner;
        {
            services::MessageBoxScope a(outer);
            {
                services::MessageBoxScope b(inner);
                services::MessageBoxService::current().show(
                    QStringLiteral("x"), QStringLiteral("t"), MsgIcon::None, MsgButtons::OK);
            }
            services::MessageBoxService::current().show(QStringLiteral("y"), QStringLiteral("t"),
                                                        MsgIcon::None, MsgButtons::OK);
        }
        // One record each shows that neither box reached both instances.
        QCOMPARE(inner.messages().size(), 1);
        QCOMPARE(outer.messages().size(), 1);
        QCOMPARE(outer.messages()[0].text, QStringLiteral("y"));
        // Null is expected back because no instance is current once scope a has ended. This also
        // relies on earlier slots leaving none set.
        QCOMPARE(services::MessageBoxService::setCurrent(nullptr), nullptr);
    }

    void qtMessageBox_data() {
        QTest::addColumn<MsgButtons>("buttons");
        QTest::addColumn<MsgIcon>("icon");
        // Zero is QMessageBox::NoButton, so it cannot be mistaken for a button to press.
        QTest::addColumn<int>("press");  // QMessageBox::StandardButton, 0: Escape
        QTest::addColumn<MsgAnswer>("answer");
        QTest::newRow("OK, information")
            << MsgButtons::OK << MsgIcon::Information << int(QMessageBox::Ok) << MsgAnswer::OK;
        QTest::newRow("OK, no icon")
            << MsgButtons::OK << MsgIcon::None << int(QMessageBox::Ok) << MsgAnswer::OK;
        QTest::newRow("Yes") << MsgButtons::YesNo << MsgIcon::Question << int(QMessageBox::Yes)
                             << MsgAnswer::Yes;
        QTest::newRow("No") << MsgButtons::YesNo << MsgIcon::Information << int(QMessageBox::No)
                            << MsgAnswer::No;
        // A question has no Cancel button, so Escape has to give the same answer as pressing No.
        QTest::newRow("Escape on a question")
            << MsgButtons::YesNo << MsgIcon::None << 0 << MsgAnswer::No;
        QTest::newRow("critical") << MsgButtons::OK << MsgIcon::Critical << int(QMessageBox::Ok)
                                  << MsgAnswer::OK;
    }
    void qtMessageBox() {
        QFETCH(MsgButtons, buttons);
        QFETCH(MsgIcon, icon);
        QFETCH(int, press);
        QFETCH(MsgAnswer, answer);

        // What the widget should show is worked out from the row: YesNo means both buttons and
        // anything else a single Ok; an icon other than the three named below means NoIcon.
        const QMessageBox::StandardButtons expectedButtons =
            buttons == MsgButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok;
        const QMessageBox::Icon expectedIcon = icon == MsgIcon::Information
                                                   ? QMessageBox::Information
                                               : icon == MsgIcon::Question ? QMessageBox::Question
                                               : icon == MsgIcon::Critical ? QMessageBox::Critical
                                                                           : QMessageBox::NoIcon;
        QString seenTitle, seenText;
        QMessageBox::StandardButtons seenButtons;
        QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
        // This has to be set up before show(), which comes back only when the box has been closed.
        // The widget's properties are copied inside the callback, before the press that closes it.
        whenShown<QMessageBox>([&](QMessageBox* box) {
            seenTitle = box->windowTitle();
            seenText = box->text();
            seenButtons = box->standardButtons();
            seenIcon = box->icon();
            if (press == 0) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                // button() gives null for a button the box does not have, so a row may only press
                // one that its buttons column puts there.
                box->button(QMessageBox::StandardButton(press))->click();
            }
        });
        services::QtMessageBox qtBox;
        const MsgAnswer got = qtBox.show(QStringLiteral("报表<b>名</b>\n已存在"),
                                         QStringLiteral("提示信息"), icon, buttons);
        QCOMPARE(got, answer);
        QCOMPARE(seenTitle, QStringLiteral("提示信息"));
        // text() gives back the string as it was set. The markup and the line break in it show
        // that the service passes the text on unchanged; how it is drawn is not checked.
        QCOMPARE(seenText, QStringLiteral("报表<b>名</b>\n已存在"));
        QCOMPARE(seenButtons, expectedButtons);
        QCOMPARE(seenIcon, expectedIcon);
    }

    // A filter is a run of description|patterns pairs split by "|". Each pair becomes one Qt
    // filter, "description (patterns)", with blanks instead of ";" between the patterns. The
    // commas inside the description of the export row stay as they are.
    void translateFilter_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("export dialog")
            << "报表定义文件(*.RDA,*.RDB,*.RDC,*.RDD)|*.RDA;*.RDB;*.RDC;*.RDD"
            << QStringList{"报表定义文件(*.RDA,*.RDB,*.RDC,*.RDD) (*.RDA *.RDB *.RDC *.RDD)"};
        QTest::newRow("import dialog")
            << "报表定义文件(*.RDA)|*.RDA" << QStringList{"报表定义文件(*.RDA) (*.RDA)"};
        QTest::newRow("two pairs")
            << "Packages|*.RDA|All files|*.*" << QStringList{"Packages (*.RDA)", "All files (*.*)"};
        // The blanks go with the separator: "*.txt ; *.csv" becomes "*.txt *.csv", with one blank
        // between.
        QTest::newRow("blanks around ;")
            << "Text|*.txt ; *.csv" << QStringList{"Text (*.txt *.csv)"};
        // Three fields make one pair and a leftover; the leftover is dropped rather than shown
        // with no pattern.
        QTest::newRow("description without pattern")
            << "Packages|*.RDA|Orphan" << QStringList{"Packages (*.RDA)"};
        // Empty input gives an empty list, not a list with one empty filter.
        QTest::newRow("empty") << "" << QStringList{};
    }
    void translateFilter() {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QCOMPARE(services::FileDialog::translateFilter(filter), expected);
    }

    // The four combinations of the two switches: only a cancel with CancelError set throws, and
    // both cancels leave FileName as it was.
    void scriptedCancelError_data() {
        QTest::addColumn<bool>("cancelError");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<QString>("fileName");  // FileName afterwards
        QTest::newRow("chosen") << false << false << false << "/exp/rep.RDA";
        QTest::newRow("chosen, CancelError") << true << false << false << "/exp/rep.RDA";
        QTest::newRow("cancel") << false << true << false << "/old/name";
        QTest::newRow("cancel, CancelError") << true << true << true << "/old/name";
    }
    void scriptedCancelError() {
        QFETCH(bool, cancelError);
        QFETCH(bool, cancel);
        QFETCH(bool, throws);
        QFETCH(QString, fileName);
        services::ScriptedFileDialog dlg;
        if (cancel) {
            dlg.queueCancel();
        } else {
            dlg.queueChoice(QStringLiteral("/exp/rep.RDA"));
        }
        dlg.CancelError = cancelError;
        // A name set beforehand tells a cancel that leaves FileName alone from one that clears it.
        dlg.FileName = QStringLiteral("/old/name");
        bool thrown = false;
        try {
            dlg.ShowOpen();
        } catch (const db::SysError& e) {
            thrown = true;
            // These checks run only when something was thrown. The comparison of thrown after the
            // block catches a row where the expected error never came.
            QCOMPARE(e.number(), 32755);
            QCOMPARE(e.description(), QStringLiteral("Cancel was selected."));
        }
        QCOMPARE(thrown, throws);
        QCOMPARE(dlg.FileName, fileName);
    }

    // What the import dialog sets reaches the implementation; an exhausted script cancels.
    void scriptedRecordsRequests() {
        services::ScriptedFileDialog dlg;
        dlg.queueChoice(QStringLiteral("/exp/a.RDA"));
        // The queued choice is used by ShowOpen, so CancelError has no effect on that call.
        dlg.CancelError = true;
        dlg.Flags = services::fileflags::HideReadOnly;
        dlg.Filter = QStringLiteral("A|*.RDA|All|*.*");
        dlg.FilterIndex = 2;
        dlg.ShowOpen();
        // The script is used up by now and ShowSave will be cancelled; with CancelError still true
        // it would throw out of the test.
        dlg.CancelError = false;
        dlg.FilterIndex = 0;
        dlg.ShowSave();
        // The name is the one ShowOpen chose, which the cancelled ShowSave did not touch.
        QCOMPARE(dlg.FileName, QStringLiteral("/exp/a.RDA"));

        const auto& r = dlg.requests();
        QCOMPARE(r.size(), 2);
        QCOMPARE(r[0].mode, services::FileDialogRequest::Mode::Open);
        QCOMPARE(r[0].filter, QStringLiteral("A|*.RDA|All|*.*"));
        QCOMPARE(r[0].nameFilters, (QStringList{"A (*.RDA)", "All (*.*)"}));
        // FilterIndex counts from 1 and the request from 0, so 2 becomes 1. A FilterIndex of 0, as
        // in the second request, also gives 0 and not -1.
        QCOMPARE(r[0].selectedFilter, 1);
        QCOMPARE(r[0].flags, 4);
        // The request holds FileName as it was when the dialog was called: empty for the first,
        // the earlier choice for the second.
        QCOMPARE(r[0].fileName, QString());
        QCOMPARE(r[1].mode, services::FileDialogRequest::Mode::Save);
        QCOMPARE(r[1].selectedFilter, 0);
        QCOMPARE(r[1].fileName, QStringLiteral("/exp/a.RDA"));
    }

    void qtFileDialog_data() {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("typed");  // empty: cancel
        QTest::newRow("save, typed without extension") << true << "新报表";
        QTest::newRow("open, existing package") << false << "rep.RDA";
        QTest::newRow("save, cancel") << true << "";
        QTest::newRow("open, cancel") << false << "";
    }
    void qtFileDialog() {
        QFETCH(bool, save);
        QFETCH(QString, typed);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Empty files, made so that the open row has a real rep.RDA to select. The name typed in
        // the save row is not among them, so there is nothing to overwrite.
        for (const char* name : {"rep.RDA", "rep.RDB", "notes.txt"}) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }

        services::QtFileDialog dlg;
        dlg.Filter = QStringLiteral("报表定义文件(*.RDA)|*.RDA|所有文件|*.*");
        dlg.FilterIndex = 1;
        dlg.Flags = services::fileflags::HideReadOnly;
        // This is the name a cancelled dialog has to leave in place.
        dlg.FileName = dir.filePath(QStringLiteral("old"));

        QStringList seenFilters;
        QString seenSelected;
        QFileDialog::AcceptMode seenMode = QFileDialog::AcceptOpen;
        // As with the message box, the callback is set up first because ShowSave and ShowOpen
        // return only after the dialog has closed.
        whenShown<QFileDialog>([&](QFileDialog* d) {
            seenFilters = d->nameFilters();
            seenSelected = d->selectedNameFilter();
            seenMode = d->acceptMode();
            if (typed.isEmpty()) {
                d->reject();
            } else {
                d->selectFile(dir.filePath(typed));
                // QFileDialog makes accept() protected, while in QDialog it is public. The call
                // through the base is virtual, so QFileDialog's own accept() still runs.
                static_cast<QDialog*>(d)->accept();  // the Save/Open button
            }
        });
        if (save) {
            dlg.ShowSave();
        } else {
            dlg.ShowOpen();
        }
        QCOMPARE(seenFilters, (QStringList{"报表定义文件(*.RDA) (*.RDA)", "所有文件 (*.*)"}));
        // The dialog shows each filter as its description, without Qt's list of its patterns.
        QCOMPARE(seenSelected, QStringLiteral("报表定义文件(*.RDA)"));
        QCOMPARE(seenMode, save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // The typed name is expected as it stands: no .RDA is added to the save row's name,
        // although the *.RDA filter is selected.
        const QString expected = dir.filePath(typed.isEmpty() ? QStringLiteral("old") : typed);
        QCOMPARE(dlg.FileName, QDir::toNativeSeparators(expected));
    }
};

// The widgets need a QApplication, which QTEST_MAIN creates; the moc file is included because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestPersonServices)
#include "tst_person_services.moc"
