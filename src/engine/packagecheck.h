// The rules of the whole-package check, apart from the database: the import runs them before
// it deletes or writes anything (CDataHandle::CheckPackage, which adds the columns of each
// table), and `reportpack show` runs them on a package with no database at hand. Both take the
// same rules and the same messages from here.
#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>

namespace adtg {
class Value;
}  // namespace adtg
namespace db {
class Recordset;
}  // namespace db

namespace engine {

// A value as the import reads it for a comparison: text as it is, null as empty text, anything
// else in its plain text form; narrow text in `codePage`.
QString importValueText(const adtg::Value& value, int codePage);

// The files of one package, fed in their order (state::kPackageFiles). A file that could not be
// read is left out: its step is skipped, and what it would have said is not known.
class PackageCheck {
public:
    explicit PackageCheck(int codePage) : codePage_(codePage) {}

    // Checks the file of package step `step` (0 the .RDA), its rows read into `rows`, whose
    // current row it moves. `tableColumns` are the columns of its table in lower case and in their
    // order, as the database lists them; none when there is no database to ask, and then the
    // file's columns are taken as they are. Returns the message that refuses the package, or
    // nullopt when the file passes; after a refusal the package is refused and the later files
    // need no check.
    std::optional<QString> file(size_t step, const QString& fileName, db::Recordset& rows,
                                const QStringList& tableColumns = {});

private:
    int codePage_;
    QString reportId_;  // the first id met, which every later row must carry
    bool haveReportId_ = false;
};

}  // namespace engine
