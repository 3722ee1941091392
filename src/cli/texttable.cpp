/*
 * Measures text in terminal columns, escapes control characters so that a value stays on one line,
 * and lays rows out as aligned columns. addRow passes each cell through oneLine before it stores
 * the row, and render then goes over the stored rows twice: once for the widest cell of each
 * column, once to build the lines. Since cells are measured after escaping, the widths fit what is
 * printed. The alignments given to the constructor fix the number of columns, and render indexes
 * them by cell position, so a row must not be longer than that list.
 */
#include "cli/texttable.h"

#include <algorithm>

namespace cli {

namespace {

// The East Asian Wide and Fullwidth ranges of Unicode, where a terminal gives a character two
// columns.
struct Range {
    char32_t first;
    char32_t last;
};
// Both ends belong to a range, so a single character stands twice, as in {0x2B50, 0x2B50}. The
// lookup scans from the front and does not depend on the order of the entries.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

int charWidth(char32_t c) {
    // The categories come before the table because some marks lie inside a wide range: U+3099, a
    // combining kana mark, falls in 0x3041 to 0x33FF and would count 2 instead of 0.
    switch (QChar::category(c)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_Enclosing:
        case QChar::Other_Format:
            return 0;
        default:
            break;
    }
    // Hangul vowels and final consonants join the syllable before them.
    if (c >= 0x1160 && c <= 0x11FF) return 0;
    const auto wide = std::find_if(std::begin(kWide), std::end(kWide),
                                   [c](const Range& r) { return c >= r.first && c <= r.last; });
    return wide != std::end(kWide) ? 2 : 1;
}

}  // namespace

int displayWidth(const QString& text) {
    int width = 0;
    // toUcs4 joins surrogate pairs, so U+20000 is looked up once as a whole and counts 2, rather
    // than as two halves that match no range.
    for (const char32_t c : text.toUcs4()) width += charWidth(c);
    return width;
}

QString oneLine(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '\\':
                out += QLatin1String("\\\\");
                break;
            case '\n':
                out += QLatin1String("\\n");
                break;
            case '\r':
                out += QLatin1String("\\r");
                break;
            case '\t':
                out += QLatin1String("\\t");
                break;
            default:
                if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                    out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
                else
                    out += c;
        }
    }
    return out;
}

void TextTable::addRow(const QStringList& cells) {
    QStringList row;
    for (const QString& cell : cells) row << oneLine(cell);
    rows_.push_back(std::move(row));
}

QString TextTable::render(const QString& indent) const {
    std::vector<int> widths(alignment_.size(), 0);
    for (const QStringList& row : rows_)
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[size_t(i)] = std::max(widths[size_t(i)], displayWidth(row[i]));
    QString out;
    for (const QStringList& row : rows_) {
        // Empty cells at the end of a row are left out, so that no line ends in blanks of ours.
        qsizetype count = row.size();
        while (count > 0 && row[count - 1].isEmpty()) --count;
        QString line = indent;
        // Only empty cells at the end were dropped; one in the middle is still padded to its
        // column's width, which keeps the cells after it aligned.
        for (qsizetype i = 0; i < count; ++i) {
            const bool right = alignment_[size_t(i)] == Align::Right;
            // The last cell is not padded after it: a blank there is the value's own.
            const int padding =
                i + 1 == count && !right ? 0 : widths[size_t(i)] - displayWidth(row[i]);
            // Padding counts columns, not characters: in a column 6 wide, a cell of two ideographs
            // takes 4 and gets 2 blanks. It cannot be negative, since the width is the maximum
            // over these same cells.
            const QString pad(padding, QLatin1Char(' '));
            if (i > 0) line += QLatin1String("  ");
            line += right ? pad + row[i] : row[i] + pad;
        }
        out += line + QLatin1Char('\n');
    }
    return out;
}

}  // namespace cli
