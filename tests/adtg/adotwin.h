// The XML that ADO saved from the same recordset as a sample file (its "twin"): schema and rows
// as plain text, for comparison with what the codec decodes from the binary file.
#pragma once

#include "adtg/tablegram.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

struct TwinColumn {
    QString name;
    int number = 0;
    QString type;    // dt:type: int, string, number, dateTime, bin.hex ...
    QString dbtype;  // rs:dbtype: str, currency, numeric, decimal, timestamp, variantdate ...
    std::optional<quint32> maxLength;
    std::optional<int> precision;
    std::optional<int> scale;
    bool fixedLength = false;
    bool nullable = false;
    bool maybeNull = false;
    bool isLong = false;
    bool hidden = false;
    bool write = false;
};

struct TwinRow {
    adtg::RowStatus status = adtg::RowStatus::Unchanged;
    QHash<QString, QString> values;    // current values; a missing column is NULL
    QHash<QString, QString> original;  // modified rows: the row before the change
    QSet<QString> changed;             // modified and new rows: columns the change carries
};

struct Twin {
    std::vector<TwinColumn> columns;
    std::vector<TwinRow> rows;  // in the order of the XML: deleted rows come last
    QString error;              // non-empty when the file could not be parsed
};

Twin readTwin(const QString& path);
