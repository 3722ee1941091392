// A client-side recordset: columns and rows in memory, a current row, the rows added since it
// was opened. It opens from a package file or from a select, sends its added rows to the base
// table of the select in one batch, and saves itself as a TableGram.
#pragma once

#include "adtg/tablegram.h"
#include "db/connection.h"

#include <QString>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;

namespace adtg {
class RowReader;
}  // namespace adtg

namespace db {

// ADO's constants, under their own names where the system passes them.
inline constexpr int adStateClosed = 0;
inline constexpr int adStateOpen = 1;
inline constexpr int adUseServer = 2;
inline constexpr int adUseClient = 3;
inline constexpr int adOpenUnspecified = -1;
inline constexpr int adOpenForwardOnly = 0;
inline constexpr int adOpenStatic = 3;
inline constexpr int adLockUnspecified = -1;
inline constexpr int adLockOptimistic = 3;
inline constexpr int adLockBatchOptimistic = 4;
inline constexpr int adCmdUnspecified = -1;
inline constexpr int adAffectAllChapters = 4;
inline constexpr int adPersistADTG = 0;

class Recordset;

// One column of the current row. Valid while its recordset is open.
class Field {
public:
    QString name() const;
    const adtg::Column& column() const;
    // The value of the current row; throws SysError (NoCurrentRecord) at EOF.
    const adtg::Value& value() const;
    // Assigns to the current row, converting to the column's type the way ADO does; throws
    // SysError (TypeMismatch, Overflow) naming table, column and row.
    void setValue(const adtg::Value& v);
    Field& operator=(const adtg::Value& v) {
        setValue(v);
        return *this;
    }

private:
    friend class Recordset;
    Field(Recordset* rs, int column) : rs_(rs), column_(column) {}
    Recordset* rs_;
    int column_;  // index into the TableGram's columns
};

class Recordset {
public:
    Recordset();
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    int state() const { return open_ ? adStateOpen : adStateClosed; }
    void close();
    int cursorLocation() const { return cursorLocation_; }
    void setCursorLocation(int location) { cursorLocation_ = location; }

    // Opens a package file with no connection; the file keeps its own column descriptions.
    // Throws SysError (DatabaseError for a file that holds no persisted recordset, with the
    // codec's reason and offset).
    //
    // Forward-only (adOpenForwardOnly), the rows are read a run at a time as the recordset
    // moves on, and a row once passed is gone, so that a file of any size is read in the same
    // memory: moveFirst is only allowed before the first move, a damaged row section is
    // reported (the same error) when the move reaches it, and recordCount() counts the rows
    // met so far (all of them at the end).
    void openFile(const QString& fileName, int codePage = 936, int cursorType = adOpenStatic);
    // The same on a file the caller holds open, read from its start; `fileName` names it in
    // errors. The device must stay open while the recordset is.
    void openFile(const std::shared_ptr<QIODevice>& file, const QString& fileName, int codePage,
                  int cursorType);
    // Runs a select on a connection; column metadata comes from the database's catalog.
    //
    // Forward-only (adOpenForwardOnly), the select is run by save(), whose file takes the rows
    // as the server delivers them, none held: assignAll() is the one change such a recordset
    // takes, and until save() it has no rows and no columns to show.
    void open(const QString& sql, const ConnectionPtr& connection, int cursorType = adOpenStatic,
              int lockType = adLockBatchOptimistic, int options = adCmdUnspecified);
    // Runs a select on a connection of its own, opened from the string and closed again.
    void open(const QString& sql, const QString& connectionString, int cursorType = adOpenStatic,
              int lockType = adLockOptimistic, int options = adCmdUnspecified);

    // Rows in the default view: deleted rows of a file are not counted. Exact, never -1.
    qint64 recordCount() const;
    void moveFirst();
    void moveNext();
    bool eof() const;
    bool bof() const;

    // Appends a row and makes it current; values assigned next go to it.
    void addNew();
    // Appends rows, each given with the values of the first visible columns in order; each
    // value is converted as Field::setValue converts it and the row becomes a new one, as if
    // added and assigned column by column (the last one is current). A row with more values
    // than visible columns is refused (ColumnNotFound) before anything is added; a failed
    // conversion leaves that column and the ones after it unassigned and adds no later row.
    void addNewRows(std::vector<adtg::Row> rows);

    // Appends, as new rows, every row of `source` from its current row on, as
    // addNewRows(source.takeRows()) does, when `source` is a forward-only recordset of a file:
    // the rows are read, converted and sent by the next updateBatch, a run at a time, and are
    // not kept after it; a row that does not convert, or that has more values than this
    // recordset has visible columns, fails that updateBatch, which then leaves the table as it
    // was. `source` must stay open until then, and no other row may be added meanwhile.
    void addNewRows(Recordset& source);

    // Assigns `value` to the named field of every row, as moving through the rows and
    // assigning to each does; a forward-only recordset of a select assigns it to each row as
    // save() writes it. With no row, nothing is converted and no column looked up.
    void assignAll(const QString& fieldName, const adtg::Value& value);

