#include "services/errorreporter.h"

#include <QRegularExpression>

namespace services {

namespace {

// The report's one line: procedure, number, description, source.
const QString kReportText = QStringLiteral("过程：%1；错误号：%2；描述：%3；来源：%4");
const QString kEchoLine = QStringLiteral("%1: %2");  // title, text
const QString kMask = QStringLiteral("***");

QString oneLine(const QString& text) {
    static const QRegularExpression lineBreaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    return QString(text).replace(lineBreaks, QStringLiteral(" ")).trimmed();
}

}  // namespace

QString redactSecrets(const QString& text) {
    // No \b before the key: PGPASSWORD=... is masked as well.
    static const QRegularExpression keyValue(
        QStringLiteral(
            R"((password|pwd)(\s*=\s*)(\{[^}]*\}?|'(?:[^'\\]|\\.)*'?|"[^"]*"?|[^;\s]*))"),
        QRegularExpression::CaseInsensitiveOption);
    // Greedy up to the last "@" of the word, so that a password holding "@" is masked whole.
    static const QRegularExpression uriUserInfo(
        QStringLiteral(R"(([a-z][a-z0-9+.\-]*://[^:/@\s]*):\S*@)"),
        QRegularExpression::CaseInsensitiveOption);
    QString result = text;
    result.replace(keyValue, QStringLiteral("\\1\\2") + kMask);
    result.replace(uriUserInfo, QStringLiteral("\\1:") + kMask + QStringLiteral("@"));
    return result;
}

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

void ErrorReporter::ErrDescription(const QString& description) {
    description_ = redactSecrets(description);
    record("ErrDescription", description_);
}

void ErrorReporter::ErrNumber(qint32 number) {
    number_ = number;
    record("ErrNumber", QString::number(number));
}

void ErrorReporter::ErrSource(const QString& source) {
    source_ = redactSecrets(source);
    record("ErrSource", source_);
}

QString ErrorReporter::reportText() const {
    return redactSecrets(
        oneLine(kReportText.arg(procName_, QString::number(number_), description_, source_)));
}

void ErrorReporter::Report() {
    record("Report", QString());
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

}  // namespace services
