/*
 * Gathers the values of one error through separate setters, logs each call, and turns the values
 * into one masked line for the echo and the message box. The setters may run in any order, since
 * each fills its own field. The call log outlives a report and grows until it is cleared.
 */
#include "services/errorreporter.h"

#include <algorithm>

#include <QRegularExpression>

namespace services {

namespace {

// The report's one line: procedure, number, description, source.
const QString kReportText = QStringLiteral("过程：%1；错误号：%2；描述：%3；来源：%4");
const QString kEchoLine = QStringLiteral("%1: %2");  // title, text

QString oneLine(const QString& text) {
    // Because \s also matches line breaks, a run of blank lines with its indentation becomes one
    // space: "a \r\n\r\n  b" gives "a b".
    static const QRegularExpression lineBreaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    return QString(text).replace(lineBreaks, QStringLiteral(" ")).trimmed();
}

}  // namespace

void ErrorReporter::record(const char* name, const QString& value) {
    calls_.append(Call{QString::fromLatin1(name), value});
}

void ErrorReporter::ProcName(const QString& name) {
    procName_ = name;
    record("ProcName", name);
}

void ErrorReporter::ModuleName(const QString& name) {
    moduleName_ = name;
    record("ModuleName", name);
}

// Masked before it is stored, so that the field and the call log hold the same masked text.
void ErrorReporter::ErrDescription(const QString& description) {
    description_ = db::redactSecrets(description);
    record("ErrDescription", description_);
}

void ErrorReporter::ErrNumber(qint32 number) {
    number_ = number;
    record("ErrNumber", QString::number(number));
}

void ErrorReporter::ErrSource(const QString& source) {
    source_ = db::redactSecrets(source);
    record("ErrSource", source_);
}

QString ErrorReporter::reportText() const {
    // Each value is masked on its own line, so that a masked value at the end of one cannot run
    // on into the next.
    const auto shown = [](const QString& value) { return db::redactSecrets(oneLine(value)); };
    // The arg overload taking several strings fills all places in one pass, so a "%1" inside a
    // description stays as it is.
    return kReportText.arg(shown(procName_), QString::number(number_), shown(description_),
                           shown(source_));
}

void ErrorReporter::Report() {
    record("Report", QString());
    // Title and text are taken before the fields are cleared, and the fields are cleared before
    // anything is shown: values set while the modal box is open belong to the next report.
    const QString title = moduleName_;
    const QString text = reportText();
    procName_.clear();
    moduleName_.clear();
    description_.clear();
    number_ = 0;
    source_.clear();

    if (echo_) echo_(kEchoLine.arg(oneLine(title), text));
    MessageBoxService::current().show(text, title, MsgIcon::Critical, MsgButtons::OK);
}

qsizetype ErrorReporter::reportsMade() const {
    return std::count_if(calls_.begin(), calls_.end(),
                         [](const Call& c) { return c.name == QLatin1String("Report"); });
}

}  // namespace services
