// A report package as the view window shows it: each of its four files read as the import
// reads it, and the report its index file names.
#pragma once

#include "engine/importplan.h"

#include <QString>

#include <array>
#include <memory>

namespace adtg {
class Value;
struct TableGram;
}  // namespace adtg
namespace db {
class Recordset;
}  // namespace db

namespace viewer {

struct PackageFile {
    QString fileName;  // the package base with the file's extension
    QString extension;
    QString table;
    bool there = false;                         // the file exists
    std::shared_ptr<const db::Recordset> rows;  // null when it was not read
    QString problem;                            // why it was not read
};

struct PackageContents {
    QString base;
    std::array<PackageFile, 4> files;  // in package order (.RDA first)
    // The first row's report_id, report_name, report_type and report_group_id in the index
    // file, as text; nullopt where it has no such row or column, or holds null.
    std::array<engine::Cell, 4> report;

    // Whether a file of the package is there at all, and whether one could be read.
    bool anyFileThere() const;
    bool anyFileRead() const;

    // Reads the package at `base` (without extension); narrow text in `codePage`. A file that
    // is missing or does not decode is kept with the reason.
    static PackageContents read(const QString& base, int codePage);
};

// A value of a package file as the window shows it: text as it is, numbers in plain decimal
// notation (exact numbers with the scale they carry), a boolean as True or False (as an
// assignment to a text column writes them), dates in ISO form, bytes in hexadecimal after "0x";
// nullopt for null.
engine::Cell valueText(const adtg::Value& value, const adtg::TableGram& gram);

}  // namespace viewer
