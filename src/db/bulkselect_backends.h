// The back ends of selectInRuns (bulkselect.h), one file each; each has the contract of
// selectInRuns for its own kind of connection and answers false when the driver gives it no
// handle.
#pragma once

#include "db/bulkselect.h"

#include <cstddef>
#include <utility>

namespace db::bulkselect {

bool selectSqlite(Connection& connection, const QString& sql, const QString& table,
                  const DescribeColumns& describe, const RowSink& sink);
bool selectPostgres(Connection& connection, const QString& sql, const QString& table,
                    const DescribeColumns& describe, const RowSink& sink);
bool selectMariadb(Connection& connection, const QString& sql, const QString& table,
                   const DescribeColumns& describe, const RowSink& sink);
bool selectOdbc(Connection& connection, const QString& sql, const QString& table,
                const DescribeColumns& describe, const RowSink& sink);

// The rows of a select gathered into runs of a few thousand rows or about a megabyte, whichever
// comes first, each handed to the sink as it fills; the rows count from 1 across the runs.
class Runs {
public:
    static constexpr size_t kRows = 4096;
    static constexpr size_t kBytes = size_t(1) << 20;

    explicit Runs(const RowSink& sink) : sink_(sink) { rows_.reserve(kRows); }
    Runs(const Runs&) = delete;
    Runs& operator=(const Runs&) = delete;

    // The number of the row being read, for the messages of its values.
    qint64 number() const { return handed_ + qint64(rows_.size()) + 1; }

    void add(adtg::Row row) {
        bytes_ += sizeof(adtg::Row) + row.heapBytes();
        rows_.push_back(std::move(row));
        if (rows_.size() >= kRows || bytes_ >= kBytes) hand();
    }
    // Hands over the last run; the select has ended.
    void finish() {
        if (!rows_.empty()) hand();
    }

private:
    void hand() {
        handed_ += qint64(rows_.size());
        bytes_ = 0;
        sink_(rows_);
        // The sink may have moved the vector away with its room.
        rows_.clear();
        if (rows_.capacity() < kRows) rows_.reserve(kRows);
    }

    const RowSink& sink_;
    std::vector<adtg::Row> rows_;
    size_t bytes_ = 0;
    qint64 handed_ = 0;
};

}  // namespace db::bulkselect
