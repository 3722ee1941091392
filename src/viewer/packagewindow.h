// PackageWindow: a report package on one screen, and with a database its import plan. It only
// reads; its import button imports the package for real, after asking.
#pragma once

#include "engine/importplan.h"
#include "viewer/packagecontents.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QFormLayout;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableView;

namespace viewer {

class RowsModel;

class PackageWindow : public QWidget {
    Q_OBJECT
public:
    // Plans the import of the package again, into the report group and on the connection that
    // ModMain holds; throws db::SysError when it cannot.
    using Planner = std::function<engine::PackagePlan()>;

    // The package alone.
    explicit PackageWindow(PackageContents package, QWidget* parent = nullptr);
    // The package and the plan of its import. The import button, shown for a plan that
    // creates or replaces the report, imports it into ModMain's report group and then plans
    // again with `planner`.
    PackageWindow(PackageContents package, engine::PackagePlan plan, Planner planner,
                  QWidget* parent = nullptr);
    ~PackageWindow() override;

    const PackageContents& package() const { return package_; }
    // The plan shown; null without a database.
    const engine::PackagePlan* plan() const { return plan_.get(); }
    // Whether an import from the button reported an error.
    bool importReportedError() const { return importReportedError_; }

    // The controls.
    QGroupBox* fraReport = nullptr;
    QTabWidget* tabFiles = nullptr;
    QGroupBox* fraPlan = nullptr;  // null without a plan
    QListWidget* lstMessages = nullptr;
    QListWidget* lstWarnings = nullptr;
    QPushButton* cmdImport = nullptr;  // null without a plan
    QPushButton* cmdClose = nullptr;

    // The value shown beside a label of the report's frame (kReportId ...), or null when the
    // frame has no such row.
    QLabel* reportValue(const QString& label) const;
    // The table view of the tab of a package file (0 the .RDA); null when it was not read and
    // the plan has no rows of its table.
    QTableView* fileView(size_t step) const;
    RowsModel* fileModel(size_t step) const;
    // The line above the rows of a tab: how many there are, or why the file was not read.
    QLabel* fileSummary(size_t step) const;

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void refresh();
    void fillReport();
    void fillPlan();
    void cmdImport_Click();

    PackageContents package_;
    std::shared_ptr<const engine::PackagePlan> plan_;
    Planner planner_;
    bool importReportedError_ = false;

    QFormLayout* reportRows_ = nullptr;  // the package's report
    QFormLayout* planRows_ = nullptr;    // what the plan does with it; null without a plan
    struct FileTab {
        QWidget* page = nullptr;
        QLabel* summary = nullptr;
        QTableView* view = nullptr;
        RowsModel* model = nullptr;
    };
    std::vector<FileTab> tabs_;
};

}  // namespace viewer
