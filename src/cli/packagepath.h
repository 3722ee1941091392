// The package a verb reads, as the person names it.
#pragma once

#include <QString>
#include <QStringList>

namespace cli {

// The package base for PATH: blanks and other white space cut at both ends, made absolute,
// and a package extension (.RDA, .RDB, .RDC or .RDD in any letter case) cut off, so that PATH
// may name the package or any one of its files.
QString packageBase(const QString& path);

// The packages PATH names: when it is a folder, every package in it as a batch takes them
// (engine::batchPackages: the order of its index.json, else each .RDA in name order; throws
// SysError when the folder's index.json is not right), else packageBase(PATH).
QStringList packageBases(const QString& path);

}  // namespace cli
