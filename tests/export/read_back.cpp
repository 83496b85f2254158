#include "export/read_back.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QProcess>

namespace vztest {

Json readBack(const QString &kind, const QString &path)
{
    QProcess python;
    // Debian's openpyxl belongs to the system interpreter, not whatever is first on PATH.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {vztest::sourcePath(QStringLiteral("tests/export/read_table.py")), kind, path});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        ADD_FAILURE() << "reader failed: " << python.readAllStandardError().toStdString();
        return Json();
    }
    return json::parse(python.readAllStandardOutput());
}

} // namespace vztest