    // Moves the rows of the default view out, in order, each with the values of the visible
    // columns only: for a source whose rows are copied once and then dropped. The recordset
    // keeps no row afterwards.
    std::vector<adtg::Row> takeRows();

    // A forward-only recordset of a file that has not moved yet decodes the values of field
    // `index` alone from here on, and reads the others as null, so that a reader that needs
    // one field of every row does not pay for the rest. Any other recordset stays as it is.
    void readFieldOnly(int index);

    // Visible columns only, as ADO lists them.
    int fieldCount() const { return int(visible_.size()); }
    Field field(int index);
    // By name, compared without regard to case; throws SysError (ColumnNotFound).
    Field field(const QString& name);

    // Inserts every row added since the open into the base table of the select, in one
    // transaction (a savepoint when the connection already has one open). Assigned columns
    // only; unassigned ones get the table's default. Afterwards the rows count as fetched
    // (apart from a stream's, which are not kept).
    void updateBatch(int affectRecords = adAffectAllChapters);

    // Writes columns and rows with their current values, pending changes included, as a new
    // TableGram file; an existing file is refused (SysError FileAlreadyExists). Rows are
    // written as they come; a forward-only recordset of a select is run here, once.
    void save(const QString& fileName, int persistFormat = adPersistADTG);

    // The data as the codec sees it, for tests and tools.
    const adtg::TableGram& tableGram() const { return gram_; }
    // The base table of the select ("" for a file).
    const QString& baseTable() const { return baseTable_; }

private:
    friend class Field;
    void requireOpen(const char* operation) const;
    adtg::Row& currentRow();
    void reset();
    void adopt(adtg::TableGram gram, const QString& fileName);
    size_t placeNew(adtg::Row& row) const;
    void convertNew(adtg::Row& row, size_t k, size_t given, qint64 number);
    bool forwardOnly() const { return reader_ != nullptr || !pendingSql_.isEmpty(); }
    void requireStart(const char* operation) const;
    void openReader(std::unique_ptr<adtg::RowReader> reader, const QString& fileName);
    bool fetchRun();
    std::vector<adtg::Row> takeRun();
    void keepVisibleOnly(adtg::Row& row) const;
    void sendStream(Connection& conn, Recordset& source);
    void saveSelect(const QString& fileName);
    void assignTo(adtg::Row& row, size_t column, const adtg::Value& converted) const;
    const QString& tableForErrors() const { return baseTable_.isEmpty() ? fileName_ : baseTable_; }
    void load(const QString& sql, const ConnectionPtr& connection);
    qint64 rowNumber() const;  // 1-based number of the current row in the view

    adtg::TableGram gram_;
    std::vector<int> visible_;  // gram_ column indices of the visible columns
    // gram_ row indices of the rows not deleted. As ADO writes deleted rows first, they are
    // mostly one run of rows, kept as its first and its count; any other view is a list.
    class View {
    public:
        size_t size() const { return listed_ ? list_.size() : count_; }
        bool empty() const { return size() == 0; }
        size_t operator[](size_t k) const { return listed_ ? list_[k] : first_ + k; }
        void push_back(size_t row) {
            if (!listed_) {
                if (count_ == 0) first_ = row;
                if (row == first_ + count_) {
                    ++count_;
                    return;
                }
                list_.reserve(count_ + 1);
                for (size_t k = 0; k < count_; ++k) list_.push_back(first_ + k);
                listed_ = true;
            }
            list_.push_back(row);
        }
        void reserve(size_t n) {
            if (listed_) list_.reserve(n);
        }
        void shrink(size_t n) {
            if (listed_) list_.resize(std::min(n, list_.size()));
            count_ = std::min(n, count_);
        }
        void clear() { *this = View(); }

    private:
        std::vector<size_t> list_;
        size_t first_ = 0;
        size_t count_ = 0;
        bool listed_ = false;
    };
    View view_;
    size_t pos_ = 0;  // index into view_
    bool open_ = false;
    int cursorLocation_ = adUseServer;
    ConnectionPtr connection_;  // B and C only
    QString baseTable_;
    QString fileName_;        // of a recordset opened from a file, for error texts
    QString filePath_;        // the same as it was given, for the errors of later runs
    size_t fetchedRows_ = 0;  // rows of gram_ that came from the source

    // Forward-only: the reader of the file (gram_.rows then holds the current run only, and
    // passed_ counts the rows of the runs before it), or the select that save() runs.
    std::shared_ptr<QIODevice> device_;  // before the reader, which reads it until it goes
    std::unique_ptr<adtg::RowReader> reader_;
    bool readerDone_ = false;
    bool moved_ = false;
    qint64 passed_ = 0;
    QString pendingSql_;
    std::vector<std::pair<QString, adtg::Value>> assignments_;  // to each row save() writes
    bool saved_ = false;
    Recordset* stream_ = nullptr;  // the source whose rows the next updateBatch sends
};

}  // namespace db
