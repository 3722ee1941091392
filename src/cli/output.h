// Writing to the standard streams: UTF-8 bytes, flushed at once.
#pragma once

#include <QByteArray>
#include <QString>

namespace cli {

void writeOut(const QByteArray& bytes);
void printOut(const QString& text);
void printErr(const QString& text);

// One message line on stderr: "reportpack: MESSAGE".
void printError(const QString& message);

}  // namespace cli
