/*
 * Builds the shared engine once, even under concurrent first calls, and supplies each handle's
 * initial separator.
 */
#include "engine/cdatahandle.h"

#include "state/modmain.h"

#include <QDir>

CDataHandle& ModMain::gDataHandle() {
    static CDataHandle handle;
    return handle;
}

QChar CDataHandle::defaultSeparator() {
    return QDir::separator();
}
