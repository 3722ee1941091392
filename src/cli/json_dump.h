// The JSON that `reportpack dump` prints for a TableGram, and the pieces the other verbs write
// their JSON with, so that a value reads the same in all of them.
#pragma once

#include "adtg/tablegram.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace cli {

// {"columns":[...],"rows":[...]} on one line, compact, UTF-8 with non-ASCII characters as
// they are, and a newline at the end. Rows come in file order, hidden columns included;
// "original" stands on modified rows only. Each column gives its type as the code and as its
// name (adtg::typeName).
QByteArray tableGramJson(const adtg::TableGram& gram);
// The same in pieces, for a dump written as the rows are read: the head (the columns and the
// opening of the rows), each row as appendJsonRow() writes it with a comma before every row
// but the first, then the tail.
QByteArray tableGramJsonHead(const adtg::TableGram& gram);
void appendJsonRow(QByteArray& out, const adtg::Row& row, const adtg::TableGram& gram);
inline constexpr char kTableGramJsonTail[] = "]}\n";

// A JSON string: UTF-8, non-ASCII characters as they are, control characters escaped.
void appendJsonString(QByteArray& out, const QString& text);
// The same, or null for nullopt; or, for appendJsonTextOrNull, null for an empty text.
void appendJsonOptional(QByteArray& out, const std::optional<QString>& text);
void appendJsonTextOrNull(QByteArray& out, const QString& text);
// A value of `gram` as dump prints it (narrow text in the gram's code page).
void appendJsonValue(QByteArray& out, const adtg::Value& value, const adtg::TableGram& gram);
// The same value as a line of text shows it: text as it is, null as nothing, anything else
// as dump prints it, without quotes.
QString plainValueText(const adtg::Value& value, const adtg::TableGram& gram);

}  // namespace cli
