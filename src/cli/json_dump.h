// The JSON that `reportpack dump` prints for a TableGram.
#pragma once

#include "adtg/tablegram.h"

#include <QByteArray>

namespace cli {

// {"columns":[...],"rows":[...]} on one line, compact, UTF-8 with non-ASCII characters as
// they are, and a newline at the end. Rows come in file order, hidden columns included;
// "original" stands on modified rows only.
QByteArray tableGramJson(const adtg::TableGram& gram);

}  // namespace cli
