/*
 * Reads the XML form of a saved recordset into a Twin of columns and rows. The bytes first pass
 * through a filter that keeps whitespace in attribute values, then a single forward pass of the
 * stream reader handles schema and rows alike. Data sits entirely in attributes, so element text
 * is ignored. The enclosing rs: element, remembered between reader events, decides how a z:row is
 * stored. An rs:update needs its original row before its change row, because the second is built
 * on the first.
 */
#include "adotwin.h"

#include <QFile>
#include <QXmlStreamReader>

namespace {

// ADO writes tabs and line breaks inside attribute values as they are, and an XML parser
// would normalise each of them to a space. Turn them into character references first so that
// the values keep them (the formatting between attributes is left alone).
QByteArray protectAttributeWhitespace(const QByteArray& xml) {
    // For example, a='x', a tab, then 'y' inside the same quotes comes out as x&#9;y, which the
    // parser turns back into a tab.
    QByteArray out;
    out.reserve(xml.size() + xml.size() / 8);
    bool inTag = false;
    char quote = 0;
    for (char c : xml) {
        // An open quote is tested first, so a > or the other kind of quote inside a value ends
        // neither the tag nor the value.
        if (quote) {
            if (c == quote)
                quote = 0;
            else if (c == '\t') {
                // The continue skips the append at the foot of the loop, which would add the raw
                // character as well.
                out += "&#9;";
                continue;
            } else if (c == '\n') {
                out += "&#10;";
                continue;
            } else if (c == '\r') {
                out += "&#13;";
                continue;
            }
        } else if (inTag) {
            if (c == '\'' || c == '"')
                quote = c;
            else if (c == '>')
                inTag = false;
        } else if (c == '<') {
            inTag = true;
        }
        out += c;
    }
    return out;
}

// Only the exact lowercase word counts; anything else reads as false.
bool isTrue(QStringView v) {
    return v == u"true";
}

// Sets only the fields whose attributes are present, so a second call for the same column adds to
// the first. An absent maxLength, precision or scale stays unset, while one that is not a number
// becomes 0.
void applyColumnAttributes(TwinColumn& col, const QXmlStreamAttributes& attributes) {
    for (const QXmlStreamAttribute& a : attributes) {
        // Names are matched with their prefix as written, not by namespace URI.
        const QStringView name = a.qualifiedName();
        const QStringView v = a.value();
        if (name == u"name")
            col.name = v.toString();
        else if (name == u"rs:number")
            col.number = v.toInt();
        else if (name == u"dt:type")
            col.type = v.toString();
        else if (name == u"rs:dbtype")
            col.dbtype = v.toString();
        else if (name == u"dt:maxLength")
            col.maxLength = v.toUInt();
        else if (name == u"rs:precision")
            col.precision = v.toInt();
        else if (name == u"rs:scale")
            col.scale = v.toInt();
        else if (name == u"rs:fixedlength")
            col.fixedLength = isTrue(v);
        else if (name == u"rs:nullable")
            col.nullable = isTrue(v);
        else if (name == u"rs:maybenull")
            col.maybeNull = isTrue(v);
        else if (name == u"rs:long")
            col.isLong = isTrue(v);
        else if (name == u"rs:hidden")
            col.hidden = isTrue(v);
        else if (name == u"rs:write")
            col.write = isTrue(v);
    }
}

// The column values of a z:row, and the columns its rs:forcenull lists.
void rowAttributes(const QXmlStreamAttributes& attributes, QHash<QString, QString>& values,
                   QSet<QString>& forceNull) {
    for (const QXmlStreamAttribute& a : attributes) {
        if (a.qualifiedName() == u"rs:forcenull") {
            // The list is separated by spaces: "A B" gives A and B, and doubled spaces give no
            // empty name.
            for (const QString& c : a.value().toString().split(u' ', Qt::SkipEmptyParts))
                forceNull.insert(c);
        } else if (a.prefix().isEmpty()) {
            // Only attributes without a prefix are columns; other prefixed ones are dropped.
            values.insert(a.name().toString(), a.value().toString());
        }
    }
}

}  // namespace

Twin readTwin(const QString& path) {
    Twin twin;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        twin.error = file.errorString();
        return twin;
    }
    QXmlStreamReader xml(protectAttributeWhitespace(file.readAll()));

    enum class Section { Plain, Update, Insert, Delete } section = Section::Plain;
    bool inOriginal = false;
    TwinRow pending;  // the modified row of an rs:update being read

    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringView qn = xml.qualifiedName();
            if (qn == u"s:AttributeType") {
                twin.columns.emplace_back();
                applyColumnAttributes(twin.columns.back(), xml.attributes());
            } else if (qn == u"s:datatype" && !twin.columns.empty()) {
                applyColumnAttributes(twin.columns.back(), xml.attributes());
            } else if (qn == u"rs:update") {
                section = Section::Update;
            } else if (qn == u"rs:original") {
                inOriginal = true;
            } else if (qn == u"rs:insert") {
                section = Section::Insert;
            } else if (qn == u"rs:delete") {
                section = Section::Delete;
            } else if (qn == u"z:row") {
                QHash<QString, QString> values;
                QSet<QString> forceNull;
                rowAttributes(xml.attributes(), values, forceNull);
                TwinRow row;
                switch (section) {
                    case Section::Plain:
                        row.values = values;
                        twin.rows.push_back(row);
                        break;
                    case Section::Delete:
                        // A deleted row keeps its data in values; original stays empty.
                        row.status = adtg::RowStatus::Deleted;
                        row.values = values;
                        twin.rows.push_back(row);
                        break;
                    case Section::Insert:
                        row.status = adtg::RowStatus::New;
                        row.values = values;
                        // Columns set to null explicitly count as changed, though they have no
                        // entry in values.
                        row.changed = forceNull;
                        for (auto it = values.cbegin(); it != values.cend(); ++it)
                            row.changed.insert(it.key());
                        twin.rows.push_back(row);
                        break;
                    case Section::Update:
                        if (inOriginal) {
                            // Starting afresh keeps the changed columns of an earlier update out
                            // of this one.
                            pending = TwinRow{};
                            pending.status = adtg::RowStatus::Modified;
                            pending.original = values;
                            break;
                        }
                        // The change row lists the assigned columns only; the others keep their
                        // original values.
                        pending.values = pending.original;
                        // With original A=1, B=2 and a change row of A=5 that forces B to null,
                        // values ends as A=5 and changed as A and B.
                        for (auto it = values.cbegin(); it != values.cend(); ++it) {
                            pending.values.insert(it.key(), it.value());
                            pending.changed.insert(it.key());
                        }
                        // Nulls come after the assignments, so a column named in both ends up
                        // null.
                        for (const QString& c : forceNull) {
                            pending.values.remove(c);
                            pending.changed.insert(c);
                        }
                        twin.rows.push_back(pending);
                        break;
                }
            }
        } else if (xml.isEndElement()) {
            // Leaving rs:original makes the next z:row of the update its change row; leaving the
            // outer element makes later rows plain again.
            const QStringView qn = xml.qualifiedName();
            if (qn == u"rs:original")
                inOriginal = false;
            else if (qn == u"rs:update" || qn == u"rs:insert" || qn == u"rs:delete")
                section = Section::Plain;
        }
    }
    // Columns and rows read before the error stay in the twin, so callers must look at error
    // first. The line number counts lines of the filtered text, where breaks inside values are
    // gone.
    if (xml.hasError())
        twin.error = QStringLiteral("%1 at line %2").arg(xml.errorString()).arg(xml.lineNumber());
    return twin;
}
