// The package a verb reads, as the person names it.
#pragma once

#include <QString>

namespace cli {

// The package base for PATH: blanks and other white space cut at both ends, made absolute,
// and a package extension (.RDA, .RDB, .RDC or .RDD in any letter case) cut off, so that PATH
// may name the package or any one of its files.
QString packageBase(const QString& path);

}  // namespace cli
