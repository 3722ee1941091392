/*
 * Shows a report package as one tab of rows per file below a frame of report values and, given a
 * plan, what the import would do to each table. Both constructors store their data, then call
 * build once to create the widgets and refresh to fill them, so build relies on plan_ being set
 * already. Files, tabs and the plan's tables share one index, the step. A confirmed import click
 * runs the engine through ModMain's globals, replaces plan_ with a fresh plan and calls refresh
 * again, so the same widgets then show the new state.
 */
#include "viewer/packagewindow.h"

#include "viewer/rowsmodel.h"
#include "viewer/viewer_texts.h"

#include "db/error.h"
#include "engine/cdatahandle.h"
#include "services/errorreporter.h"
#include "services/messagebox.h"
#include "services/ui/windowmetrics.h"
#include "state/modmain.h"

#include <QCloseEvent>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace viewer {

namespace {

constexpr int kFontPoints = 9;
constexpr int kWidth = 1100;
constexpr int kHeight = 760;
// A column widens to its contents up to this, so that one long text does not hide the others.
constexpr int kMaxColumnWidth = 320;

// Fail leaves the switch and shares the last return with a value outside the four cases, so an
// unknown action reads as failed.
QString actionText(engine::Outcome action) {
    const QString word = engine::outcomeWord(action);
    switch (action) {
        case engine::Outcome::Create:
            return text::kActionCreate.arg(word);
        case engine::Outcome::Replace:
            return text::kActionReplace.arg(word);
        case engine::Outcome::Refuse:
            return text::kActionRefuse.arg(word);
        case engine::Outcome::Fail:
            break;
    }
    return text::kActionFail.arg(word);
}

// A null plan counts as no import. refresh uses this to choose between plan rows and file rows,
// and fillPlan to show the import button, so the two stay in agreement.
bool imports(const engine::PackagePlan* plan) {
    return plan &&
           (plan->action == engine::Outcome::Create || plan->action == engine::Outcome::Replace);
}

// Only a null cell gets the placeholder; an empty text stays empty.
QString cellText(const engine::Cell& cell) {
    return cell ? *cell : text::kNoValue;
}

// A message as one entry: its own line breaks kept, the answer after a question.
QString messageLine(const engine::PlanMessage& m) {
    // Both values go into one arg call, which fills %1 and %2 in a single pass; with two chained
    // calls a "%2" inside the title would be replaced by the message text. The text is copied
    // first because replace changes a string in place.
    QString line = text::kMessage.arg(
        m.title, QString(m.text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    if (m.question) line += m.answeredYes ? text::kAnsweredYes : text::kAnsweredNo;
    return line;
}

// Replaces the whole content of the list. Empty input still leaves one greyed entry, so the item
// count is then 1, not 0.
void fillList(QListWidget* list, const QStringList& lines) {
    list->clear();
    if (lines.isEmpty()) {
        list->addItem(text::kNoMessages);
        list->item(0)->setForeground(list->palette().color(QPalette::Disabled, QPalette::Text));
        return;
    }
    list->addItems(lines);
}

}  // namespace

// Here plan_ stays null and planner_ empty, and build then creates no plan column, no plan panel
// and no import button.
PackageWindow::PackageWindow(PackageContents package, QWidget* parent)
    : QWidget(parent), package_(std::move(package)) {
    build();
    refresh();
}

// The plan is a shared const object because each RowsModel keeps pointers into its rows. A model
// holds its own reference, so the window can swap plan_ without invalidating what a model still
// shows.
PackageWindow::PackageWindow(PackageContents package, engine::PackagePlan plan, Planner planner,
                             QWidget* parent)
    : QWidget(parent),
      package_(std::move(package)),
      plan_(std::make_shared<const engine::PackagePlan>(std::move(plan))),
      planner_(std::move(planner)) {
    build();
    refresh();
}

// The members are destroyed before QWidget deletes the child widgets, so the models briefly
// outlive plan_; their own references keep the rows they point to alive.
PackageWindow::~PackageWindow() = default;

// Runs once per window, before the first refresh. Whether the plan widgets exist is settled here
// for the window's whole life: a later refresh refills or hides them but does not create them.
void PackageWindow::build() {
    setObjectName(QStringLiteral("PackageWindow"));
    setWindowTitle(text::kCaption.arg(QDir::toNativeSeparators(package_.base)));
    // Set before the children exist, since the row height and the lists' minimum height below are
    // measured from font metrics that depend on it.
    setFont(services::windowFont(kFontPoints));
    resize(kWidth, kHeight);

    auto* layout = new QVBoxLayout(this);
    fraReport = new QGroupBox(text::kReportFrame, this);
    fraReport->setObjectName(QStringLiteral("fraReport"));
    // The package's report on the left, what the import does with it on the right.
    auto* reportColumns = new QHBoxLayout(fraReport);
    reportRows_ = new QFormLayout;
    reportColumns->addLayout(reportRows_, 1);
    if (plan_) {
        planRows_ = new QFormLayout;
        reportColumns->addLayout(planRows_, 1);
    }
    layout->addWidget(fraReport);

    auto* split = new QSplitter(Qt::Vertical, this);
    tabFiles = new QTabWidget(split);
    tabFiles->setObjectName(QStringLiteral("tabFiles"));
    // One tab per package file in file order, even for a file that was not read, so that tabs_[i]
    // belongs to package_.files[i]. Skipping one would pair the later tabs with the wrong file and
    // plan table.
    for (const PackageFile& file : package_.files) {
        FileTab tab;
        tab.page = new QWidget(tabFiles);
        auto* pageLayout = new QVBoxLayout(tab.page);
        tab.summary = new QLabel(tab.page);
        tab.summary->setObjectName(QStringLiteral("lblSummary"));
        tab.summary->setWordWrap(true);
        tab.summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
        tab.view = new QTableView(tab.page);
        tab.view->setObjectName(QStringLiteral("grdRows"));
        // The view is the model's parent, so the two are deleted together.
        tab.model = new RowsModel(tab.view);
        tab.view->setModel(tab.model);
        tab.view->setWordWrap(false);
        tab.view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        tab.view->setSelectionBehavior(QAbstractItemView::SelectRows);
        tab.view->verticalHeader()->setDefaultSectionSize(tab.view->fontMetrics().height() + 6);
        pageLayout->addWidget(tab.summary);
        pageLayout->addWidget(tab.view, 1);
        tabFiles->addTab(tab.page, text::kTab.arg(file.extension, file.table));
        tabs_.push_back(tab);
    }
    split->addWidget(tabFiles);

    if (plan_) {
        fraPlan = new QGroupBox(text::kPlanFrame, split);
        fraPlan->setObjectName(QStringLiteral("fraPlan"));
        // The messages in the order the import shows them, the warnings beside them.
        auto* planLayout = new QGridLayout(fraPlan);
        planLayout->addWidget(new QLabel(text::kMessages, fraPlan), 0, 0);
        planLayout->addWidget(new QLabel(text::kWarnings, fraPlan), 0, 1);
        lstMessages = new QListWidget(fraPlan);
        lstMessages->setObjectName(QStringLiteral("lstMessages"));
        lstWarnings = new QListWidget(fraPlan);
        lstWarnings->setObjectName(QStringLiteral("lstWarnings"));
        for (QListWidget* list : {lstMessages, lstWarnings}) {
            list->setWordWrap(true);
            list->setMinimumHeight(fontMetrics().height() * 3);
        }
        planLayout->addWidget(lstMessages, 1, 0);
        planLayout->addWidget(lstWarnings, 1, 1);
        planLayout->setColumnStretch(0, 3);
        planLayout->setColumnStretch(1, 2);
        split->addWidget(fraPlan);
        // A taller window gives its extra height to the tabs. The sizes are relative weights, 760
        // against 760 / 5 = 152, so the tabs start with about five sixths of the height.
        split->setStretchFactor(0, 1);
        split->setStretchFactor(1, 0);
        split->setSizes({kHeight, kHeight / 5});
    }
    layout->addWidget(split, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (plan_) {
        cmdImport = new QPushButton(text::kImport, this);
        cmdImport->setObjectName(QStringLiteral("cmdImport"));
        connect(cmdImport, &QPushButton::clicked, this, &PackageWindow::cmdImport_Click);
        buttons->addWidget(cmdImport);
    }
    cmdClose = new QPushButton(text::kClose, this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    // QWidget::close leads to closeEvent, as the title bar's close button does, so closed() is
    // emitted for both.
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(cmdClose);
    layout->addLayout(buttons);
}

// Builds the rows anew on each refresh, because the optional plan rows come and go with the plan.
// removeRow also deletes the labels, so a pointer got from reportValue is invalid after a refresh.
void PackageWindow::fillReport() {
    for (QFormLayout* rows : {reportRows_, planRows_})
        while (rows && rows->rowCount() > 0) rows->removeRow(0);
    const auto add = [this](QFormLayout* rows, const QString& label, const QString& value) {
        auto* shown = new QLabel(value, fraReport);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        shown->setWordWrap(true);
        // reportValue finds a row by this property, which therefore has to be the exact label
        // text.
        shown->setProperty("label", label);
        rows->addRow(label, shown);
    };
    add(reportRows_, text::kReportId, cellText(package_.report[0]));
    add(reportRows_, text::kReportName, cellText(package_.report[1]));
    add(reportRows_, text::kReportType, cellText(package_.report[2]));
    add(reportRows_, text::kReportGroup, cellText(package_.report[3]));
    add(reportRows_, text::kPackagePath, QDir::toNativeSeparators(package_.base));
    if (!plan_) return;
    add(planRows_, text::kAction, actionText(plan_->action));
    // From here on a row is added only when the plan has something to say in it; for a row left
    // out, reportValue returns null.
    if (!plan_->message.isEmpty()) add(planRows_, text::kBecause, plan_->message);
    if (plan_->renamedTo) add(planRows_, text::kRenamedTo, *plan_->renamedTo);
    if (plan_->groupFilled) add(planRows_, text::kGroupFilled, *plan_->groupFilled);
    if (plan_->settingsAdded) add(planRows_, text::kSettingsAdded, text::kSettingsAddedValue);
}

// Without a plan the lists and the button used below were not created, hence the early return.
void PackageWindow::fillPlan() {
    if (!plan_) return;
    QStringList messages;
    for (const engine::PlanMessage& m : plan_->messages) messages << messageLine(m);
    fillList(lstMessages, messages);
    fillList(lstWarnings, plan_->warnings);
    // The button also needs a planner, because cmdImport_Click calls it without a test. When a new
    // plan no longer imports, the button disappears.
    cmdImport->setVisible(imports(plan_.get()) && planner_);
}

// Brings the widgets in line with package_ and plan_, so it has to be called after plan_ changes.
// The tabs are refilled in place, and pointers to their views, models and summaries stay valid.
void PackageWindow::refresh() {
    fillReport();
    // A plan that imports shows what the tables will hold; one that does not leaves them as
    // they are, so the package's own rows are what there is to see.
    const bool planned = imports(plan_.get());
    for (size_t step = 0; step < tabs_.size(); ++step) {
        FileTab& tab = tabs_[step];
        const PackageFile& file = package_.files[step];
        bool rows = true;
        // file.rows may be null here: the plan supplies the rows and the file just the column
        // types. If the plan has fewer tables than the package has files, the remaining tabs fall
        // through to the file's own rows.
        if (planned && step < plan_->tables.size()) {
            tab.model->showPlan(plan_, step, file.rows);
            const engine::TableDiff& t = plan_->tables[step];
            tab.summary->setText(text::kPlanRows.arg(plan_->after[step].rows.size())
                                     .arg(t.inserted)
                                     .arg(t.deleted)
                                     .arg(t.changed)
                                     .arg(t.unchanged));
        } else if (file.rows) {
            tab.model->showFile(file.rows);
            tab.summary->setText(text::kFileRows.arg(tab.model->rowCount()));
        } else {
            // Empties the model of whatever an earlier refresh put there; the summary gives the
            // reason instead.
            tab.model->showFile(nullptr);
            tab.summary->setText(text::kFileNotRead.arg(file.problem));
            rows = false;
        }
        // fileView relies on this flag to tell whether the tab has rows to offer.
        tab.view->setVisible(rows);
        // Widths are fitted first and capped afterwards: a column of 500 pixels ends at 320, one
        // of 90 stays at 90.
        tab.view->resizeColumnsToContents();
        for (int c = 0; c < tab.model->columnCount(); ++c)
            if (tab.view->columnWidth(c) > kMaxColumnWidth)
                tab.view->setColumnWidth(c, kMaxColumnWidth);
    }
    fillPlan();
}

// Searches the report's column first, then the plan's, and returns the first row whose property
// equals the label. A null planRows_ is skipped by the loop condition.
QLabel* PackageWindow::reportValue(const QString& label) const {
    for (QFormLayout* rows : {reportRows_, planRows_})
        for (int row = 0; rows && row < rows->rowCount(); ++row) {
            QLayoutItem* item = rows->itemAt(row, QFormLayout::FieldRole);
            auto* value = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
            if (value && value->property("label").toString() == label) return value;
        }
    return nullptr;
}

// isVisibleTo asks whether the view would show if its page did, so a background tab or a window
// not yet shown does not count as hidden; the setVisible(false) in refresh does.
QTableView* PackageWindow::fileView(size_t step) const {
    if (step >= tabs_.size() || !tabs_[step].view->isVisibleTo(tabs_[step].page)) return nullptr;
    return tabs_[step].view;
}

// Unlike fileView, this gives the model of an unread file too, which may then be empty. A step
// past the last tab gives null.
RowsModel* PackageWindow::fileModel(size_t step) const {
    return step < tabs_.size() ? tabs_[step].model : nullptr;
}

QLabel* PackageWindow::fileSummary(size_t step) const {
    return step < tabs_.size() ? tabs_[step].summary : nullptr;
}

// The base class handles the event first. An ignored event leaves the window open, so closed()
// must not be emitted then.
void PackageWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) emit closed();
}

// Connected to a button that exists only with a plan, so plan_ is used without a null test. After
// a yes, the code plans again and refreshes whether or not the import succeeded.
void PackageWindow::cmdImport_Click() {
    services::MessageBoxService& box = services::MessageBoxService::current();
    // The question names the report as it will be called after the import, which is the new name
    // when the plan renames it.
    const QString name = plan_->renamedTo ? *plan_->renamedTo : plan_->reportName;
    if (box.show(text::kConfirmImport.arg(name, ModMain::gReportGroupId), text::kConfirmTitle,
                 services::MsgIcon::Question,
                 services::MsgButtons::YesNo) != services::MsgAnswer::Yes)
        return;

    // Comparing the count before and after detects errors reported during this run, independently
    // of the return value: going from 2 to 3 sets the flag. Nothing resets it, so a later import
    // without errors leaves it true.
    const qsizetype reportsBefore = ModMain::gErrReporter().reportsMade();
    // DataInOperate takes no arguments, so the package base goes into ModMain before the call.
    ModMain::gPackageBase = package_.base;
    CDataHandle& engine = ModMain::gDataHandle();
    const bool done = engine.DataInOperate();
    if (ModMain::gErrReporter().reportsMade() > reportsBefore) importReportedError_ = true;
    if (done) {
        // The name and group come from the engine's record of the import, not from the plan.
        const CDataHandle::Transferred& imported = engine.imported();
        box.show(text::kImported.arg(imported.reportName, imported.reportGroup.isEmpty()
                                                              ? text::kNoValue
                                                              : imported.reportGroup),
                 text::kConfirmTitle, services::MsgIcon::Information, services::MsgButtons::OK);
    }

    // What the database holds now is what the next import would meet.
    try {
        // If planner_ throws, the assignment does not happen: plan_ keeps the earlier plan, and
        // the refresh below shows that one. Only db::SysError is handled here.
        plan_ = std::make_shared<const engine::PackagePlan>(planner_());
    } catch (const db::SysError& e) {
        box.show(text::kCannotPlan.arg(e.description()), text::kConfirmTitle,
                 services::MsgIcon::Critical, services::MsgButtons::OK);
    }
    refresh();
}

}  // namespace viewer
