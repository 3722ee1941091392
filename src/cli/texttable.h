// Text in aligned columns, for the verbs that show what a database or a package holds. Widths
// are counted as a terminal shows the text: a wide character (CJK ideographs, kana, hangul,
// full-width forms) takes two columns, a combining mark none.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace cli {

// The columns a terminal gives the text.
int displayWidth(const QString& text);

// The text on one line: line breaks, tabs and the other control characters as the escapes
// JSON writes for them (\n, \t, \u001f ...), a backslash doubled so that the escapes are
// unambiguous.
QString oneLine(const QString& text);

class TextTable {
public:
    enum class Align { Left, Right };

    // One alignment per column; the rows may have fewer cells, never more.
    explicit TextTable(std::vector<Align> alignment) : alignment_(std::move(alignment)) {}

    // A row of cells, each put on one line (oneLine).
    void addRow(const QStringList& cells);
    bool isEmpty() const { return rows_.empty(); }

    // Each row on a line of its own after `indent`, the columns two blanks apart and as wide as
    // their widest cell; the last cell of a line is not padded.
    QString render(const QString& indent = QString()) const;

private:
    std::vector<Align> alignment_;
    std::vector<QStringList> rows_;
};

}  // namespace cli
